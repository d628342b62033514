// The remote-control connection against the site simulator: the address lookup,
// the handshake and what it sets, the push-status report as the site receives it,
// and the message of its deletion.
#include "LinkTestSupport.h"
#include "MainWndMessages.h"
#include "RemoteHost.h"
#include "SocketIO.h"
#include "SocketIORemote.h"
#include "StartupTestSupport.h"
#include "sio/sio_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace link_test;
using namespace startup_test;

namespace {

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

    int LoginOks() const
    {
        int n = 0;
        for (const auto& m : m_main.Messages())
            if (m.first == WM_REMOTE_LOGIN_OK) ++n;
        return n;
    }

    CTestFolders m_folders;
    CRecordingMainWnd m_main{kToken};
    CSiteSimulator m_sim;
};

TEST_F(RemoteControl, RemoteHostIsTheDataOfAnAcceptedReplyElseEmpty)
{
    EXPECT_EQ(GetRemoteHost(), m_sim.Call("GET", "/state")["remoteHost"].asString());

    struct stCase {
        const char* script;
        const char* proves;
    } cases[] = {
        {R"({"path":"/app/tvu/gethost","status":200,"body":{"status":500,"data":"http://127.0.0.1:1"}})", "status 500"},
        {R"({"path":"/app/tvu/gethost","status":200,"body":{"status":"200","data":"http://127.0.0.1:1"}})",
         "a status that is no integer"},
        {R"({"path":"/app/tvu/gethost","status":200,"body":"<html>busy</html>","contentType":"text/html"})",
         "a reply that is no JSON"},
        {R"({"path":"/app/tvu/gethost","status":200,"contentType":"application/json",)"
         R"("body":"{\"status\":16397105843297379093,\"data\":\"http://127.0.0.1:1\"}"})",
         "a status beyond the signed 64 bits"},
        {R"({"path":"/app/tvu/gethost","status":200,"contentType":"application/json",)"
         R"("body":"{\"status\":1e19,\"data\":\"http://127.0.0.1:1\"}"})",
         "a status of 1e19"},
        {R"({"path":"/app/tvu/gethost","status":200,"contentType":"application/json",)"
         R"("body":"[200,\"http://127.0.0.1:1\"]"})",
         "a reply that is no object"},
        {R"({"path":"/app/tvu/gethost","drop":true})", "a failed request"},
    };
    for (const stCase& c : cases) {
        Json::Value script;
        Json::Reader().parse(c.script, script);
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

    ASSERT_TRUE(PumpUntil([&] { return LoginOks() == 1; }, 20000));
    Json::Value handshake = RecordedEvents(m_sim, "remote", "handshake", "in");
    ASSERT_EQ(handshake.size(), 1u);
    EXPECT_EQ(handshake[0]["args"][0]["username"], Json::Value(kToken));
    // The flags it sets are the main window's: asked for on its thread.
    EXPECT_TRUE(PumpUntil([&] { return m_main.Received(WM_REMOTE_HANDSHAKE); }));

    // The service drops the connection: the client comes back and shakes hands again.
    ASSERT_EQ(m_sim.Call("POST", "/kick", R"({"service":"remote"})")["kicked"].asInt(), 1);
    EXPECT_TRUE(PumpUntil([&] { return LoginOks() == 2; }, 20000));

    remote.reset();
    EXPECT_TRUE(PumpUntil([&] { return m_main.Received(WM_REMOTE_CLOSED); }, 3000));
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
    ASSERT_TRUE(PumpUntil([&] { return RecordedEvents(m_sim, "remote", "handshake", "out").size() == 1; }));
    EXPECT_EQ(RecordedEvents(m_sim, "remote", "handshake", "out")[0]["args"][0]["ret"], Json::Value("failed"));
    // The reply's handler has run once the connection is closed (its thread is joined).
    remote.reset();
    ASSERT_TRUE(PumpUntil([&] { return stranger.Received(WM_REMOTE_CLOSED); }, 3000));
    EXPECT_FALSE(stranger.Received(WM_REMOTE_LOGIN_OK));
    stranger.Close();
}

