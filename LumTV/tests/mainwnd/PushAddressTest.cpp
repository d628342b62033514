// Push and pulled stream addresses against the site simulator as the CDN
// scheduler: which addresses are rewritten, onto what, and what is left alone.
#include "PushAddress.h"
#include "SiteUrl.h"
#include "StartupTestSupport.h"

#include <gtest/gtest.h>

using namespace startup_test;

namespace {

// Each fixture test feeds these prefixes through the site configuration, sets the scheduler's
// answer, calls a rewriting function, and then compares both the resulting address and the number
// of scheduler requests. The simulator is shared and its request log keeps growing, so tests
// either take differences or rely on the reset in SetUp. Two further tests check the suggestion
// syntax and the insertion on their own, without the simulator. The blank after the first comma of
// the push list must not become part of the second prefix, or in2.test:1935/app would match no
// address.
const char* const kIngest =
    "[Ingest]\n"
    "push=in1.test/live, in2.test:1935/app\n"
    "pull=pull1.test/live,pull2.test/app,pull3.test/hls\n";

class PushAddress : public TSimulatorSuite<PushAddress> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_bStarted) << "the site simulator did not start (node and site-sim/node_modules are needed)";
        ASSERT_TRUE(m_folders.Ready());
        // The simulator outlives a single test. Totals such as the 2 requests expected after the
        // failed answers hold only if the log starts empty here.
        ASSERT_TRUE(s_pSim->Reset());
        // The last colon of the base address is the one before the port; searching from the front
        // would find the scheme's colon.
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
        std::string ini = m_folders.Root() + "/site.ini";
        // The argument reads the file before WriteFile replaces it, so the existing settings stay
        // and the ingest section is added behind them.
        ASSERT_TRUE(WriteFile(ini, ReadFile(ini) + kIngest));
        // The reload has to follow the write, so that the prefixes just added are the ones in
        // force when the test body runs.
        ReloadSiteConfig();
    }
    // The scheduler's next answers: "sug": [suggestion], or "sug": [] for null.
    static void Suggest(const char* suggestion)
    {
        Json::Value config;
        // A default Json::Value is JSON null. A null char pointer cannot be handed to the
        // Json::Value constructor to get one, hence the explicit choice.
        config["sug"] = suggestion ? Json::Value(suggestion) : Json::Value();
        Json::FastWriter writer;
        ASSERT_TRUE(s_pSim->Call("POST", "/config", writer.write(config)).isObject());
    }
    static size_t SchedulerRequests(const char* path) { return s_pSim->RequestPaths(path).size(); }

    CTestFolders m_folders;
};


} // namespace

// Limits are tested in pairs on both sides: 255 passes and 256 fails as an address part, 65535
// passes and 65536 fails as a port.
TEST(PushAddressSuggestion, OnlyAnIpv4LiteralWithAnOptionalPortIsUsed)
{
    struct {
        const wchar_t* text;
        bool usable;
        const char* why;
    } cases[] = {
        {L"10.0.0.1", true, "a literal"},
        {L"10.0.0.1:1935", true, "with a port"},
        {L"255.255.255.255:65535", true, "largest parts"},
        {L"", false, "no suggestion"},
        {L"cdn.test", false, "a host name would become part of the address"},
        {L"10.0.0", false, "three parts"},
        {L"10.0.0.1.2", false, "five parts"},
        {L"256.0.0.1", false, "a part above 255"},
        {L"1000.0.0.1", false, "four digits"},
        {L"10.0.0.1:", false, "a colon without port"},
        {L"10.0.0.1:0", false, "port 0"},
        {L"10.0.0.1:65536", false, "port above 65535"},
        {L"10.0.0.1/x", false, "a path would move the host out of place"},
        {L" 10.0.0.1", false, "blanks"},
        {L"[::1]", false, "IPv6 is not meant"},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUsableSuggestion(c.text), c.usable) << c.why;
}

