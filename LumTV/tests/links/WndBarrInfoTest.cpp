// The room-event window against the site simulator's room-event service: the
// login it sends, the follower count it passes on, its bounded wait on a server
// that never answers, and its close.
#include "IObsCore.h"
#include "LinkTestSupport.h"
#include "StartupTestSupport.h"
#include "WndBarrInfo.h"
#include "WndMsgBoxUI.h"
#include "sio/sio_client.h"
#include "tests/UiStallMeter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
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
    // Probes still on their way arrive before a fence, which the server sends behind them.
    Json::Value fence;
    fence["visitor_count"] = 999;
    ASSERT_EQ(inject(fence), 1);
    ASSERT_TRUE(PumpUntil([&] { return m_main.Calls().back().first == "UpdateRoomInfo 999 "; }, 5000));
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
    EXPECT_LE(waited.count(), (long)CSocketIO::ConnectWaitMs + 5000) << "a silent server holds the login for good otherwise";
    EXPECT_EQ(silent.Accepted(), 1);

    // The server drops the stalled connection: the client dials again by itself.
    silent.DropAll();
    EXPECT_TRUE(PumpUntil([&] { return silent.Accepted() >= 2; }, 15000));

    // Closing while the connection is still trying ends it without a long wait.
    ASSERT_TRUE(CloseRoomWindow(hwnd));
}

namespace {

stBarrageEvent Event(const char* name, const char* v1 = "", const char* v2 = "", const char* v3 = "")
{
    return stBarrageEvent{name, v1, v2, v3, "", ""};
}

// The text of the message box the window opened, closed again; empty when none opened.
std::wstring TakeBox()
{
    if (!PumpUntil([] { return FindWindowW(L"WndBase", L"星澜提示框") != nullptr; }, 300))
        return std::wstring();
    std::wstring text = OpenMsgBoxText();
    CloseOpenMsgBox();
    PumpUntil([] { return FindWindowW(L"WndBase", L"星澜提示框") == nullptr; }, 3000);
    return text;
}

// The message boxes on screen.
int OpenBoxes()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += widget->isVisible() && widget->windowTitle() == QString::fromWCharArray(L"星澜提示框") ? 1 : 0;
    return count;
}

} // namespace

// Each room event on the UI thread: what reaches the main window and which box
// shows, live and not.
TEST_F(RoomEventWindow, DispatchActsOnEachEventAsTheRoomOrders)
{
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:1");
    ASSERT_NE(window, nullptr);
    HWND hwnd = window->GetHWND();

    struct stCase {
        stBarrageEvent event;
        bool live;
        const char* call;          // the last call on the main window, or "" for none
        const wchar_t* box;
        const char* proves;
    } cases[] = {
        {Event("stop", "1"), true, "StopLive", L"连续直播时间已到，请重新开播", "time is up"},
        {Event("stop", "1"), false, "", L"", "not live: nothing"},
        {Event("stop", "0", "1"), true, "StopLive", L"您的账号已经被管理员锁定，详情请联系客服", "locked"},
        {Event("stop", "0", "0"), true, "StopLive", L"本次直播被管理人员强行停止，详情请联系客服", "staff"},
        {Event("stop", "0", "2"), true, "", L"", "another type goes on"},
        {Event("alert message", "房管提醒"), false, "", L"房管提醒", "alerts show live or not"},
        {Event("user room logo update"), false, "UploadRoomPicLater", L"", "room picture"},
        {Event("play subtitle", "你 a"), false, "StartMarquee 你 a", L"", "marquee"},
        {Event("stop subtitle"), false, "StopMarquee", L"", "marquee end"},
        {Event("play subtitle_effect", "7--100--200--51", "30--5--12--3", "跑马灯"), false,
         "StartSubtitleEffect 跑马灯 7 100 200 51 30 5 12 3", L"", "decorated marquee"},
        {Event("play subtitle_effect", "7--100----51", "30--5--12--3", "x"), false, "", L"", "a missing value"},
        {Event("stop subtitle_effect", "7x"), false, "StopSubtitleEffect 7", L"", "leading digits"},
    };
    for (const stCase& c : cases) {
        m_main.SetLive(c.live);
        size_t before = m_main.Calls().size();
        EXPECT_TRUE(window->DispatchEvent(c.event)) << c.proves;
        std::wstring box = TakeBox();
        EXPECT_EQ(box, c.box) << c.proves;
        auto calls = m_main.Calls();
        std::string last = calls.size() > before ? calls.back().first : "";
        EXPECT_EQ(last, c.call) << c.proves;
        EXPECT_LE(calls.size(), before + 1) << c.proves;
    }
    EXPECT_FALSE(window->DispatchEvent(Event("new message")));
    ASSERT_TRUE(CloseRoomWindow(hwnd));
}

