// Site addresses from site.ini: values, defaults, caching and the URL builders.
#include "SiteUrl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class SiteUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kavro_siteurl_XXXXXX").string();
        m_folder = mkdtemp(pattern.data());
        m_file = m_folder / "site.ini";
        setenv("KAVRO_SITE_INI", m_file.c_str(), 1);
        ReloadSiteConfig();
    }
    void TearDown() override
    {
        unsetenv("KAVRO_SITE_INI");
        ReloadSiteConfig();
        fs::remove_all(m_folder);
    }
    void Write(const std::string& text)
    {
        std::ofstream out(m_file, std::ios::trunc);
        out << text;
    }

    fs::path m_folder;
    fs::path m_file;
};

const char* const kSimulator = "http://127.0.0.1:18080";

const char* const kFullIni =
    "[Hosts]\n"
    "web=http://web.test:81\n"
    "rest=https://rest.test\n"
    "ipecho=http://ip.test:82\n"
    "anchorflow=http://flow.test\n"
    "scheduler=http://sched.test:83\n"
    "library=http://lib.test\n"
    "video=http://video.test\n"
    "guess=http://guess.test\n"
    "chat=chat.test\n"
    "[Ingest]\n"
    "push=rtmp://push.test/live/\n"
    "pull=http://pull.test/\n";

} // namespace