TEST(PushAddressInsert, GoesBehindTheFirstDoubleSlash)
{
    EXPECT_EQ(InsertSuggestedAddress(L"rtmp://in.test/live/k", L"1.2.3.4"), L"rtmp://1.2.3.4/in.test/live/k");
    EXPECT_EQ(InsertSuggestedAddress(L"in.test/live/k", L"1.2.3.4"), L"in.test/live/k");   // no "//": unchanged
    EXPECT_EQ(InsertSuggestedAddress(L"rtmp://in.test/live", L""), L"rtmp://in.test/live");
}

TEST_F(PushAddress, PushUrlsOnTheIngestPrefixesAreRewritten)
{
    struct {
        const char* suggestion;
        const wchar_t* url;
        const wchar_t* expected;
        // Tells apart two outcomes with the same unchanged address: 0 means no prefix matched or
        // the address had no "//", 1 means the scheduler was asked and its answer was unusable.
        size_t requests;   // scheduler requests made
        const char* why;
    } cases[] = {
        {"10.0.0.1", L"rtmp://other.test/live/key", L"rtmp://other.test/live/key", 0,
         "another host: unchanged, the scheduler is not asked"},
        {"10.0.0.1", L"rtmp://in1.test/live/key", L"rtmp://10.0.0.1/in1.test/live/key", 1, "first prefix"},
        {"10.0.0.1", L"rtmp://in2.test:1935/app/key", L"rtmp://10.0.0.1/in2.test:1935/app/key", 1, "second prefix"},
        {"10.0.0.1:1936", L"rtmp://in1.test/live/key", L"rtmp://10.0.0.1:1936/in1.test/live/key", 1,
         "a suggestion with its port"},
        {"10.0.0.1", L"rtmp://1.2.3.4/in1.test/live/key", L"rtmp://10.0.0.1/1.2.3.4/in1.test/live/key", 1,
         "a host that is an address already is rewritten all the same"},
        {"cdn.test", L"rtmp://in1.test/live/key", L"rtmp://in1.test/live/key", 1, "a non-literal suggestion"},
        {nullptr, L"rtmp://in1.test/live/key", L"rtmp://in1.test/live/key", 1, "an empty \"sug\""},
        {"10.0.0.1", L"in1.test/live/key", L"in1.test/live/key", 0, "no \"//\": unchanged"},
        {"10.0.0.1", L"rtmp://in1.test/other/key", L"rtmp://in1.test/other/key", 0, "host alone is no prefix"},
    };
    for (const auto& c : cases) {
        Suggest(c.suggestion);
        // Earlier rows have already added to the log, so only the difference belongs to this row.
        size_t before = SchedulerRequests("/varnelpush");
        EXPECT_EQ(MakeBestPushUrl(c.url), c.expected) << c.why;
        EXPECT_EQ(SchedulerRequests("/varnelpush") - before, c.requests) << c.why;
    }
    EXPECT_EQ(SchedulerRequests("/varnelget"), 0u);
}

TEST_F(PushAddress, AFailedSchedulerLeavesThePushUrl)
{
    Json::Value script;
    script["path"] = "/varnelpush";
    script["body"] = "sug: 10.0.0.1";   // not JSON
    ASSERT_TRUE(s_pSim->Script(script));
    EXPECT_EQ(MakeBestPushUrl(L"rtmp://in1.test/live/key"), L"rtmp://in1.test/live/key");
    // The body still holds a string, which cannot be indexed by name; it has to become an object
    // before "sug" is set.
    script["body"] = Json::Value(Json::objectValue);
    script["body"]["sug"]["ip"] = "10.0.0.1";   // "sug" an object
    ASSERT_TRUE(s_pSim->Script(script));
    EXPECT_EQ(MakeBestPushUrl(L"rtmp://in1.test/live/key"), L"rtmp://in1.test/live/key");
    // Two requests show that both malformed answers were really fetched, so the unchanged
    // addresses do not come from skipping the scheduler.
    EXPECT_EQ(SchedulerRequests("/varnelpush"), 2u);

    // An empty list rewrites nothing.
    ASSERT_TRUE(WriteFile(m_folders.Root() + "/site.ini", "[Ingest]\npush=\npull=,\n"));
    // "pull=," splits into empty parts only. An empty prefix would match every address, so such
    // parts must not count as prefixes.
    ReloadSiteConfig();
    std::wstring url = L"rtmp://in1.test/live/key";
    EXPECT_EQ(MakeBestPushUrl(url), url);
    EXPECT_FALSE(MakeBestStreamUrl(url));
    EXPECT_EQ(url, L"rtmp://in1.test/live/key");
}