TEST_F(RemoteControl, PushStatusReachesTheSiteWithItsFieldsWhole)
{
    SocketIORemote remote(&m_main);
    // An address with a query: its "&" and "=" must not split the form.
    const std::string address = "rtmp://127.0.0.1:1935/live/room10001_f104916a?auth=a1&t=2";
    struct stCase {
        int fps, bitrate, dropped, seconds, status;
        const char* numbers;
    } cases[] = {
        {25, 250000, 3, 3661, 2, "&fps=25&bitrate=250000&dropframe=3&totalstreamtime=3661&status=2"},
        {0, 0, 0, 0, -1, "&fps=0&bitrate=0&dropframe=0&totalstreamtime=0&status=-1"},
    };
    for (const stCase& c : cases) {
        ASSERT_TRUE(m_sim.Reset());
        EXPECT_TRUE(remote.ReportPushStatus(kToken, address, c.fps, c.bitrate, c.dropped, c.seconds, c.status));
        Json::Value requests;
        ASSERT_TRUE(PumpUntil([&] {
            requests = m_sim.Call("GET", "/requests?path=/app/tvu/pushStatus")["requests"];
            return requests.size() == 1;
        }));
        const Json::Value& request = requests[0];
        EXPECT_EQ(request["method"], Json::Value("POST"));
        EXPECT_EQ(request["form"]["token"], Json::Value(kToken));
        EXPECT_EQ(request["form"]["pushaddr"], Json::Value(address));
        EXPECT_EQ(request["form"]["status"], Json::Value(std::to_string(c.status)));
        std::string body = request["body"].asString();
        ASSERT_GE(body.size(), strlen(c.numbers));
        EXPECT_EQ(body.substr(body.size() - strlen(c.numbers)), c.numbers);
    }
    // The token goes to the site, never into the log, which does tell of the call.
    std::wstring log = LogText(m_folders.AppData());
    EXPECT_NE(log.find(L"/app/tvu/pushStatus"), std::wstring::npos);
    EXPECT_EQ(log.find(L"a0e69ff2e3a174ce956c19f6"), std::wstring::npos);
}

// Reports go out one by one in their order, while the UI thread goes on: a report
// the site holds stalls no message, and the connection's end does not wait for it.
TEST_F(RemoteControl, PushStatusReportsGoInOrderWithoutHoldingTheWindow)
{
    Json::Value hold;
    hold["path"] = "/app/tvu/pushStatus";
    hold["delayMs"] = 8000;
    ASSERT_TRUE(m_sim.Script(hold));
    auto remote = std::make_unique<SocketIORemote>(&m_main);
    for (int status : {1, 2, 0})
        EXPECT_TRUE(remote->ReportPushStatus(kToken, "rtmp://127.0.0.1/live/k", 25, 1, 0, 3, status));
    const UINT sentinel = WM_USER + 999;
    ::PostMessageW(m_main.GetHWND(), sentinel, 0, 0);
    // Well before the site answers the first report.
    EXPECT_TRUE(PumpUntil([&] { return m_main.Received(sentinel); }, 6000));
    // The held first report arrives, then the others behind it, in order.
    Json::Value requests;
    ASSERT_TRUE(PumpUntil([&] {
        requests = m_sim.Call("GET", "/requests?path=/app/tvu/pushStatus")["requests"];
        return requests.size() == 3;
    }, 15000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i]["form"]["status"], Json::Value(std::to_string(std::vector<int>{1, 2, 0}[i])));

    // Going while a report is held: the report in flight is dropped, none follows.
    ASSERT_TRUE(m_sim.Script(hold));
    remote->ReportPushStatus(kToken, "rtmp://127.0.0.1/live/k", 25, 1, 0, 3, -1);
    remote->ReportPushStatus(kToken, "rtmp://127.0.0.1/live/k", 25, 1, 0, 3, 2);
    ASSERT_TRUE(PumpUntil([&] { return m_sim.Call("GET", "/scripts")["scripts"].size() == 0; }, 5000));
    remote.reset();
    PumpUntil([] { return false; }, 500);
    requests = m_sim.Call("GET", "/requests?path=/app/tvu/pushStatus")["requests"];
    int twos = 0;
    for (const Json::Value& request : requests)
        twos += request["form"]["status"] == Json::Value("2");
    EXPECT_EQ(twos, 1) << "a report queued behind the held one went out";
}