// The site's alerts in a flood: one box, showing the latest; once the host closed
// it, the next alert opens a box again.
TEST_F(RoomEventWindow, AFloodOfAlertsKeepsOneBoxWithTheLatestText)
{
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:1");
    ASSERT_NE(window, nullptr);
    HWND hwnd = window->GetHWND();
    for (int i = 0; i < 20000; ++i) window->PushEvent(Event("alert message", ("提醒" + std::to_string(i)).c_str()));
    ASSERT_TRUE(PumpUntil([] { return OpenMsgBoxText() == L"提醒19999"; }, 120000));
    EXPECT_EQ(1, OpenBoxes());

    ASSERT_EQ(L"提醒19999", TakeBox());
    EXPECT_EQ(0, OpenBoxes());
    EXPECT_TRUE(window->DispatchEvent(Event("alert message", "再提醒")));
    EXPECT_EQ(L"再提醒", TakeBox());
    ASSERT_TRUE(CloseRoomWindow(hwnd));
}

// An alert of 16 MB shows its first 511 characters, as the marquee keeps them; the
// UI thread measures no more than those (the whole alert held it 7 s).
TEST_F(RoomEventWindow, AHugeAlertIsCutAsTheMarqueeIs)
{
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:1");
    ASSERT_NE(window, nullptr);
    std::string huge = "提醒";
    // Lines of 60 characters: the box measures each line it is given.
    while (huge.size() < (16u << 20)) huge += "abcdefgh中文abcdefgh中文abcdefgh中文abcdefgh中文abcdefgh中文abcdefgh中文\n";
    std::wstring kept = Utf8ToWide(huge.substr(0, 4096)).substr(0, 511);
    // The first box of the program loads its skin and fonts: not the alert's cost.
    window->DispatchEvent(Event("alert message", "短"));
    ASSERT_EQ(TakeBox(), L"短");
    window->PushEvent(Event("alert message", huge.c_str()));
    CUiStallMeter meter;
    ASSERT_TRUE(PumpUntil([] { return OpenBoxes() == 1; }, 60000));
    qint64 longest = meter.LongestMs();
    RecordProperty("longest_ui_wait_ms", (int)longest);
    EXPECT_LT(longest, kUiHangCeilingMs) << "the UI thread waited " << longest << " ms";
    std::wstring shown = TakeBox();
    EXPECT_TRUE(shown == kept) << "shown: " << shown.size() << " characters";
    ASSERT_TRUE(CloseRoomWindow(window->GetHWND()));
}

// Replies with time left while live keep one box, updated with the latest time.
TEST_F(RoomEventWindow, PlayTimeRepliesKeepOneBoxWithTheLatestTime)
{
    while (HWND left = FindWindowW(L"WndBase", L"星澜提示框")) ::DestroyWindow(left);
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:1");
    ASSERT_NE(window, nullptr);
    m_main.SetLive(true);
    for (int remaining = 599; remaining >= 1; --remaining)
        window->PushEvent(Event("playtime", "3600", std::to_string(remaining).c_str()));
    ASSERT_TRUE(PumpUntil([] { return OpenMsgBoxText() == L"你本次直播剩余时间：1秒"; }, 60000));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(1, OpenBoxes());
    EXPECT_EQ(TakeBox(), L"你本次直播剩余时间：1秒");
    // Once the host closed it, the next reply opens a box again.
    window->DispatchEvent(Event("playtime", "3600", "300"));
    EXPECT_EQ(TakeBox(), L"你本次直播剩余时间：5分 0秒");
    ASSERT_TRUE(CloseRoomWindow(window->GetHWND()));
}

