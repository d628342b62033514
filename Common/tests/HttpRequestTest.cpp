// The synchronous HTTP call against loopback servers, and the remote-log line each
// call leaves (read from the uploader's queue: no token is ever set here, so every
// line stays waiting).
#include "LoopbackServer.h"

#include "Log.h"
#include "SiteUrl.h"
#include "ThirdCommon.h"
#include "UploadLog.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

// Filled once in SetUp, before the first test runs. The GetWebIp tests at the end write their site
// settings into this folder and read the log files back from it, so it has to last for the whole
// run.
std::filesystem::path g_tempFolder;

// GoogleTest takes ownership of the registered object, runs SetUp before the first test and
// TearDown after the last one, so the tests share one folder, one log and one libcurl
// initialisation.
class HttpEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_tempFolder = MakeTempFolder("kavro_http_");
        // The last argument overwrites a value already in the environment. This comes before the
        // log is installed, so that a folder looked up from then on is the temporary one and not
        // the user's own.
        setenv("KAVRO_APPDATA", g_tempFolder.c_str(), 1);
        InstallDailyLog();   // as the programs do; the tests read the day's file
        // Global initialisation is not thread-safe in every libcurl build, so it is done here,
        // before any test has started a server.
        curl_global_init(CURL_GLOBAL_ALL);
    }
    void TearDown() override { std::filesystem::remove_all(g_tempFolder); }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

// ChoosesGetOrPostFromTheBody compares this with the header the server received, character for
// character, so a change to the agent string that is sent must be made here as well.
const char* const kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727)";

// Records every request to "/echo" and answers with a fixed text.
class RecordingServer {
public:
    // Both routes are registered before Start, so the first request already finds them. The
    // handler holds a pointer to this object, which therefore must stay in place while the server
    // runs.
    RecordingServer()
    {
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            m_log.Record(request);
            response.set_content("reply-text", "text/plain");
        };
        m_server.Server().Get("/echo", record);
        m_server.Server().Post("/echo", record);
        m_server.Start();
    }
    std::string Url() const { return m_server.Base() + "/echo"; }
    std::vector<stSeen> Seen() const { return m_log.Seen(); }

private:
    CLoopbackServer m_server;
    CRequestLog m_log;
};

// The length comes from GetSize, so a NUL byte in a reply does not end the text early.
std::string Text(const CByteBuffer& buffer)
{
    return std::string(buffer.GetData(), (size_t)buffer.GetSize());
}

// The newest line is taken to be the last one waiting. Tests call this straight after the request
// they examine, because the next request adds a line of its own. An empty queue gives a default
// entry, since back() on an empty vector is undefined.
stRemoteLogEntry LastRemoteLine()
{
    std::vector<stRemoteLogEntry> waiting = CUploadLog::GetInstance()->GetWaiting();
    return waiting.empty() ? stRemoteLogEntry() : waiting.back();
}

// Turns each byte into one wide character, which is right for ASCII only; the addresses and bodies
// passed here hold nothing else.
std::wstring Widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

TEST(HttpRequest, ChoosesGetOrPostFromTheBody)
{
    struct stCase {
        const char* body;
        bool httpGet;
        const char* method;
    } cases[] = {
        {"", false, "GET"},             // no body, no flag: a plain GET
        {"", true, "GET"},              // the flag forces GET
        {"a=1&b=2", false, "POST"},     // a body makes a POST
        {"a=1&b=2", true, "POST"},      // ... even when the flag asks for GET
    };
    RecordingServer server;
    for (const stCase& c : cases) {
        CByteBuffer reply;
        EXPECT_TRUE(CThirdCommon::HttpRequest(server.Url(), c.body, &reply, c.httpGet)) << c.body << c.httpGet;
        EXPECT_EQ("reply-text", Text(reply));
    }
    // HttpRequest returns only when its exchange is over, so the requests were recorded in the
    // order of the rows and can be matched by index. The size is asserted first because the loop
    // indexes up to 3.
    std::vector<stSeen> seen = server.Seen();
    ASSERT_EQ(4u, seen.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(cases[i].method, seen[i].strMethod) << "case " << i;
        EXPECT_EQ(cases[i].body, seen[i].strBody) << "case " << i;
        EXPECT_EQ(kUserAgent, seen[i].strAgent) << "case " << i;
    }
}