// The connection's end sends what is queued: the final "0" is not lost.
TEST_F(RemoteControl, QueuedPushStatusReportsGoOutAtTheConnectionsEnd)
{
    auto remote = std::make_unique<SocketIORemote>(&m_main);
    for (int status : {1, 2, 0})
        EXPECT_TRUE(remote->ReportPushStatus(kToken, "rtmp://127.0.0.1/live/k", 25, 1, 0, 3, status));
    remote.reset();
    Json::Value requests = m_sim.Call("GET", "/requests?path=/app/tvu/pushStatus")["requests"];
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i]["form"]["status"], Json::Value(std::to_string(std::vector<int>{1, 2, 0}[i])));
}

namespace {

// Sends one remote command through the simulator to every remote-control socket.
void Command(const CSiteSimulator& sim, const std::string& name, const char* data = "{}")
{
    Json::Value body;
    body["name"] = name;
    Json::Reader().parse(data, body["data"]);
    ASSERT_EQ(sim.Call("POST", "/inject/remote", Json::FastWriter().write(body))["delivered"].asInt(), 1) << name;
}

} // namespace

class RemoteCommands : public RemoteControl {
protected:
    void SetUp() override
    {
        RemoteControl::SetUp();
        m_remote = std::make_unique<SocketIORemote>(&m_main);
        m_remote->Connect(GetRemoteHost());
        ASSERT_TRUE(PumpUntil([&] { return LoginOks() == 1; }, 20000));
    }
    void TearDown() override
    {
        m_remote.reset();
        RemoteControl::TearDown();
    }
    // Posts a sentinel behind whatever was posted and waits for it.
    void Settle()
    {
        ::PostMessageW(m_main.GetHWND(), WM_USER + 999, 0, 0);
        ASSERT_TRUE(PumpUntil([&] {
            return !m_main.Messages().empty() && m_main.Messages().back().first == WM_USER + 999;
        }, 3000));
    }
    // Sends the commands, then a fence, and gives the messages that came after
    // the mark, payloads as text.
    std::vector<std::pair<UINT, std::string>> Run(const std::vector<std::pair<std::string, const char*>>& commands)
    {
        size_t mark = m_main.Messages().size();
        for (const auto& c : commands) Command(m_sim, c.first, c.second);
        Command(m_sim, "start broadcast");
        EXPECT_TRUE(PumpUntil([&] {
            return !m_main.Messages().empty() && m_main.Messages().back().first == WM_REMOTE_START_BROADCAST &&
                   m_main.Messages().size() > mark;
        }));
        auto all = m_main.Payloads();
        return std::vector<std::pair<UINT, std::string>>(all.begin() + mark, all.end() - 1);
    }
    std::unique_ptr<SocketIORemote> m_remote;
};

