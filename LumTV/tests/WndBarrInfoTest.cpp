// The room-event window against the site simulator's room-event service: the
// login it sends, the follower count it passes on, its bounded wait on a server
// that never answers, and its close.
#include "IObsCore.h"
#include "LinkTestSupport.h"
#include "StartupTestSupport.h"
#include "WndBarrInfo.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace link_test;
using namespace startup_test;

namespace {

const char* const kToken = "a0e69ff2e3a174ce956c19f6";   // host1 of the simulator, room 10001
const UINT kSentinel = WM_USER + 999;

CWndBarrInfo* MakeRoomWindow(IMainWndLink* main, const std::string& url)
{
    auto* window = new CWndBarrInfo(L"barrage_caption.xml", L"skin", main, url);
    if (!window->Create(nullptr, L"星澜助手", 0x88040000, 0x080000A8)) {
        delete window;
        return nullptr;
    }
    return window;
}

// Closes the window as the main window does at exit and waits until it is gone.
bool CloseRoomWindow(HWND window)
{
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return PumpUntil([&] { return !::IsWindow(window); }, 5000);
}

} // namespace

class RoomEventWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        ASSERT_TRUE(OpenProgramSkin(true));
        ASSERT_TRUE(m_main.Make());
    }
    void TearDown() override { m_main.Close(); }

    // Posts a sentinel behind whatever the dispatch posted and waits for it, so the
    // messages seen afterwards are all there are.
    void Settle()
    {
        ::PostMessageW(m_main.GetHWND(), kSentinel, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return m_main.Received(kSentinel); }, 3000));
    }
    std::vector<WPARAM> Followers() const
    {
        std::vector<WPARAM> counts;
        for (const auto& m : m_main.Messages())
            if (m.first == WM_OBS_FOLLOWERS) counts.push_back(m.second);
        return counts;
    }
    size_t RoomInfoCalls()
    {
        size_t n = 0;
        for (const auto& call : m_main.Calls())
            if (call.first.rfind("UpdateRoomInfo", 0) == 0) ++n;
        return n;
    }

    CTestFolders m_folders;
    CRecordingMainWnd m_main{kToken};
};

TEST_F(RoomEventWindow, LogsInAndPassesTheRoomsFollowerCountOn)
{
    CSiteSimulator sim;
    ASSERT_TRUE(sim.Start());
    std::string url = "http://127.0.0.1:" + std::to_string(ServicePort(sim, "events"));
    CWndBarrInfo* window = MakeRoomWindow(&m_main, url);
    ASSERT_NE(window, nullptr);
    HWND hwnd = window->GetHWND();
    window->Login(std::string(kToken) + "->10001");

    // The login: token and room as strings, client type 3 as an integer.
    Json::Value login;
    ASSERT_TRUE(PumpUntil([&] {
        login = RecordedEvents(sim, "events", "login", "in");
        return login.size() == 1;
    }));
    const Json::Value& args = login[0]["args"][0];
    EXPECT_EQ(args["username"], Json::Value(kToken));
    EXPECT_EQ(args["roomid"], Json::Value("10001"));
    EXPECT_TRUE(args["clienttype"].isIntegral());
    EXPECT_EQ(args["clienttype"].asInt(), 3);

    // Room events are heard once the login was accepted: probe until one arrives.
    auto inject = [&](const Json::Value& data) {
        Json::Value event;
        event["name"] = "room info update";
        event["data"] = data;
        return sim.Call("POST", "/inject/event", Json::FastWriter().write(event))["delivered"].asInt();
    };
    Json::Value probe;
    probe["visitor_count"] = 1;
    probe["attention_count"] = 1;
    ASSERT_TRUE(PumpUntil([&] { return inject(probe) > 0 && RoomInfoCalls() > 0; }, 10000));
    Settle();

    struct stCase {
        const char* data;
        bool posted;
        WPARAM count;
        const char* call;
        const char* proves;
    } cases[] = {
        {R"({"visitor_count":12,"attention_count":120})", true, 120, "UpdateRoomInfo 12 120", "integers"},
        {R"({"visitor_count":"7","attention_count":"125"})", true, 125, "UpdateRoomInfo 7 125", "texts read alike"},
        {R"({"visitor_count":1.5,"attention_count":2.5})", false, 0, "UpdateRoomInfo  ", "floating point is no count"},
        {R"({"visitor_count":3})", false, 0, "UpdateRoomInfo 3 ", "a missing count posts nothing"},
        {R"({"visitor_count":3,"attention_count":-4})", false, 0, "UpdateRoomInfo 3 -4", "a negative count posts nothing"},
    };
    for (const stCase& c : cases) {
        size_t before = m_main.Messages().size();
        size_t calls = RoomInfoCalls();
        Json::Value data;
        Json::Reader().parse(c.data, data);
        ASSERT_EQ(inject(data), 1) << c.proves;
        ASSERT_TRUE(PumpUntil([&] { return RoomInfoCalls() > calls; }, 5000)) << c.proves;
        Settle();
        EXPECT_EQ(m_main.Calls().back().first, c.call) << c.proves;
        std::vector<std::pair<UINT, WPARAM>> seen(m_main.Messages().begin() + before, m_main.Messages().end());
        bool posted = false;
        for (const auto& m : seen)
            if (m.first == WM_OBS_FOLLOWERS) {
                posted = true;
                EXPECT_EQ(m.second, c.count) << c.proves;
            }
        EXPECT_EQ(posted, c.posted) << c.proves;
    }

    // A burst is dispatched whole and in the order of arrival.
    size_t first = Followers().size();
    for (int count : {201, 202, 203}) {
        Json::Value data;
        data["attention_count"] = count;
        ASSERT_EQ(inject(data), 1);
    }
    ASSERT_TRUE(PumpUntil([&] { return Followers().size() >= first + 3; }, 5000));
    std::vector<WPARAM> counts = Followers();
    EXPECT_EQ(std::vector<WPARAM>(counts.begin() + first, counts.end()), (std::vector<WPARAM>{201, 202, 203}));

    // The exit's WM_CLOSE ends the connection and the window.
    ASSERT_TRUE(CloseRoomWindow(hwnd));
    EXPECT_TRUE(PumpUntil([&] {
        return sim.Call("GET", "/events?service=events&type=disconnect")["events"].size() == 1;
    }));
}

TEST_F(RoomEventWindow, LoginWaitsBoundedOnASilentServerWhichIsTriedAgain)
{
    CSilentListener silent;
    ASSERT_GT(silent.Port(), 0);
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:" + std::to_string(silent.Port()));
    ASSERT_NE(window, nullptr);
    HWND hwnd = window->GetHWND();

    auto start = std::chrono::steady_clock::now();
    window->Login(std::string(kToken) + "->10001");
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 2500);   // it did wait for the connection
    EXPECT_LE(waited.count(), (long)CSocketIO::ConnectWaitMs + 1500);
    EXPECT_EQ(silent.Accepted(), 1);

    // The server drops the stalled connection: the client dials again by itself.
    silent.DropAll();
    EXPECT_TRUE(PumpUntil([&] { return silent.Accepted() >= 2; }, 15000));

    // Closing while the connection is still trying ends it without a long wait.
    ASSERT_TRUE(CloseRoomWindow(hwnd));
}