TEST(HttpRequest, PostsTheBodyBytesUnchanged)
{
    RecordingServer server;
    // A hex escape swallows every hex digit after it, so the space after \xFF matters: without it
    // the "e" of "end" would join the escape.
    static const char bytes[] = "token=a%2Bb&text=\xE4\xB8\xAD&raw=\x01\x00\xFF end";
    // The explicit length keeps what follows the NUL in the middle, and the minus one drops the
    // terminator that the literal adds.
    const std::string body(bytes, sizeof(bytes) - 1);
    EXPECT_TRUE(CThirdCommon::HttpRequest(server.Url(), body, nullptr, false));
    std::vector<stSeen> seen = server.Seen();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(body, seen[0].strBody);   // a NUL inside the body does not cut it
    EXPECT_EQ("application/x-www-form-urlencoded", seen[0].strContentType);
}

TEST(HttpRequest, ErrorStatusStillCountsAsCompleted)
{
    CLoopbackServer server;
    const std::string page = "<html><body><h1>404 Not Found</h1></body></html>";
    server.Server().Get("/missing", [&](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content(page, "text/html");
    });
    server.Start();
    CByteBuffer reply;
    // True means that the exchange finished, whatever the status: a 404 still returns true, hands
    // over its page and is logged as type 1, the type of a completed call. A caller has to judge
    // the reply by its content.
    EXPECT_TRUE(CThirdCommon::HttpRequest(server.Base() + "/missing", "", &reply, true));
    EXPECT_EQ(page, Text(reply));
    EXPECT_EQ(1, LastRemoteLine().nType);
}

TEST(HttpRequest, ReplyBufferGrowsByDoubling)
{
    // The capacity starts at 256 and doubles until the reply fits. 256 bytes fit exactly, with no
    // extra byte counted for a terminator; 1025 goes through 512 and 1024 to 2048; 70000 passes
    // 65536 and ends at 131072.
    struct stCase {
        int bytes;
        int capacity;
    } cases[] = {{0, 256}, {256, 256}, {300, 512}, {1025, 2048}, {70000, 131072}};
    CLoopbackServer server;
    server.Server().Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::string((size_t)std::stoi(request.matches[1]), 'x'), "text/plain");
    });
    server.Start();
    for (const stCase& c : cases) {
        CByteBuffer reply;
        ASSERT_TRUE(CThirdCommon::HttpRequest(server.Base() + "/bytes/" + std::to_string(c.bytes), "", &reply, false));
        EXPECT_EQ(c.bytes, reply.GetSize());
        EXPECT_EQ(c.capacity, reply.GetCapacity()) << c.bytes << " bytes";
    }
}

// Tests both sides of the limit: a reply of exactly MaxReplyBytes is delivered whole, and one byte
// more makes the call fail.
TEST(HttpRequest, ReplyLargerThanTheCapFails)
{
    CLoopbackServer server;
    server.Server().Get(R"(/bytes/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(std::string((size_t)std::stoll(request.matches[1]), 'x'), "text/plain");
    });
    server.Start();
    const int cap = CThirdCommon::MaxReplyBytes;

    CByteBuffer full;
    EXPECT_TRUE(CThirdCommon::HttpRequest(server.Base() + "/bytes/" + std::to_string(cap), "", &full, false));
    EXPECT_EQ(cap, full.GetSize());

    CByteBuffer over;
    EXPECT_FALSE(CThirdCommon::HttpRequest(server.Base() + "/bytes/" + std::to_string(cap + 1), "", &over, false));
    // Only an upper bound is checked, because part of the reply may have been stored before the
    // call failed. A failed call can thus leave bytes in the buffer.
    EXPECT_LE(over.GetSize(), cap);
    EXPECT_EQ(2, LastRemoteLine().nType);
    // Without a buffer the cap still holds.
    EXPECT_FALSE(CThirdCommon::HttpRequest(server.Base() + "/bytes/" + std::to_string(cap + 1), "", nullptr, false));
}