TEST_F(RemoteCommands, EachCommandBecomesItsMessageWithItsPayload)
{
    typedef std::vector<std::pair<UINT, std::string>> Seen;
    struct stCase {
        const char* name;
        const char* data;
        Seen expected;
    } cases[] = {
        {"show lefttop logo", R"({"showlogo":"true"})", {{WM_REMOTE_SHOW_LEFTTOP_LOGO, "2"}}},
        {"show lefttop logo", R"({"showlogo":"false"})", {{WM_REMOTE_HIDE_LEFTTOP_LOGO, ""}}},
        {"show lefttop logo", R"({"showlogo":"TRUE"})", {}},
        {"show lefttop logo", R"({"showlogo":true})", {}},
        {"show righttop logo", R"({"showlogo":"true"})", {{WM_REMOTE_SHOW_RIGHTTOP_LOGO, ""}}},
        {"show righttop logo", R"({"showlogo":"false"})", {{WM_REMOTE_HIDE_RIGHTTOP_LOGO, ""}}},
        {"set leftbottom logo", R"({"showlogo":"true","logourl":"http://h/l.png"})",
         {{WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, "http://h/l.png"}}},
        {"set rightbottom logo", R"({"showlogo":"false"})", {{WM_REMOTE_HIDE_RIGHTBOTTOM_LOGO, ""}}},
        {"set subtitle", R"({"showsubtitle":"true","subtitle":""})", {{WM_REMOTE_SHOW_SUBTITLE, ""}}},
        {"set subtitle", R"({"showsubtitle":"true","subtitle":"比赛开始"})", {{WM_REMOTE_SHOW_SUBTITLE, "比赛开始"}}},
        {"set subtitle", R"({"showsubtitle":"false"})", {{WM_REMOTE_HIDE_SUBTITLE, ""}}},
        {"new connect",
         R"({"token":"t2","streamurl":"rtmp://127.0.0.1/live","streamname":"k2","roomid":"10002","username":"u"})",
         {{WM_REMOTE_NEW_CONNECT, "t2|rtmp://127.0.0.1/live|k2|10002|u"}}},
        {"stop broadcast", "{}", {{WM_REMOTE_STOP_BROADCAST, ""}}},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(Run({{c.name, c.data}}), c.expected) << c.name << " " << c.data;
}

TEST_F(RemoteCommands, StreamsAreRegisteredInOrderAndTheFallbackIsTheFirst)
{
    typedef std::vector<std::pair<UINT, std::string>> Seen;
    Seen seen = Run({{"start one live stream", R"({"liveurl":"A"})"},
                     {"start one live stream", R"({"liveurl":"B"})"},
                     {"start one live stream", R"({"liveurl":"B"})"},
                     {"start one live stream", R"({"liveurl":"C"})"},
                     {"stop one live stream", R"({"liveurl":"B"})"}});
    EXPECT_EQ(seen, (Seen{{WM_REMOTE_START_STREAM, "A"}, {WM_REMOTE_START_STREAM, "B"}, {WM_REMOTE_START_STREAM, "C"},
                          {WM_REMOTE_STOP_STREAM, "B|A"}}));
    EXPECT_EQ(m_remote->GetStreams(), (std::vector<std::wstring>{L"A", L"C"}));
    // Positions are no longer contiguous; a new stream still goes last.
    seen = Run({{"start one live stream", R"({"liveurl":"D"})"},
                {"stop one live stream", R"({"liveurl":"A"})"},
                {"stop one live stream", R"({"liveurl":"C"})"},
                {"stop one live stream", R"({"liveurl":"D"})"},
                {"stop one live stream", R"({"liveurl":"X"})"}});
    EXPECT_EQ(seen, (Seen{{WM_REMOTE_START_STREAM, "D"}, {WM_REMOTE_STOP_STREAM, "A|C"},
                          {WM_REMOTE_STOP_STREAM, "C|D"}, {WM_REMOTE_STOP_STREAM, "D|0"},
                          {WM_REMOTE_STOP_STREAM, "X|0"}}));
    EXPECT_TRUE(m_remote->GetStreams().empty());
}

// A burst keeps its order: the engine and the window see the new room before the
// stream, the cut before the next stream; the cut ends the stream it forgets.
TEST_F(RemoteCommands, ABurstKeepsItsOrderAndCutOffEmptiesTheRegistry)
{
    typedef std::vector<std::pair<UINT, std::string>> Seen;
    Seen seen = Run({{"new connect", R"({"token":"t2","streamurl":"u","streamname":"n","roomid":"r","username":"x"})"},
                     {"start one live stream", R"({"liveurl":"X"})"},
                     {"switch the lens", R"({"liveurl":"X","time":"5000"})"},
                     {"cut off", "{}"},
                     {"start one live stream", R"({"liveurl":"Y"})"}});
    EXPECT_EQ(seen, (Seen{{WM_REMOTE_NEW_CONNECT, "t2|u|n|r|x"}, {WM_REMOTE_START_STREAM, "X"}, {WM_REMOTE_CUT_OFF, ""},
                          {WM_REMOTE_STOP_STREAM, "X|0"}, {WM_REMOTE_START_STREAM, "Y"}}));
    EXPECT_EQ(m_remote->GetStreams(), (std::vector<std::wstring>{L"Y"}));
    EXPECT_TRUE(m_remote->GetSchedule().empty());
}

TEST_F(RemoteCommands, TimedCommandsRunWhenTheirStreamHasPlayedLongEnough)
{
    typedef std::vector<std::pair<UINT, std::string>> Seen;
    auto tick = [&] {
        size_t mark = m_main.Messages().size();
        m_remote->ProcessSchedule();
        Settle();
        auto all = m_main.Payloads();
        Seen out(all.begin() + mark, all.end());
        out.erase(std::remove_if(out.begin(), out.end(), [](const auto& m) { return m.first == WM_USER + 999; }),
                  out.end());
        return out;
    };
    // Empty registry: everything runs at the next tick, in order.
    Run({{"switch the lens", R"({"liveurl":"A","time":"60000"})"},
         {"set score", R"({"liveurl":"A","time":"120000","showscore":"true","hostteamname":"主队",)"
                       R"("guestteamname":"客队","hostteamscore":"1","guestteamscore":"2"})"}});
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "A"}, {WM_REMOTE_SHOW_SCORE, "主队|客队|1|2"}}));
    EXPECT_TRUE(m_remote->GetSchedule().empty());

    // Registry [A, B, C]: a switch to C at 30 s waits for C's clock, then C goes first.
    Run({{"start one live stream", R"({"liveurl":"A"})"},
         {"start one live stream", R"({"liveurl":"B"})"},
         {"start one live stream", R"({"liveurl":"C"})"},
         {"switch the lens", R"({"liveurl":"C","time":"30000"})"},
         {"switch the lens", R"({"liveurl":"Z","time":"0"})"},
         {"set score", R"({"liveurl":"A","time":"0","showscore":"maybe"})"}});
    m_main.SetStreamTime(L"C", 29);
    EXPECT_EQ(tick(), Seen{});   // the score of A runs, but without effect
    EXPECT_EQ(m_remote->GetSchedule().size(), 2u);
    m_main.SetStreamTime(L"C", 30);
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "C"}}));
    EXPECT_EQ(m_remote->GetStreams(), (std::vector<std::wstring>{L"C", L"A", L"B"}));
    // Z is not registered: it waits until the registry empties.
    EXPECT_EQ(m_remote->GetSchedule().size(), 1u);

    // A switch to the first stream: shown, order unchanged. A stream time beyond
    // 24.8 days still compares right.
    Run({{"switch the lens", R"({"liveurl":"C","time":"2147483647"})"}});
    m_main.SetStreamTime(L"C", 25 * 24 * 3600);
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "C"}}));
    EXPECT_EQ(m_remote->GetStreams(), (std::vector<std::wstring>{L"C", L"A", L"B"}));

    // "stop broadcast" empties the schedule and keeps the registry.
    Run({{"switch the lens", R"({"liveurl":"A","time":"99000"})"}, {"stop broadcast", "{}"}});
    EXPECT_TRUE(m_remote->GetSchedule().empty());
    EXPECT_EQ(m_remote->GetStreams().size(), 3u);
}

