// The remote-control connection against the site simulator: the address lookup,
// the handshake and what it sets, the push-status report as the site receives it,
// and the message of its deletion.
#include "LinkTestSupport.h"
#include "MainWndMessages.h"
#include "RemoteHost.h"
#include "SocketIORemote.h"
#include "StartupTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace link_test;
using namespace startup_test;

namespace {

// The push-status test spells this value again as a wide literal when it searches the log. Change
// both together, or that search looks for text that was never sent and passes without proving
// anything.
const char* const kToken = "a0e69ff2e3a174ce956c19f6";   // host1 of the simulator

} // namespace

class RemoteControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin(true));
        ASSERT_TRUE(m_main.Make());
        ASSERT_TRUE(m_sim.Start());
        std::string base = m_sim.Base();
        m_folders.PointSiteAt(std::stoi(base.substr(base.rfind(':') + 1)));
    }
    void TearDown() override { m_main.Close(); }

    // A count and not a yes or no, because the reconnect test has to tell the second login from
    // the first.
    int LoginOks() const
    {
        int n = 0;
        for (const auto& m : m_main.Messages())
            if (m.first == WM_REMOTE_LOGIN_OK) ++n;
        return n;
    }

    // Members are destroyed in reverse order: the simulator's process stops first and the folders
    // go last.
    CTestFolders m_folders;
    CRecordingMainWnd m_main{kToken};
    CSiteSimulator m_sim;
};