TEST(HttpRequest, ServerThatNeverAnswersFailsWithinTheTimeOut)
{
    CSilentListener silent;
    CThirdCommon::SetTimeoutsForTest(1, 2);
    auto start = std::chrono::steady_clock::now();
    bool completed = CThirdCommon::HttpRequest(silent.Base() + "/never", "", nullptr, false);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The time-outs outlast the call they were set for, so they are put back before the checks and
    // later tests run with the usual limits.
    CThirdCommon::SetTimeoutsForTest(3, 10);

    EXPECT_FALSE(completed);
    // The total time-out (2 s here) bounds the call: it must not hang past it, nor
    // sit out the usual 10 s.
    EXPECT_LT(elapsed, std::chrono::milliseconds(6000));
    stRemoteLogEntry line = LastRemoteLine();
    EXPECT_EQ(2, line.nType);
    EXPECT_NE(std::wstring::npos, line.strContent.find(L"错误代码:28 "));   // CURLE_OPERATION_TIMEDOUT
}

TEST(HttpRequest, RefusesProtocolsOtherThanHttp)
{
    CLoopbackServer server;
    int ftpPort = ClosedPort();
    server.Server().Get("/to-ftp", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("ftp://127.0.0.1:" + std::to_string(ftpPort) + "/file");
    });
    server.Server().Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/hostname");
    });
    server.Server().Get("/to-http", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/target");
    });
    server.Server().Get("/target", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("arrived", "text/plain");
    });
    server.Start();

    // Error 1 (unsupported protocol) shows the scheme was refused before any
    // connection was tried; a connection attempt to the closed port would give 7.
    struct stCase {
        // The first two rows start as permitted HTTP and are refused at the redirect; the third is
        // refused as the address first asked for. Both ways to another protocol are therefore
        // covered.
        std::string url;
    } refused[] = {{server.Base() + "/to-ftp"}, {server.Base() + "/to-file"}, {"file:///etc/hostname"}};
    for (const stCase& c : refused) {
        CByteBuffer reply;
        EXPECT_FALSE(CThirdCommon::HttpRequest(c.url, "", &reply, false)) << c.url;
        EXPECT_EQ(0, reply.GetSize()) << c.url;
        stRemoteLogEntry line = LastRemoteLine();
        EXPECT_EQ(2, line.nType);
        // The space after the 1 belongs to the match: without it, codes such as 10 or 18 would
        // also pass.
        EXPECT_NE(std::wstring::npos, line.strContent.find(L"错误代码:1 ")) << c.url;
    }

    // The counterpart to the refusals: a redirect that stays on HTTP is followed, here from a
    // relative Location, so the failures above come from the scheme and not from redirecting as
    // such.
    CByteBuffer followed;
    EXPECT_TRUE(CThirdCommon::HttpRequest(server.Base() + "/to-http", "", &followed, false));
    EXPECT_EQ("arrived", Text(followed));
}

TEST(HttpRequest, RemoteLogLineCarriesShortBodiesOnly)
{
    RecordingServer server;
    const std::wstring url = Widen(server.Url());
    // The two bodies sit on either side of the limit: "v=" and 197 letters make 199 bytes, which
    // are logged in full, while 200 bytes are left out altogether, not cut short. The line then
    // reads the same as one for an empty body.
    const std::string body199 = "v=" + std::string(197, 'b');
    const std::string body200 = "v=" + std::string(198, 'b');

    ASSERT_TRUE(CThirdCommon::HttpRequest(server.Url(), body199, nullptr, false));
    stRemoteLogEntry line = LastRemoteLine();
    EXPECT_EQ(1, line.nType);
    EXPECT_EQ(L"访问接口 URL " + url + L", postData:" + Widen(body199) + L"\r\n", line.strContent);

    ASSERT_TRUE(CThirdCommon::HttpRequest(server.Url(), body200, nullptr, false));
    line = LastRemoteLine();
    EXPECT_EQ(L"访问接口 URL " + url + L", postData:\r\n", line.strContent);

    ASSERT_TRUE(CThirdCommon::HttpRequest(server.Url(), "", nullptr, false));
    EXPECT_EQ(L"访问接口 URL " + url + L", postData:\r\n", LastRemoteLine().strContent);
}