TEST_F(RoomEventWindow, PlayTimeWarnsOfTheRemainingTimeAndEndsAtZero)
{
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:1");
    ASSERT_NE(window, nullptr);
    HWND hwnd = window->GetHWND();

    struct stCase {
        const char* remaining;
        bool live;
        std::vector<std::wstring> boxes;
        bool stops;
    } cases[] = {
        {"599", true, {L"你本次直播剩余时间：9分 59秒"}, false},
        {"60", true, {L"你本次直播剩余时间：1分 0秒"}, false},
        {"59", true, {L"你本次直播剩余时间：59秒"}, false},
        {"600", true, {}, false},
        {"0", true, {L"连续直播时间已到，请重新开播", L"你本次直播剩余时间：0秒"}, true},
        {"-30", true, {L"连续直播时间已到，请重新开播", L"你本次直播剩余时间：-30秒"}, true},
        {"599", false, {}, false},
        {"abc", true, {}, false},
    };
    for (const stCase& c : cases) {
        m_main.SetLive(c.live);
        size_t before = m_main.Calls().size();
        // Both boxes are modeless: each is read and closed as it opens.
        std::vector<std::wstring> boxes;
        QTimer reader;
        reader.setInterval(5);
        QObject::connect(&reader, &QTimer::timeout, [&] {
            if (FindWindowW(L"WndBase", L"星澜提示框")) {
                boxes.push_back(OpenMsgBoxText());
                ::DestroyWindow(FindWindowW(L"WndBase", L"星澜提示框"));
            }
        });
        reader.start();
        window->DispatchEvent(Event("playtime", "3600", c.remaining));
        PumpUntil([&] { return boxes.size() >= c.boxes.size(); }, 3000);
        PumpUntil([] { return false; }, 100);
        reader.stop();
        // Both open in one go; the one found first is not the first made.
        std::sort(boxes.begin(), boxes.end());
        std::vector<std::wstring> expected = c.boxes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(boxes, expected) << c.remaining;
        bool stopped = m_main.Calls().size() > before && m_main.Calls().back().first == "StopLive";
        EXPECT_EQ(stopped, c.stops) << c.remaining;
    }
    // A reply that cannot be read is only logged.
    std::wstring log = LogText(m_folders.AppData());
    EXPECT_NE(log.find(L"Get Play Time Error, PlayTime:3600, RemainTime:abc"), std::wstring::npos);
    EXPECT_NE(log.find(L"Get Play Time Error, PlayTime:3600, RemainTime:599"), std::wstring::npos);
    ASSERT_TRUE(CloseRoomWindow(hwnd));
}

TEST_F(RoomEventWindow, RemainingTimeBoxClosesItselfAfterTenSeconds)
{
    // No box of an earlier case is left to be taken for this one.
    while (HWND left = FindWindowW(L"WndBase", L"星澜提示框")) ::DestroyWindow(left);
    PumpUntil([] { return false; }, 100);
    static DWORD clock = 1000;
    CWndMsgBoxUI::SetInputForTest([] { return clock; }, [](int) -> SHORT { return 0; });
    CWndBarrInfo* window = MakeRoomWindow(&m_main, "http://127.0.0.1:1");
    ASSERT_NE(window, nullptr);
    m_main.SetLive(true);
    window->DispatchEvent(Event("playtime", "1", "300"));
    ASSERT_TRUE(PumpUntil([] { return FindWindowW(L"WndBase", L"星澜提示框") != nullptr; }, 3000));
    PumpUntil([] { return false; }, 300);   // the box takes its start time as it is first shown
    clock += 9000;
    PumpUntil([] { return false; }, 300);
    EXPECT_NE(FindWindowW(L"WndBase", L"星澜提示框"), nullptr);
    clock += 1500;
    EXPECT_TRUE(PumpUntil([] { return FindWindowW(L"WndBase", L"星澜提示框") == nullptr; }, 3000));
    CWndMsgBoxUI::SetInputForTest(nullptr, nullptr);
    ASSERT_TRUE(CloseRoomWindow(window->GetHWND()));
}

// The remaining play time is asked for once the broadcast is live, then every
// minute, and at once again after the next start.
TEST_F(RoomEventWindow, PlayTimeIsAskedAtOnceWhenLiveThenEveryMinute)
{
    CSiteSimulator sim;
    ASSERT_TRUE(sim.Start());
    CWndBarrInfo* window =
        MakeRoomWindow(&m_main, "http://127.0.0.1:" + std::to_string(ServicePort(sim, "events")));
    ASSERT_NE(window, nullptr);
    static std::atomic<DWORD> tick{50000};
    window->SetClock([] { return tick.load(); });
    window->Login(std::string(kToken) + "->10001");
    ASSERT_TRUE(PumpUntil([&] { return RecordedEvents(sim, "events", "login success", "out").size() == 1; }, 10000));

    auto asked = [&] { return RecordedEvents(sim, "events", "get playtime", "in").size(); };
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(asked(), 0u);   // not live: never
    m_main.SetLive(true);
    ASSERT_TRUE(PumpUntil([&] { return asked() == 1; }, 3000));
    // The service's answer arrives as a room event of its own.
    ASSERT_TRUE(PumpUntil([&] { return RecordedEvents(sim, "events", "playtime", "out").size() == 1; }, 3000));
    tick += 60000;
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(asked(), 1u);   // exactly a minute is not more than one
    tick += 1;
    EXPECT_TRUE(PumpUntil([&] { return asked() == 2; }, 3000));
    m_main.SetLive(false);
    PumpUntil([] { return false; }, 100);
    m_main.SetLive(true);
    EXPECT_TRUE(PumpUntil([&] { return asked() == 3; }, 3000));
    ASSERT_TRUE(CloseRoomWindow(window->GetHWND()));
}