TEST_F(RemoteControl, RemoteHostIsTheDataOfAnAcceptedReplyElseEmpty)
{
    // The simulator runs on free ports that differ from run to run, so the expected address is
    // asked of it.
    EXPECT_EQ(GetRemoteHost(), m_sim.Call("GET", "/state")["remoteHost"].asString());

    // The first two replies carry a well-formed address in data, so an empty result there can come
    // only from the refused status.
    struct stCase {
        const char* script;
        const char* proves;
    } cases[] = {
        {R"({"path":"/app/tvu/gethost","status":200,"body":{"status":500,"data":"http://127.0.0.1:1"}})", "status 500"},
        {R"({"path":"/app/tvu/gethost","status":200,"body":{"status":"200","data":"http://127.0.0.1:1"}})",
         "a status that is no integer"},
        {R"({"path":"/app/tvu/gethost","status":200,"body":"<html>busy</html>","contentType":"text/html"})",
         "a reply that is no JSON"},
        {R"({"path":"/app/tvu/gethost","drop":true})", "a failed request"},
    };
    for (const stCase& c : cases) {
        Json::Value script;
        Json::Reader().parse(c.script, script);
        // A script serves the next reply of its path, so it is set right before the lookup it is
        // meant for.
        ASSERT_TRUE(m_sim.Script(script)) << c.proves;
        EXPECT_EQ(GetRemoteHost(), "") << c.proves;
    }
}

TEST_F(RemoteControl, HandshakeMakesAnOfficialHostAndIsRepeatedAfterAReconnect)
{
    auto remote = std::make_unique<SocketIORemote>(&m_main);
    std::string address = GetRemoteHost();
    ASSERT_FALSE(address.empty());
    remote->Connect(address);

    ASSERT_TRUE(PumpUntil([&] { return LoginOks() == 1; }));
    Json::Value handshake = RecordedEvents(m_sim, "remote", "handshake", "in");
    ASSERT_EQ(handshake.size(), 1u);
    EXPECT_EQ(handshake[0]["args"][0]["username"], Json::Value(kToken));
    auto calls = m_main.Calls();
    // Comparing whole vectors checks the order and the values, and that nothing else was recorded.
    std::vector<std::pair<std::string, bool>> expected = {{"SetIsHoster", true}, {"SetOfficialAccount", true}};
    EXPECT_EQ(calls, expected);

    // The service drops the connection: the client comes back and shakes hands again.
    ASSERT_EQ(m_sim.Call("POST", "/kick", R"({"service":"remote"})")["kicked"].asInt(), 1);
    EXPECT_TRUE(PumpUntil([&] { return LoginOks() == 2; }, 20000));

    remote.reset();
    EXPECT_TRUE(PumpUntil([&] { return m_main.Received(WM_REMOTE_CLOSED); }, 3000));
    // Two disconnects: one from the kick, one from destroying the client.
    EXPECT_TRUE(PumpUntil([&] {
        return m_sim.Call("GET", "/events?service=remote&type=disconnect")["events"].size() == 2;
    }));
}

TEST_F(RemoteControl, RefusedHandshakeArmsNothing)
{
    CRecordingMainWnd stranger("not-a-fixture-token");
    ASSERT_TRUE(stranger.Make());
    auto remote = std::make_unique<SocketIORemote>(&stranger);
    remote->Connect(GetRemoteHost());
    // A refusal should leave no login message to wait for, so the simulator's record of its
    // outgoing reply is awaited instead.
    ASSERT_TRUE(PumpUntil([&] { return RecordedEvents(m_sim, "remote", "handshake", "out").size() == 1; }));
    EXPECT_EQ(RecordedEvents(m_sim, "remote", "handshake", "out")[0]["args"][0]["ret"], Json::Value("failed"));
    // The reply's handler has run once the connection is closed (its thread is joined).
    remote.reset();
    ASSERT_TRUE(PumpUntil([&] { return stranger.Received(WM_REMOTE_CLOSED); }, 3000));
    EXPECT_FALSE(stranger.Received(WM_REMOTE_LOGIN_OK));
    // TearDown() closes only m_main.
    stranger.Close();
}

TEST_F(RemoteControl, PushStatusReachesTheSiteWithItsFieldsWhole)
{
    // No Connect() here: the report travels as a POST to the site, not over the socket connection.
    SocketIORemote remote(&m_main);
    // An address with a query: its "&" and "=" must not split the form.
    const std::string address = "rtmp://127.0.0.1:1935/live/room10001_f104916a?auth=a1&t=2";
    struct stCase {
        int fps, bitrate, dropped, seconds, status;
        // The expected tail of the raw body, which fixes the names and order of the number fields
        // as well as their values.
        const char* numbers;
    } cases[] = {
        {25, 250000, 3, 3661, 2, "&fps=25&bitrate=250000&dropframe=3&totalstreamtime=3661&status=2"},
        {0, 0, 0, 0, -1, "&fps=0&bitrate=0&dropframe=0&totalstreamtime=0&status=-1"},
    };
    for (const stCase& c : cases) {
        // Exactly one request is expected in each round, so the one from the round before must be
        // gone.
        ASSERT_TRUE(m_sim.Reset());
        EXPECT_TRUE(remote.ReportPushStatus(kToken, address, c.fps, c.bitrate, c.dropped, c.seconds, c.status));
        Json::Value requests = m_sim.Call("GET", "/requests?path=/app/tvu/pushStatus")["requests"];
        ASSERT_EQ(requests.size(), 1u);
        const Json::Value& request = requests[0];
        EXPECT_EQ(request["method"], Json::Value("POST"));
        EXPECT_EQ(request["form"]["token"], Json::Value(kToken));
        // Sent unescaped, the address would end at "auth=a1" and "t" would arrive as a field of
        // its own.
        EXPECT_EQ(request["form"]["pushaddr"], Json::Value(address));
        EXPECT_EQ(request["form"]["status"], Json::Value(std::to_string(c.status)));
        std::string body = request["body"].asString();
        // The subtraction below is unsigned and would wrap for a shorter body.
        ASSERT_GE(body.size(), strlen(c.numbers));
        EXPECT_EQ(body.substr(body.size() - strlen(c.numbers)), c.numbers);
    }
    // The token goes to the site, never into the log, which does tell of the call.
    std::wstring log = LogText(m_folders.AppData());
    // Without this line in the log, the missing token below would prove nothing.
    EXPECT_NE(log.find(L"/app/tvu/pushStatus"), std::wstring::npos);
    EXPECT_EQ(log.find(L"a0e69ff2e3a174ce956c19f6"), std::wstring::npos);
}