// Unlike the push side, a host that is already an address is not rewritten and causes no request.
TEST_F(PushAddress, PulledStreamUrls)
{
    struct {
        const char* suggestion;
        const wchar_t* url;
        // True means the address is an acceptable pull stream, not that it changed: with cdn.test
        // suggested, the call returns true and leaves the address as it was.
        bool result;
        const wchar_t* expected;
        size_t requests;
        const wchar_t* log;   // the start of a line this case writes (the log masks stream names)
        const char* why;
    } cases[] = {
        {"10.0.0.2", L"rtmp://pull1.test/live/stream", true, L"rtmp://10.0.0.2/pull1.test/live/stream", 1,
         L"FunGetBestStreamUrl : rtmp://10.0.0.2/pull1.test/live/", "host moves behind the address"},
        {"10.0.0.2", L"rtmp://pull3.test/hls/a/b", true, L"rtmp://10.0.0.2/pull3.test/hls/a/b", 1, nullptr,
         "third prefix"},
        {nullptr, L"rtmp://pull2.test/app\\stream", true, L"rtmp://pull2.test/app/stream", 1,
         L"FunGetBestStreamUrl The best ip of pulling stream \" rtmp://pull2.test/app/",
         "backslashes turn even without a suggestion"},
        {"cdn.test", L"rtmp://pull1.test/live/s", true, L"rtmp://pull1.test/live/s", 1, nullptr,
         "a non-literal suggestion counts as none"},
        {"10.0.0.2", L"rtmp://1.2.3.4/pull1.test/live/s", true, L"rtmp://1.2.3.4/pull1.test/live/s", 0, nullptr,
         "a host that is an address is left alone"},
        {"10.0.0.2", L"", false, L"", 0, L"FunGetBestStreamUrl The stream \"  \" is  empty or an invalid url ",
         "empty"},
        {"10.0.0.2", L"pull1.test/live/s", false, L"pull1.test/live/s", 0, nullptr, "not a URL"},
        {"10.0.0.2", L"rtmp://other.test/live/s", false, L"rtmp://other.test/live/s", 0, nullptr, "no pull prefix"},
        {"10.0.0.2", L"http://pull1.test/live/s", false, L"http://pull1.test/live/s", 0,
         L"FunGetBestStreamUrl The stream \" http://pull1.test/live/s \" is not \" rtmp \" protocol ", "not rtmp"},
        {"10.0.0.2", L"rtmp://pull1.test/live", false, L"rtmp://pull1.test/live", 0,
         L"FunGetBestStreamUrl The stream \" rtmp://pull1.test/live \" is  an invalid stream ",
         "no stream part after the application"},
    };
    for (const auto& c : cases) {
        Suggest(c.suggestion);
        size_t before = SchedulerRequests("/varnelget");
        // The function rewrites its argument in place, so each row works on its own copy and a
        // refused address can be checked for being untouched.
        std::wstring url = c.url;
        EXPECT_EQ(MakeBestStreamUrl(url), c.result) << c.why;
        EXPECT_EQ(url, c.expected) << c.why;
        EXPECT_EQ(SchedulerRequests("/varnelget") - before, c.requests) << c.why;
        if (c.log) EXPECT_NE(LogText(m_folders.AppData()).find(c.log), std::wstring::npos) << c.why;
    }
    EXPECT_EQ(SchedulerRequests("/varnelpush"), 0u);
}