// A key's value as text, and the record each room event makes.
TEST(RoomEventRecords, ValuesAsTextAndTheRecordsOfEvents)
{
    auto object = sio::object_message::create();
    auto& map = object->get_map();
    map["int"] = sio::int_message::create(3600);
    map["text"] = sio::string_message::create("540");
    map["float"] = sio::double_message::create(3.5);
    map["bool"] = sio::bool_message::create(true);
    map["null"] = sio::null_message::create();
    map["array"] = sio::array_message::create();
    map["negative"] = sio::int_message::create(-30);
    map["big"] = sio::int_message::create(1LL << 40);
    struct {
        const char* key;
        const char* text;
    } cases[] = {{"int", "3600"},  {"text", "540"}, {"float", ""},         {"bool", ""},
                 {"null", ""},     {"array", ""},   {"negative", "-30"}, {"big", "1099511627776"},
                 {"absent", ""}};
    for (const auto& c : cases) EXPECT_EQ(CSocketIO::GetMapString(object, c.key), c.text) << c.key;
    EXPECT_EQ(CSocketIO::GetMapString(sio::string_message::create("x"), "int"), "") << "no object";

    auto effect = sio::object_message::create();
    effect->get_map()["id"] = sio::int_message::create(1);
    effect->get_map()["px"] = sio::int_message::create(2);
    effect->get_map()["decorationId"] = sio::string_message::create("5");
    effect->get_map()["msg"] = sio::string_message::create("%E4%BD%A0+a");
    stBarrageEvent record;
    ASSERT_TRUE(CSocketIO::MakeEvent("play subtitle_effect", effect, record));
    EXPECT_EQ(record.strValue1, "1--2----5") << "a missing value leaves its part empty";
    EXPECT_EQ(record.strValue2, "------");
    EXPECT_EQ(record.strValue3, "你 a");
    ASSERT_TRUE(CSocketIO::MakeEvent("play subtitle", effect, record));
    EXPECT_EQ(record.strValue1, "你 a");
    ASSERT_TRUE(CSocketIO::MakeEvent("alert message", effect, record));
    EXPECT_EQ(record.strValue1, "%E4%BD%A0+a") << "alerts come as received";
    ASSERT_TRUE(CSocketIO::MakeEvent("stop subtitle", effect, record));
    EXPECT_EQ(record.strName, "stop subtitle");
    EXPECT_EQ(record.strValue1 + record.strValue2 + record.strValue3, "");
    EXPECT_FALSE(CSocketIO::MakeEvent("new message", effect, record));
}

// Room events are heard only after the login was taken; a refused login hears
// none; a dropped connection logs in again by itself.
TEST_F(RoomEventWindow, EventsFollowOnlyAnAcceptedLoginAgainAfterAKick)
{
    CSiteSimulator sim;
    ASSERT_TRUE(sim.Start());
    std::string url = "http://127.0.0.1:" + std::to_string(ServicePort(sim, "events"));
    auto inject = [&](int count) {
        Json::Value event;
        event["name"] = "room info update";
        event["all"] = true;
        event["data"]["attention_count"] = count;
        return sim.Call("POST", "/inject/event", Json::FastWriter().write(event))["delivered"].asInt();
    };

    CRecordingMainWnd stranger("not-a-fixture-token");
    ASSERT_TRUE(stranger.Make());
    CWndBarrInfo* refused = MakeRoomWindow(&stranger, url);
    ASSERT_NE(refused, nullptr);
    refused->Login("not-a-fixture-token->10001");
    ASSERT_TRUE(PumpUntil([&] { return RecordedEvents(sim, "events", "sendToMe", "out").size() == 1; }));
    ASSERT_EQ(inject(1), 1) << "the socket is there";
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(stranger.Calls().empty()) << "no record without an accepted login";
    ASSERT_TRUE(CloseRoomWindow(refused->GetHWND()));
    stranger.Close();

    CWndBarrInfo* window = MakeRoomWindow(&m_main, url);
    ASSERT_NE(window, nullptr);
    window->Login(std::string(kToken) + "->10001");
    ASSERT_TRUE(PumpUntil([&] { return inject(2) == 1 && RoomInfoCalls() > 0; }, 10000));
    ASSERT_EQ(sim.Call("POST", "/kick", R"({"service":"events"})")["kicked"].asInt(), 1);
    EXPECT_TRUE(PumpUntil([&] { return RecordedEvents(sim, "events", "login", "in").size() == 3; }, 20000));
    size_t before = RoomInfoCalls();
    EXPECT_TRUE(PumpUntil([&] { return inject(3) == 1 && RoomInfoCalls() > before; }, 10000));
    ASSERT_TRUE(CloseRoomWindow(window->GetHWND()));
}