// Switches of one stream at several times each run at their own time: a later
// switch does not take the place of an earlier one that still waits.
TEST_F(RemoteCommands, TimedSwitchesOfOneStreamEachRunAtTheirTime)
{
    typedef std::vector<std::pair<UINT, std::string>> Seen;
    auto tick = [this] {
        size_t mark = m_main.Payloads().size();
        m_remote->ProcessSchedule();
        Settle();
        auto all = m_main.Payloads();
        Seen switches;
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].first == WM_REMOTE_SWITCH_LENS) switches.push_back(all[i]);
        return switches;
    };
    Run({{"start one live stream", R"({"liveurl":"A"})"}, {"start one live stream", R"({"liveurl":"B"})"},
         {"switch the lens", R"({"liveurl":"A","time":"1000"})"},
         {"switch the lens", R"({"liveurl":"B","time":"2000"})"},
         {"switch the lens", R"({"liveurl":"A","time":"3000"})"}});
    ASSERT_EQ(m_remote->GetSchedule().size(), 3u) << "every switch waits";

    // A at 1 s, B at 2 s, A again at 3 s: three cuts, in the order of their times.
    m_main.SetStreamTime(L"A", 1);
    m_main.SetStreamTime(L"B", 1);
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "A"}}));
    m_main.SetStreamTime(L"B", 2);
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "B"}}));
    EXPECT_EQ(m_remote->GetStreams(), (std::vector<std::wstring>{L"B", L"A"}));
    m_main.SetStreamTime(L"A", 2);
    EXPECT_EQ(tick(), Seen{});
    m_main.SetStreamTime(L"A", 3);
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "A"}}));
    EXPECT_EQ(m_remote->GetStreams(), (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_TRUE(m_remote->GetSchedule().empty());

    // Two switches of A that are both due run in arrival order in one round.
    Run({{"switch the lens", R"({"liveurl":"A","time":"0"})"}, {"switch the lens", R"({"liveurl":"A","time":"0"})"}});
    EXPECT_EQ(tick(), (Seen{{WM_REMOTE_SWITCH_LENS, "A"}, {WM_REMOTE_SWITCH_LENS, "A"}}));
}

namespace {

// One timed command as the network thread hands it to the listener.
void Feed(SocketIORemote& remote, const char* name, const std::string& url, int time, const char* score = "true")
{
    Order(remote, name, {{"liveurl", url}, {"time", std::to_string(time)}, {"showscore", score}});
}

} // namespace

// The schedule is bounded: switches to ever new streams and scores at ever new
// moments push the oldest out; a score for a moment that already has one replaces
// it; what ran is gone after the round.
TEST(RemoteSchedule, AFloodKeepsTheNewestWithinTheBound)
{
    CTestFolders folders;
    ASSERT_TRUE(folders.Ready());
    ASSERT_TRUE(OpenProgramSkin(true));
    CRecordingMainWnd main(kToken);
    ASSERT_TRUE(main.Make());
    SocketIORemote remote(&main);
    auto start = sio::object_message::create();
    start->get_map()["liveurl"] = sio::string_message::create("A");
    sio::event startA("", "start one live stream", sio::message::list(start));
    remote.OnCommand(startA);

    for (int i = 0; i < 2000; ++i) {
        Feed(remote, "set score", "A", 100000 + i);
        Feed(remote, "switch the lens", "new" + std::to_string(i), 0);
    }
    std::vector<stRemoteCommand> schedule = remote.GetSchedule();
    ASSERT_EQ(schedule.size(), SocketIORemote::MaxWaitingCommands);
    EXPECT_EQ(schedule.back().strLiveUrl, L"new1999") << "the newest stays";
    EXPECT_EQ(schedule[schedule.size() - 2].nTime, 101999);
    EXPECT_EQ(schedule.front().nTime, 100000 + 2000 - (int)SocketIORemote::MaxWaitingCommands / 2);

    // Two scores for one moment: the later one waits, once.
    Feed(remote, "set score", "A", 5000, "true");
    Feed(remote, "set score", "A", 5000, "false");
    schedule = remote.GetSchedule();
    ASSERT_EQ(schedule.size(), SocketIORemote::MaxWaitingCommands);
    EXPECT_EQ(std::count_if(schedule.begin(), schedule.end(), [](const stRemoteCommand& c) { return c.nTime == 5000; }), 1);
    EXPECT_EQ(CSocketIO::GetMapString(schedule.back().pData, "showscore"), "false");

    // A's clock passes every score: they run and go; the switches to streams not
    // registered wait on.
    main.SetStreamTime(L"A", 1000);
    remote.ProcessSchedule();
    schedule = remote.GetSchedule();
    EXPECT_EQ(schedule.size(), SocketIORemote::MaxWaitingCommands / 2);
    EXPECT_TRUE(std::all_of(schedule.begin(), schedule.end(),
                            [](const stRemoteCommand& c) { return c.strCommand == "switch the lens"; }));
    ::PostMessageW(main.GetHWND(), WM_USER + 999, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !main.Messages().empty() && main.Messages().back().first == WM_USER + 999; }, 3000));
    std::vector<UINT> scores;
    for (const auto& m : main.Messages())
        if (m.first == WM_REMOTE_SHOW_SCORE || m.first == WM_REMOTE_HIDE_SCORE) scores.push_back(m.first);
    EXPECT_EQ(scores.size(), SocketIORemote::MaxWaitingCommands / 2);
    EXPECT_EQ(scores.back(), (UINT)WM_REMOTE_HIDE_SCORE) << "the last score to arrive shows last";
}