TEST_F(SiteUrlTest, EveryHostComesFromItsKey)
{
    Write(kFullIni);
    struct stCase {
        SiteHost host;
        const char* value;
    } cases[] = {
        {HOST_WEB, "http://web.test:81"},      {HOST_REST, "https://rest.test"},
        {HOST_IPECHO, "http://ip.test:82"},    {HOST_ANCHORFLOW, "http://flow.test"},
        {HOST_SCHEDULER, "http://sched.test:83"}, {HOST_LIBRARY, "http://lib.test"},
        {HOST_VIDEO, "http://video.test"},     {HOST_GUESS, "http://guess.test"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(c.value, GetSiteHost(c.host)) << (int)c.host;
    EXPECT_EQ("chat.test", GetChatHost());
    EXPECT_EQ(std::vector<std::string>{"rtmp://push.test/live/"}, GetIngestPrefix("push"));   // one value: a list of one
    EXPECT_EQ(std::vector<std::string>{"http://pull.test/"}, GetIngestPrefix("pull"));
    EXPECT_TRUE(GetIngestPrefix("other").empty());
}

TEST_F(SiteUrlTest, BuildersJoinHostAndPathWithNothingBetween)
{
    Write(kFullIni);
    EXPECT_EQ("http://web.test:81/app/user/login", MakeSiteUrl("/app/user/login"));
    EXPECT_EQ(L"http://web.test:81/app/user/login", MakeSiteUrlW(L"/app/user/login"));
    EXPECT_EQ("https://rest.test/stream/get-push-stream", MakeRestUrl("/stream/get-push-stream"));
    EXPECT_EQ("http://ip.test:82/ajax/ajax/ip", MakeHostUrl(HOST_IPECHO, "/ajax/ajax/ip"));
    EXPECT_EQ("http://sched.test:83/varnelpush", MakeHostUrl(HOST_SCHEDULER, "/varnelpush"));
    EXPECT_EQ("http://flow.test/vesk/add-anchor-flow", MakeHostUrl(HOST_ANCHORFLOW, "/vesk/add-anchor-flow"));
}

TEST_F(SiteUrlTest, MissingFileMeansTheSimulator)
{
    for (SiteHost host : {HOST_WEB, HOST_REST, HOST_IPECHO, HOST_ANCHORFLOW, HOST_SCHEDULER, HOST_LIBRARY,
                          HOST_VIDEO, HOST_GUESS})
        EXPECT_EQ(kSimulator, GetSiteHost(host)) << (int)host;
    EXPECT_EQ("127.0.0.1", GetChatHost());
    EXPECT_TRUE(GetIngestPrefix("push").empty());
    EXPECT_TRUE(GetIngestPrefix("pull").empty());
    EXPECT_EQ(std::string(kSimulator) + "/app/user/login", MakeSiteUrl("/app/user/login"));
}

TEST_F(SiteUrlTest, MissingOrEmptyKeyMeansTheSimulator)
{
    Write("[hosts]\nWEB = http://web.test \nrest=\n");   // names without regard to case, values trimmed
    EXPECT_EQ("http://web.test", GetSiteHost(HOST_WEB));
    EXPECT_EQ(kSimulator, GetSiteHost(HOST_REST));     // empty value
    EXPECT_EQ(kSimulator, GetSiteHost(HOST_GUESS));    // missing key
    EXPECT_EQ("127.0.0.1", GetChatHost());
}

TEST_F(SiteUrlTest, IngestPrefixesAreACommaListWithoutEmptyEntries)
{
    // An empty entry would match every address, so it is dropped rather than kept.
    Write("[Ingest]\npush= in1.test/live , ,in2.test/app,\npull=,\n");
    EXPECT_EQ((std::vector<std::string>{"in1.test/live", "in2.test/app"}), GetIngestPrefix("push"));
    EXPECT_TRUE(GetIngestPrefix("pull").empty());
}

TEST_F(SiteUrlTest, HostWithoutSchemeGetsHttp)
{
    Write("[Hosts]\nweb=127.0.0.1:9000\n");
    EXPECT_EQ("http://127.0.0.1:9000", GetSiteHost(HOST_WEB));
    EXPECT_EQ("http://127.0.0.1:9000/app/x", MakeSiteUrl("/app/x"));
}

TEST_F(SiteUrlTest, ReadOnceUntilReloaded)
{
    Write("[Hosts]\nweb=http://first.test\n");
    EXPECT_EQ("http://first.test", GetSiteHost(HOST_WEB));
    Write("[Hosts]\nweb=http://second.test\n");
    EXPECT_EQ("http://first.test", GetSiteHost(HOST_WEB));
    ReloadSiteConfig();
    EXPECT_EQ("http://second.test", GetSiteHost(HOST_WEB));
}

TEST_F(SiteUrlTest, ShippedFileNamesTheSimulator)
{
    fs::path shipped = fs::path(KAVRO_SOURCE_DIR) / "site.ini";
    ASSERT_TRUE(fs::exists(shipped));
    setenv("KAVRO_SITE_INI", shipped.c_str(), 1);
    ReloadSiteConfig();
    // A broken file would still give the built-in defaults, so the keys are checked in the text too.
    std::ifstream in(shipped);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* key : {"[Hosts]", "\nweb=", "\nrest=", "\nipecho=", "\nanchorflow=", "\nscheduler=",
                            "\nlibrary=", "\nvideo=", "\nguess=", "\nchat=", "[Ingest]", "\npush=", "\npull="})
        EXPECT_NE(std::string::npos, text.find(key)) << key;
    EXPECT_EQ(kSimulator, GetSiteHost(HOST_WEB));
    EXPECT_EQ(kSimulator, GetSiteHost(HOST_GUESS));
    EXPECT_EQ("127.0.0.1", GetChatHost());
}

TEST_F(SiteUrlTest, PageOriginMustBeOneOfTheGivenHosts)
{
    Write("[Hosts]\nweb=http://127.0.0.1:18080\nlibrary=http://Lib.Example:8081\nvideo=https://video.example\n");
    struct {
        const char* url;
        bool expected;
        const char* why;
    } cases[] = {
        {"http://127.0.0.1:18080/room/chat/token/abc", true, "the web host"},
        {"HTTP://127.0.0.1:18080", true, "scheme case aside, no path"},
        {"http://127.0.0.1:18081/room", false, "another port"},
        {"https://127.0.0.1:18080/room", false, "another scheme"},
        {"http://127.0.0.2:18080/room", false, "another host"},
        {"http://127.0.0.1/room", false, "no port is port 80"},
        {"http://lib.example:8081/pelago", true, "host case aside"},
        {"https://video.example:443/v", true, "the default port written out"},
        {"https://video.example/v?x=1", true, "the default port left out"},
        {"http://127.0.0.1:18080@evil.example/", false, "a user name hides the real host"},
        {"http://127.0.0.1:18080.evil.example/", false, "a port that is not a number"},
        {"file:///tmp/page.html", false, "not http"},
        {"about:blank", false, "not an address"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOnSiteHost(c.url, {HOST_WEB, HOST_LIBRARY, HOST_VIDEO}), c.expected) << c.url << ": " << c.why;
    EXPECT_FALSE(IsOnSiteHost("http://lib.example:8081/", {HOST_WEB})) << "only the hosts asked for";
}

TEST(MakeHttpUrl, AddsTheSchemeOnlyWhenMissing)
{
    struct stCase {
        const char* in;
        const char* out;
    } cases[] = {
        {"ip.test/ajax/ajax/ip", "http://ip.test/ajax/ajax/ip"},
        {"127.0.0.1:8080/x?a=1", "http://127.0.0.1:8080/x?a=1"},
        {"http://a.test/b", "http://a.test/b"},     // already a full address
        {"https://a.test/b", "https://a.test/b"},
        {"httpx.test/b", "http://httpx.test/b"},    // a host that merely starts with "http"
        {"", "http://"},
    };
    for (const stCase& c : cases) {
        EXPECT_EQ(c.out, MakeHttpUrl(c.in)) << c.in;
        std::string in = c.in, out = c.out;
        EXPECT_EQ(std::wstring(out.begin(), out.end()), MakeHttpUrlW(std::wstring(in.begin(), in.end()))) << c.in;
    }
}