// Nothing listens on the port, so the call fails while connecting. Unlike the line of a completed
// call, this one carries the error code between the address and the body.
TEST(HttpRequest, FailureLineNamesTheCurlCode)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/app/x";
    EXPECT_FALSE(CThirdCommon::HttpRequest(url, "roomNum=7", nullptr, false));
    stRemoteLogEntry line = LastRemoteLine();
    EXPECT_EQ(2, line.nType);
    // 7: CURLE_COULDNT_CONNECT.
    EXPECT_EQ(L"访问接口失败 URL " + Widen(url) + L", 错误代码:7 postData:roomNum=7\r\n", line.strContent);
}

// A token can travel as the path segment after /token/ or as a body field, and both must be
// masked. The text around it is checked too, so masking that wiped the whole line would fail here.
TEST(HttpRequest, RemoteLogLineHidesTokens)
{
    CLoopbackServer server;
    server.Server().Post(".*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("{}", "application/json");
    });
    server.Start();
    const std::string secret = "Zq81SecretToken77";
    ASSERT_TRUE(CThirdCommon::HttpRequest(server.Base() + "/app/room/notify/act/startbroadcast/token/" + secret,
                                          "x=1", nullptr, false));
    stRemoteLogEntry line = LastRemoteLine();
    EXPECT_EQ(std::wstring::npos, line.strContent.find(Widen(secret))) << line.strContent;
    EXPECT_NE(std::wstring::npos, line.strContent.find(L"/startbroadcast/token/")) << line.strContent;

    ASSERT_TRUE(CThirdCommon::HttpRequest(server.Base() + "/app/x", "token=" + secret + "&roomNum=7", nullptr, false));
    line = LastRemoteLine();
    EXPECT_EQ(std::wstring::npos, line.strContent.find(Widen(secret))) << line.strContent;
    EXPECT_NE(std::wstring::npos, line.strContent.find(L"roomNum=7")) << line.strContent;
}

// libcurl treats any return value other than size times count as a write error and aborts the
// transfer. The callback must therefore report 3 x 3 = 9 bytes, and 2 x 3 = 6 even when there is
// no buffer to store them in.
TEST(HttpRequest, WriteCallbackTakesEverythingWithOrWithoutBuffer)
{
    char bytes[10] = "abcdefghi";
    CByteBuffer buffer;
    EXPECT_EQ(9u, CThirdCommon::WriteCallback(bytes, 3, 3, &buffer));
    EXPECT_EQ("abcdefghi", Text(buffer));
    EXPECT_EQ(6u, CThirdCommon::WriteCallback(bytes, 2, 3, nullptr));
}

TEST(GetWebIp, ReturnsTheEchoHostsReply)
{
    CLoopbackServer server;
    std::string method;
    server.Server().Get("/ajax/ajax/ip", [&](const httplib::Request& request, httplib::Response& response) {
        method = request.method;
        response.set_content("203.0.113.7", "text/plain");
    });
    server.Start();
    // The server has to be started first, as its address goes into the settings, and the reload
    // must follow the write, or GetWebIp would work from the settings loaded earlier.
    UseSiteIni(g_tempFolder, server.Base());
    ReloadSiteConfig();

    EXPECT_EQ("203.0.113.7", CThirdCommon::GetWebIp());
    EXPECT_EQ("GET", method);
}

TEST(GetWebIp, EmptyAndLoggedWhenTheHostFails)
{
    UseSiteIni(g_tempFolder, "http://127.0.0.1:" + std::to_string(ClosedPort()));
    ReloadSiteConfig();

    // The caller sees a failure only as an empty string; the reason goes to the day's log file,
    // which is what the next check reads.
    EXPECT_EQ("", CThirdCommon::GetWebIp());
    EXPECT_NE(std::wstring::npos, ReadLogFiles(g_tempFolder).find(L"[Say]|Get web ip failed "));
}