// Every command that carries a heap payload, to a main window that went with the
// messages queued and to one gone before they were posted: the payloads are freed
// unread (the sanitizer build's leak check fails otherwise), and the lens switch
// sends nothing to a window that is gone.
TEST(RemotePayloads, AreFreedWhenTheWindowIsGone)
{
    CTestFolders folders;
    ASSERT_TRUE(folders.Ready());
    ASSERT_TRUE(OpenProgramSkin(true));
    for (bool goneFirst : {false, true}) {
        SCOPED_TRACE(goneFirst ? "gone before the posts" : "gone with the messages queued");
        CRecordingMainWnd main(kToken);
        ASSERT_TRUE(main.Make());
        HWND window = main.GetHWND();
        SocketIORemote remote(&main);
        if (goneFirst) DestroyWindow(window);
        Order(remote, "set subtitle", {{"showsubtitle", "true"}, {"subtitle", "比赛开始"}});
        Order(remote, "set leftbottom logo", {{"showlogo", "true"}, {"logourl", "http://127.0.0.1/l.png"}});
        Order(remote, "start one live stream", {{"liveurl", "A"}});
        Order(remote, "start one live stream", {{"liveurl", "B"}});
        Order(remote, "stop one live stream", {{"liveurl", "B"}});   // A is the fallback
        Order(remote, "new connect", {{"token", "t2"}, {"streamurl", "u"}, {"streamname", "k"}, {"roomid", "r"},
                                      {"username", "x"}});
        Order(remote, "set score", {{"liveurl", "A"}, {"time", "0"}, {"showscore", "true"}, {"hostteamname", "主"},
                                    {"guestteamname", "客"}, {"hostteamscore", "1"}, {"guestteamscore", "2"}});
        // Sent, not posted: only a window already gone shows whether it is sent at all.
        if (goneFirst) Order(remote, "switch the lens", {{"liveurl", "A"}, {"time", "0"}});
        main.SetStreamTime(L"A", 1);
        remote.ProcessSchedule();   // what is timed falls due
        EXPECT_TRUE(remote.GetSchedule().empty());
        if (!goneFirst) DestroyWindow(window);
        PumpUntil([] { return false; }, 100);   // the queued messages find no window
        EXPECT_TRUE(main.Messages().empty()) << "nothing reached the window";
    }
}
