// Going live and stopping from the main window, against the recording fake engine
// and the site simulator: the requests in their order and with their content, the
// room picture, the refusals, the push-address failures, the stop, the clocks, the
// push status, the disk check and the darkness test.
#include "FakeObsCore.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MainWndMessages.h"
#include "MsgBoxAnswerer.h"
#include "SiteSimulator.h"
#include "SiteUrl.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "UploadLog.h"
#include "WndBarrInfo.h"
#include "WndSetting.h"

#include "FileHelpers.h"
#include "tests/UiStallMeter.h"
#include "win32/Kernel.h"
#include "win32/Profile.h"
#include "win32/Session.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QString>

#include <thread>

using namespace startup_test;
using namespace DuiLib;

namespace {

struct stAccount {
    const char* token;
    const wchar_t* room;
    const char* streamKey;
};
const stAccount kHost = {"a0e69ff2e3a174ce956c19f6", L"10001", "room10001_f104916a"};
const stAccount kOfficial = {"4f0712dbc7f7dedd08fc7fa1", L"10002", "room10002_5830c79e"};
const stAccount kViewer = {"ba43e0b85727fc80086c0983", L"10003", "room10003_f22f44e2"};

// The four quadrants of the engine's picture, as a host would tell them apart.
const QColor kQuadrants[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 210), QColor(230, 220, 40)};

std::vector<uint8_t> QuadrantFrame(int width, int height)
{
    std::vector<uint8_t> bgra((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QColor& c = kQuadrants[(y >= height / 2) * 2 + (x >= width / 2)];
            uint8_t* p = &bgra[((size_t)y * width + x) * 4];
            p[0] = (uint8_t)c.blue(), p[1] = (uint8_t)c.green(), p[2] = (uint8_t)c.red(), p[3] = 255;
        }
    return bgra;
}

bool IsNear(QRgb pixel, const QColor& colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40;
}

std::string Narrow(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

class MainWndLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin());
        m_engine.SetPublishNotice(OBS_ONLINE_SUCCESS);
        m_engine.SetFrame(1280, 720, QuadrantFrame(1280, 720));
        m_pushUrl = m_sim.Call("GET", "/state")["pushUrl"].asString();
    }
    void TearDown() override
    {
        main_wnd_test::EndMainWnd(m_pWnd);
        CWndMsgBoxUI::SetInputForTest(nullptr, nullptr);
    }
    bool Open(const stAccount& account, bool official = false, bool hoster = true, bool offline = false,
              bool remote = false)
    {
        startup_test::SkipStartQuestions(m_folders.Talvern(), account.room);
        m_account = account;
        m_pWnd = new CLumTVWnd(remote, [this]() -> IObsCore* { return &m_engine; });
        if (!m_pWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) return false;
        m_pWnd->SetPushStream(Utf8ToWide(m_pushUrl), L"");
        m_pWnd->SetToken(account.token);
        m_pWnd->SetUserName(L"主播 A&B");
        m_pWnd->SetRoomNum(account.room);
        m_pWnd->SetOfflineLogin(offline);
        m_pWnd->SetOfficialAccount(official);
        m_pWnd->SetIsHoster(hoster);
        ShowWindow(m_pWnd->GetHWND(), SW_SHOW);
        return PumpUntil([this] { return m_pWnd->IsInitialised(); }, 15000);
    }
    template <class T>
    T* Find(const wchar_t* name) { return static_cast<T*>(m_pWnd->GetMainPaintManager()->FindControl(name)); }
    void Click(const wchar_t* name) { m_pWnd->GetMainPaintManager()->SendNotify(Find<CControlUI>(name), L"click"); }
    // The click on the start option, the room title dialog confirmed unchanged as soon as it opens.
    void ClickStart()
    {
        CDialogCloser title(L"星澜房间标题", nullptr, L"ID_Lum_Button_OK_UI");
        Click(L"OptionUI5");
    }
    Json::Value Requests(const std::string& path, bool prefix = false)
    {
        return m_sim.Call("GET", std::string("/requests?") + (prefix ? "prefix=" : "path=") + path)["requests"];
    }
    int Count(const std::string& path, bool prefix = false) { return (int)Requests(path, prefix).size(); }
    std::string Notify(const char* act) { return std::string("/app/room/notify/act/") + act + "/token/"; }
    std::vector<std::string> FlowCommands()
    {
        std::vector<std::string> commands;
        for (const Json::Value& request : Requests("/vesk/add-anchor-flow")) commands.push_back(request["form"]["command"].asString());
        return commands;
    }
    bool WaitIdle()
    {
        return PumpUntil([this] { return !m_pWnd->IsLive() && Find<CControlUI>(L"OptionUI5")->IsVisible() &&
                                         Find<CControlUI>(L"OptionUI5")->IsEnabled(); });
    }
    // The settings window as its opener makes it, without its modal loop.
    CPaintManagerUI* OpenSettings(HWND* window)
    {
        auto* dialog = new CWndSetting(L"WndSetting.xml", L"skin", m_pWnd);
        if (!dialog->CreateWnd(m_pWnd->GetHWND(), L"星澜设置", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW))
            return nullptr;
        *window = dialog->GetHWND();
        dialog->ShowWindow(true, true);
        CPaintManagerUI* manager = dialog->GetPaintManager();
        return PumpUntil([&] { return manager->IsWindowInitSent(); }) ? manager : nullptr;
    }
    // Another frame rate and OK: the settings' restart of the engine.
    bool RestartBySettings(HWND* window)
    {
        CPaintManagerUI* manager = OpenSettings(window);
        if (!manager) return false;
        auto* rate = static_cast<CComboUI*>(manager->FindControl(L"ID_Lum_Combo_Setting_Video_FrameNumber_NumberUI"));
        rate->SelectItem(rate->GetCurSel() == 4 ? 3 : 4);
        manager->SendNotify(manager->FindControl(L"ID_Lum_Button_OK_UI"), L"click");
        return true;
    }
    // A settled pause for requests that must not come.
    void Settle(int ms = 500) { PumpUntil([] { return false; }, ms); }
    std::wstring Log() { return LogText(m_folders.AppData()); }

    CTestFolders m_folders;
    CSiteSimulator m_sim;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    stAccount m_account = kHost;
    std::string m_pushUrl;
};

} // namespace

TEST_F(MainWndLive, GoesLiveReportsInOrderAndStops)
{
    ASSERT_TRUE(Open(kHost));
    std::string t = kHost.token;
    int publishedWhileTitleOpen = -1;
    {
        CDialogCloser title(L"星澜房间标题", [&] {
            publishedWhileTitleOpen = m_engine.CountCalls("StartPublish") + Count(Notify("startbroadcast"), true);
        }, L"ID_Lum_Button_OK_UI");
        Click(L"OptionUI5");
        EXPECT_EQ(title.opened, 1);
    }
    EXPECT_EQ(publishedWhileTitleOpen, 0) << "nothing is published until the room title dialog closes";
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && Count("/anchor-sign-log") == 1 && FlowCommands().size() == 1 &&
                                       Count("/app/room/updatelivestatus") == 1; }));

    Json::Value push = Requests("/stream/get-push-stream");
    ASSERT_EQ(push.size(), 1u);
    EXPECT_EQ(push[0]["body"].asString(), "roomNum=10001&token=" + t + "&live=1");
    EXPECT_EQ(m_engine.GetStreamUrl(), Utf8ToWide(m_pushUrl));
    EXPECT_EQ(m_engine.GetStreamName(), Utf8ToWide(kHost.streamKey));
    Json::Value start = Requests(Notify("startbroadcast"), true);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0]["path"].asString(), Notify("startbroadcast") + t);
    EXPECT_EQ(start[0]["method"].asString(), "GET");

    // The room picture: 640 x 360, each quadrant's colour in its place.
    Json::Value upload = Requests(Notify("upimg"), true);
    ASSERT_EQ(upload.size(), 1u);
    QImage picture = QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(upload[0]["bodyBase64"].asString())), "JPG");
    ASSERT_EQ(picture.size(), QSize(640, 360));
    const QPoint centres[4] = {{160, 90}, {480, 90}, {160, 270}, {480, 270}};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(IsNear(picture.pixel(centres[q]), kQuadrants[q])) << "quadrant " << q << ": no skew, no swap";

    // The sign log after the picture: its fields in order, each value decoded.
    Json::Value sign = Requests("/anchor-sign-log")[0];
    EXPECT_GT(sign["seq"].asInt(), upload[0]["seq"].asInt());
    std::vector<std::string> fields;
    SplitString(sign["body"].asString(), "&", fields);
    std::vector<std::string> names;
    for (const std::string& field : fields) names.push_back(field.substr(0, field.find('=')));
    EXPECT_EQ(names, (std::vector<std::string>{"anchorIp", "anchorPlug", "anchorPlugName", "anchorPull", "anchorUser",
                                               "anchorRoom"}));
    const Json::Value& form = sign["form"];
    EXPECT_EQ(form["anchorIp"].asString(), m_sim.Get("/ajax/ajax/ip") + "__" + CLumTVWnd::GetLocalIpAddress());
    EXPECT_EQ(form["anchorPlug"].asString(), m_pushUrl) << "the chosen address, without a lookup";
    EXPECT_EQ(form["anchorPlugName"].asString(), kHost.streamKey);
    EXPECT_EQ(form["anchorPull"].asString(), "");
    EXPECT_EQ(form["anchorUser"].asString(), "主播 A&B");
    EXPECT_EQ(form["anchorRoom"].asString(), "10001");

    Json::Value flow = Requests("/vesk/add-anchor-flow")[0];
    EXPECT_EQ(flow["body"].asString(), "token=" + t + "&flow=&command=1");
    Json::Value status = Requests("/app/room/updatelivestatus")[0];
    EXPECT_EQ(status["body"].asString(), "token=" + t + "&live_status=0") << "no live logo shown";
    EXPECT_GT(flow["seq"].asInt(), start[0]["seq"].asInt());
    EXPECT_GT(status["seq"].asInt(), start[0]["seq"].asInt());
    EXPECT_TRUE(Find<CControlUI>(L"OptionUI6")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER")->IsVisible());
    EXPECT_EQ(Count("/app/room/notify/act/startbroadcast/", true), 1);

    // Stop with the stop option and its question.
    {
        CBoxAnswerer ok;
        Click(L"OptionUI6");
        EXPECT_EQ(ok.texts, (std::vector<std::wstring>{L"您是否要停止直播？"}));
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Count(Notify("stopbroadcast") + t), 1);
    EXPECT_EQ(FlowCommands(), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Find<CControlUI>(L"TextUI1")->GetText(), L"00:00:00");
    EXPECT_FALSE(m_engine.IsPublishing());

    // Neither the token nor the stream key reaches a local or a remote log line.
    PumpUntil([&] { return Count("/app/room/liveveskaddlog") > 0; }, 3000);
    std::wstring log = Log();
    EXPECT_EQ(log.find(Utf8ToWide(t)), std::wstring::npos);
    EXPECT_EQ(log.find(Utf8ToWide(kHost.streamKey)), std::wstring::npos);
    for (const Json::Value& line : Requests("/app/room/liveveskaddlog")) {
        std::string content = UrlDecode(line["form"]["logContent"].asString());
        EXPECT_EQ(content.find(t), std::string::npos) << content;
        EXPECT_EQ(content.find(kHost.streamKey), std::string::npos) << content;
    }
}

TEST_F(MainWndLive, RefusedStartsTellWhyAndStop)
{
    struct {
        const char* ret;
        const wchar_t* text;
    } refusals[] = {
        {"-3", L"账号被锁定，请联系客服解锁后再直播!"},
        {"-4", L"账号没有实名认证，请联系客服实名认证后再直播!"},
        {"-5", L"您需要和星澜TV签约后再直播!"},
        {"-6", L"账号的“赛事类型”为空，不能开播请重试!"},
        {"0", L"开播失败，请重新开播！如果连续多次这样，请联系客服！"},
    };
    ASSERT_TRUE(Open(kHost));
    for (const auto& refusal : refusals) {
        ASSERT_TRUE(m_sim.Reset());
        m_sim.Call("POST", "/config", std::string("{\"startRet\":{\"host1\":\"") + refusal.ret + "\"}}");
        CBoxAnswerer boxes;
        ClickStart();
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); })) << refusal.ret;
        EXPECT_EQ(boxes.texts[0], refusal.text);
        ASSERT_TRUE(WaitIdle()) << refusal.ret;
        ASSERT_TRUE(PumpUntil([&] { return FlowCommands().size() == 1; })) << refusal.ret;
        Settle(300);
        EXPECT_EQ(Count(Notify("stopbroadcast"), true), 1) << refusal.ret;
        EXPECT_EQ(FlowCommands(), std::vector<std::string>{"3"}) << refusal.ret;
        for (const char* none : {"/anchor-sign-log", "/app/room/updatelivestatus"}) EXPECT_EQ(Count(none), 0) << none;
        EXPECT_EQ(Count(Notify("upimg"), true), 0);
    }
}

TEST_F(MainWndLive, AnOfficialAccountMayStartAgainOrStop)
{
    ASSERT_TRUE(Open(kOfficial, true));
    m_sim.Call("POST", "/config", "{\"startRet\":{\"official1\":\"0\"}}");
    {
        // Yes: the site accepts the second start.
        CBoxAnswerer yes([&](const std::wstring& text) {
            m_sim.Call("POST", "/config", "{\"startRet\":{\"official1\":\"1\"}}");
            return 0;
        });
        ClickStart();
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && Count("/anchor-sign-log") == 1; }));
        EXPECT_EQ(yes.texts, std::vector<std::wstring>{L" 开播失败，是否重新开播? (10秒后会 自动开播)"});
        EXPECT_EQ(Count(Notify("startbroadcast"), true), 2);
    }
    {
        CBoxAnswerer ok;
        Click(L"OptionUI6");
        ASSERT_TRUE(WaitIdle());
    }
    ASSERT_TRUE(m_sim.Reset());
    m_sim.Call("POST", "/config", "{\"startRet\":{\"official1\":\"0\"}}");
    CBoxAnswerer no([](const std::wstring&) { return 1; });
    ClickStart();
    ASSERT_TRUE(PumpUntil([&] { return FlowCommands().size() == 1; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Count(Notify("startbroadcast"), true), 1) << "No: no second start";
    EXPECT_EQ(Count(Notify("stopbroadcast"), true), 1);
    EXPECT_EQ(FlowCommands(), std::vector<std::string>{"3"});
}

TEST_F(MainWndLive, NoPushAddressNoPublishingAndAnUncertifiedHostAsksNothing)
{
    ASSERT_TRUE(Open(kHost));
    struct {
        const char* script;
        const char* why;
    } failures[] = {
        {R"({"path":"/stream/get-push-stream","drop":true})", "dropped"},
        {R"({"path":"/stream/get-push-stream","status":200,"body":"<html>busy</html>"})", "not JSON"},
        {R"({"path":"/stream/get-push-stream","status":403,"body":{"status":"403","data":"no"}})", "status 403"},
        {R"({"path":"/stream/get-push-stream","status":200,"body":{"status":"200"}})", "200 without data"},
    };
    for (const auto& failure : failures) {
        Json::Value script;
        ASSERT_TRUE(Json::Reader().parse(failure.script, script));
        ASSERT_TRUE(m_sim.Script(script));
        CBoxAnswerer boxes;
        Click(L"OptionUI5");
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"获取推流地址出错，请重试！"}) << failure.why;
        EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 1) << failure.why << ": only the one of the start-up";
        EXPECT_TRUE(Find<CControlUI>(L"OptionUI5")->IsEnabled());
    }
    Settle(300);
    EXPECT_EQ(m_engine.CountCalls("StartPublish"), 0);
    EXPECT_EQ(Count(Notify("startbroadcast"), true), 0);
    // The failures are logged, the address of the start-up kept.
    EXPECT_NE(Log().find(L"CLumTVWnd::StratLiveGetStream : status:403"), std::wstring::npos);
    EXPECT_EQ(m_pWnd->GetPushUrl(), Utf8ToWide(m_pushUrl));

    TearDown();
    m_pWnd = nullptr;
    ASSERT_TRUE(m_sim.Reset());
    ASSERT_TRUE(Open(kViewer, false, false));
    CBoxAnswerer boxes;
    Click(L"OptionUI5");
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"您的账户还未进行直播认证，请先登陆官网申请认证！"});
    EXPECT_EQ(Count("/stream/get-push-stream"), 0);
}

TEST_F(MainWndLive, RefusedPushAndAStopWhileTheSiteDropsIt)
{
    ASSERT_TRUE(Open(kHost));
    // The server refuses the push before it comes up.
    m_engine.SetPublishNotice(WM_OBS_DISCONNECTED);
    {
        CBoxAnswerer boxes;
        ClickStart();
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }));
        EXPECT_EQ(boxes.texts[0], L"请再次尝试手动开播，或者联系客服人员");
        ASSERT_TRUE(WaitIdle());
    }
    EXPECT_EQ(Count(Notify("startbroadcast"), true), 0);
    ASSERT_TRUE(PumpUntil([&] { return FlowCommands().size() == 1; })) << "the end sequence ran all the same";
    ASSERT_TRUE(m_sim.Reset());

    // Live, then a stop while the site drops both stop notifications.
    m_engine.SetPublishNotice(OBS_ONLINE_SUCCESS);
    ClickStart();
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && Count("/anchor-sign-log") == 1; }));
    Json::Value dropTwice;
    dropTwice["path"] = "/app/room/notify/act/stopbroadcast/";
    dropTwice["prefix"] = true;
    dropTwice["drop"] = true;
    dropTwice["times"] = 2;
    ASSERT_TRUE(m_sim.Script(dropTwice));
    PostMessageW(m_pWnd->GetHWND(), WM_STOP_PUBLISH, 0, 0);
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(PumpUntil([&] { return FlowCommands().size() == 2; }));
    Settle(300);
    Json::Value stops = Requests(Notify("stopbroadcast"), true);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[1]["status"].asString(), "dropped");
    EXPECT_EQ(FlowCommands(), (std::vector<std::string>{"1", "3"}));
    EXPECT_NE(Log().find(L"StopLiveNotify second failed"), std::wstring::npos);
}

// A stop whose notice the site answers late, and a start asked meanwhile (the remote
// side's start, or the WM_START_PUBLISH a reconnect or the official account's retry
// posts): the end of the stop comes after the start went live, and the window must
// still show what the engine does. A later stop of its own ends the window as usual.
TEST_F(MainWndLive, TheEndOfAStopLeavesAStartAskedAfterItShown)
{
    enum eAsk { kStop, kRemoteStart, kStart };
    struct stCase {
        const char* why;
        std::vector<eAsk> asks;
        bool liveAfter;
    } cases[] = {
        {"a stop alone ends the window", {kStop}, false},
        {"the remote side's start while the stop's notice is unanswered", {kStop, kRemoteStart}, true},
        {"a reconnect's or a retry's start while the stop's notice is unanswered", {kStop, kStart}, true},
        {"a second stop after that start: its end ends the window", {kStop, kRemoteStart, kStop}, false},
    };
    ASSERT_TRUE(Open(kHost));
    HWND main = m_pWnd->GetHWND();
    const wchar_t* const kWait = L"ID_GIF_OBS_ONLINE_WAIT_CONTAINER";
    auto panel = [] { return FindWindowW(L"WndObsOnLineInfo", nullptr) != nullptr; };
    auto endsHandled = [&] {
        std::wstring log = Log();
        int count = 0;
        for (size_t at = log.find(L"WM_OBS_ONLINE_END"); at != std::wstring::npos; at = log.find(L"WM_OBS_ONLINE_END", at + 1))
            ++count;
        return count;
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(m_sim.Reset());   // no hold left for this stop
        if (m_pWnd->IsLive()) {
            CBoxAnswerer ok;
            Click(L"OptionUI6");
            ASSERT_TRUE(WaitIdle());
            ASSERT_TRUE(PumpUntil([&] { return !panel() && FlowCommands().size() == 1; }));
        }
        ASSERT_TRUE(m_sim.Reset());
        ClickStart();
        // Live, and the start's own work with the site done.
        ASSERT_TRUE(PumpUntil([&] {
            return m_pWnd->IsLive() && panel() && Find<CControlUI>(L"OptionUI6")->IsVisible() &&
                   Count("/anchor-sign-log") == 1;
        }));
        Json::Value held;
        held["path"] = "/app/room/notify/act/stopbroadcast/";
        held["prefix"] = true;
        held["hold"] = true;
        held["times"] = 2;
        ASSERT_TRUE(m_sim.Script(held));
        int ends = endsHandled(), stops = 0, starts = Count(Notify("startbroadcast"), true);
        for (eAsk ask : c.asks) {
            if (ask == kStop) {
                {
                    CBoxAnswerer ok;   // "您是否要停止直播？"
                    Click(L"OptionUI6");
                }
                ++stops;
                // The engine stopped and the site holds the stop's notice.
                ASSERT_TRUE(PumpUntil([&] { return Count(Notify("stopbroadcast"), true) == stops; }));
                EXPECT_FALSE(m_engine.IsPublishing());
                continue;
            }
            PostMessageW(main, ask == kRemoteStart ? WM_REMOTE_START_BROADCAST : WM_START_PUBLISH, 0, 0);
            ASSERT_TRUE(PumpUntil([&] {
                return m_pWnd->IsLive() && Count(Notify("startbroadcast"), true) == starts + 1 &&
                       Find<CControlUI>(L"OptionUI6")->IsEnabled() && !Find<CControlUI>(kWait)->IsVisible();
            }));
        }
        ASSERT_EQ(m_sim.Release("/app/room/notify/act/stopbroadcast/"), stops);
        ASSERT_TRUE(PumpUntil([&] { return endsHandled() == ends + stops; })) << "every stop's end reached the window";
        ASSERT_TRUE(m_pWnd->WaitEngineCalls(0));
        EXPECT_EQ(m_engine.IsPublishing(), c.liveAfter);
        EXPECT_EQ(m_pWnd->IsLive(), c.liveAfter) << "the window's state is the engine's";
        EXPECT_EQ(Find<CControlUI>(L"OptionUI6")->IsVisible(), c.liveAfter) << "结束直播";
        EXPECT_EQ(Find<CControlUI>(L"OptionUI5")->IsVisible(), !c.liveAfter) << "开始直播";
        EXPECT_FALSE(Find<CControlUI>(kWait)->IsVisible());
        // The panel closes on a message of its own, posted by the end.
        EXPECT_TRUE(PumpUntil([&] { return panel() == c.liveAfter; })) << "the online-info window";
        if (c.liveAfter) {
            // The live clock still ticks: it shows the engine's time at its next second.
            m_engine.SetStreamTime(3723000);
            EXPECT_TRUE(PumpUntil([&] { return Find<CControlUI>(L"TextUI1")->GetText() == L"01:02:03"; }, 15000))
                << "the live clock is dead";
            m_engine.SetStreamTime(0);
        } else {
            EXPECT_EQ(Find<CControlUI>(L"TextUI1")->GetText(), L"00:00:00");
        }
    }
}

TEST_F(MainWndLive, OfflineSendsOnlyTheSignLogAndAStreamNameKeepsItsSecondAmpersand)
{
    ASSERT_TRUE(Open(kHost, false, true, true));
    m_pWnd->SetPushStream(Utf8ToWide(m_pushUrl), L"a&b&c");
    Click(L"OptionUI5");
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && Count("/anchor-sign-log") == 1; }));
    Settle(300);
    EXPECT_EQ(Requests("/anchor-sign-log")[0]["form"]["anchorPlugName"].asString(), "a@b&c");
    EXPECT_EQ(Count("/stream/get-push-stream"), 0);
    EXPECT_EQ(Count("/app/room/notify/act/", true), 0) << "no notification, no picture";
    EXPECT_EQ(Count("/app/room/updatelivestatus"), 0);
}

// With UseBestIP on and the push address on the ingest list, only going live asks the
// scheduler (the start thread, for the sign log); stopping, the stop notification and
// the room picture ask it nothing, so a scheduler that never answers cannot freeze them.
TEST_F(MainWndLive, OnlyTheStartThreadAsksTheSchedulerForTheSignLog)
{
    std::string ini = m_folders.Root() + "/site.ini";
    std::string ingest = m_pushUrl.substr(m_pushUrl.find("//") + 2);
    ASSERT_TRUE(WriteFile(ini, ReadFile(ini) + "[Ingest]\npush=" + ingest + "\n"));
    ReloadSiteConfig();
    ASSERT_TRUE(Open(kHost));
    ASSERT_TRUE(m_pWnd->IsUsingBestIp());
    ClickStart();
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && Count("/anchor-sign-log") == 1; }));
    EXPECT_EQ(Requests("/anchor-sign-log")[0]["form"]["anchorPlug"].asString(), "rtmp://127.0.0.1/" + ingest)
        << "the scheduler's suggestion, asked on the start thread";

    int asked = Count("/varnelpush");
    EXPECT_TRUE(m_pWnd->UploadRoomPic());
    m_pWnd->StopLiveNotify();
    {
        CBoxAnswerer ok;   // "您是否要停止直播？"
        Click(L"OptionUI6");
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Count("/varnelpush"), asked) << "no scheduler request at stop, notification or picture upload";
}

TEST_F(MainWndLive, DiskCheckBeforeRecordingWhileLive)
{
    EXPECT_FALSE(CLumTVWnd::IsEnoughRecordSpace(5368709120ULL)) << "exactly 5 GiB is not enough";
    EXPECT_TRUE(CLumTVWnd::IsEnoughRecordSpace(5368709121ULL));

    ASSERT_TRUE(Open(kHost, false, true, true));
    m_engine.SetRecordFolderFails(true);
    EXPECT_FALSE(m_pWnd->HasEnoughDiskSpace());
    {
        // Ticking "同步录制" without room on the disk: told, unticked, and off in the engine.
        CBoxAnswerer box;
        Find<COptionUI>(L"OptionUI9")->Selected(true);
        EXPECT_TRUE(PumpUntil([&] { return box.texts.size() >= 2; }));
        EXPECT_EQ(box.texts, (std::vector<std::wstring>{L"磁盘空间不足5G,请设置录像磁盘路径！", L"您已经停止录制视频！"}));
    }
    EXPECT_FALSE(Find<COptionUI>(L"OptionUI9")->IsSelected());
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0); })) << "the engine's call made off this thread";
    EXPECT_FALSE(m_engine.GetRecordWhileLive());

    m_engine.SetRecordWhileLive(true);
    Find<COptionUI>(L"OptionUI9")->Selected(true, false);
    const wchar_t* prompt = L"磁盘空间不足5G,请设置录像磁盘路径。取消继续直播但不录像！";
    {
        CBoxAnswerer ok;   // OK: the host sets another folder; the attempt ends
        Click(L"OptionUI5");
        EXPECT_EQ(ok.texts, std::vector<std::wstring>{prompt});
        ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("StopPublish") == 1; }));
    }
    EXPECT_EQ(m_engine.CountCalls("StartPublish"), 0);
    EXPECT_TRUE(m_engine.GetRecordWhileLive());
    {
        CBoxAnswerer cancel([](const std::wstring&) { return 1; });   // Cancel: live without recording
        Click(L"OptionUI5");
        EXPECT_EQ(cancel.texts, std::vector<std::wstring>{prompt});
    }
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive(); }));
    EXPECT_FALSE(m_engine.GetRecordWhileLive());
    EXPECT_FALSE(Find<COptionUI>(L"OptionUI9")->IsSelected());
}

// Switching a broadcast to replay pushes stops and starts the engine's publishing on
// the new address; the stop waits for a recording that still ends: the window goes on
// answering while it is held, and the calls reach the engine in order.
TEST_F(MainWndLive, APushModeSwitchHeldInTheEngineLeavesTheWindowAnswering)
{
    ASSERT_TRUE(Open(kHost));
    ClickStart();
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && m_pWnd->WaitEngineCalls(0); }));
    m_engine.ClearCalls();
    CBoxAnswerer yes;   // "正在直播中，是否转化为录播状态!"
    {
        CFakeEngineHold hold(m_engine, "StopPublish");
        Click(L"ID_OPT_MAIN_PLAY_VIDEO");
        EXPECT_TRUE(PumpUntil([&] { return m_engine.CallsHeld("StopPublish") == 1; }))
            << "the window's thread waited for the engine's stop";
        EXPECT_TRUE(Find<CControlUI>(L"ID_OPT_MAIN_END_PLAY_VIDEO")->IsVisible()) << "the host sees the switch at once";
    }
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0); }));
    std::vector<std::string> calls;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "SetStreamUrl" || call.op == "SaveSettings" || call.op.find("Publish") != std::string::npos)
            calls.push_back(call.op);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetStreamUrl", "SaveSettings", "StopPublish", "StartPublish"}));
    EXPECT_FALSE(m_engine.LastCall("SetStreamUrl").args.at(0).empty());
    EXPECT_EQ(yes.texts.size(), 1u);
    EXPECT_TRUE(m_pWnd->IsLive());
    EXPECT_TRUE(m_pWnd->IsReplayMode());
}

// What the host and the site ask of the broadcast reaches the engine in the order
// asked, also while a call before it waits in the engine (the un-tick of 同步录制 held
// as the engine holds it while a recording ends): the engine ends in the last ask, the
// window says so, and no ask waits on the window's thread for the held call.
TEST_F(MainWndLive, TheEngineEndsInTheHostsLastAskWhileACallBeforeItIsHeld)
{
    enum eAsk { kStart, kStop, kSwitch, kRestart, kSiteStop, kRemoteStop, kRemoteStart, kSpeedTest, kStill, kCutOff };
    struct stCase {
        const char* why;
        bool liveBefore;
        std::vector<eAsk> asks;
        bool liveAfter;
    } cases[] = {
        {"a stop after a start", false, {kStart, kStop}, false},
        {"the remote side's cut-off after a start", false, {kStart, kCutOff}, false},
        {"a stop after the push switch", true, {kSwitch, kStop}, false},
        {"a stop after the settings' restart", true, {kRestart, kStop}, false},
        {"a restart behind a start restarts the broadcast", false, {kStart, kRestart}, true},
        {"the remote side's cut-off, then the settings' restart", true, {kCutOff, kRestart}, false},
        {"the site's stop, then its remote start", true, {kSiteStop, kRemoteStart}, true},
        {"the remote stop, then the remote start", true, {kRemoteStop, kRemoteStart}, true},
        {"the speed test's stop: the test opens once the stop reached the engine", true, {kSpeedTest}, false},
        {"the position editor's still of the output", true, {kStill}, true},
    };
    ASSERT_TRUE(Open(kHost));
    auto stop = [&] {
        CBoxAnswerer ok;
        Click(L"OptionUI6");
    };
    HWND settings = nullptr;
    auto openSettings = [&]() -> CPaintManagerUI* { return OpenSettings(&settings); };
    std::wstring still = Utf8ToWide(m_folders.Root()) + L"/still/bk.jpg";
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.liveBefore && !m_pWnd->IsLive()) {
            ClickStart();
            ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive(); }));
        } else if (!c.liveBefore && m_pWnd->IsLive()) {
            stop();
            ASSERT_TRUE(WaitIdle());
        }
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0) && m_engine.IsPublishing() == c.liveBefore; }));
        m_engine.SetRecordWhileLive(true);
        Find<COptionUI>(L"OptionUI9")->Selected(true, false);
        m_engine.ClearCalls();
        CDialogCloser speed(L"星澜测速", nullptr, L"ID_Lum_Button_Cancel_UI");
        CBoxAnswerer stopped;   // "您已经停止录制视频！", once the held un-tick has run
        {
            CFakeEngineHold hold(m_engine, "SetRecordWhileLive");
            Find<COptionUI>(L"OptionUI9")->Selected(false);
            ASSERT_TRUE(PumpUntil([&] { return m_engine.CallsHeld("SetRecordWhileLive") == 1; }));
            CUiStallMeter meter;
            for (eAsk ask : c.asks) {
                switch (ask) {
                case kStart: ClickStart(); break;
                case kStop: stop(); break;
                case kSwitch: {
                    CBoxAnswerer yes;   // "正在直播中，是否转化为录播状态!"
                    Click(L"ID_OPT_MAIN_PLAY_VIDEO");
                    break;
                }
                case kRestart: ASSERT_TRUE(RestartBySettings(&settings)); break;
                case kSiteStop: m_pWnd->StopLive(); break;
                case kRemoteStop: PostMessageW(m_pWnd->GetHWND(), WM_REMOTE_STOP_BROADCAST, 0, 0); break;
                case kRemoteStart: PostMessageW(m_pWnd->GetHWND(), WM_REMOTE_START_BROADCAST, 0, 0); break;
                case kSpeedTest: {
                    CPaintManagerUI* manager = openSettings();
                    ASSERT_TRUE(manager);
                    CBoxAnswerer yes;   // "您现在正在直播，如果测试带宽，需要停止直播，是否继续测试？"
                    manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Setting_Video_Network_SettingUI"), L"click");
                    break;
                }
                case kStill: EXPECT_TRUE(m_pWnd->SaveObsBkImage(still)); break;
                case kCutOff: PostMessageW(m_pWnd->GetHWND(), WM_REMOTE_CUT_OFF, 0, 0); break;
                }
            }
            Settle(300);
            EXPECT_LT(meter.LongestMs(), kUiWaitCeilingMs) << "the window's thread waited for the held call";
            EXPECT_EQ(m_engine.CallsHeld("SetRecordWhileLive"), 1) << "still held while the window answered";
            EXPECT_EQ(speed.opened, 0) << "no speed test before the stop reached the engine";
        }
        ASSERT_TRUE(PumpUntil([&] {
            return m_pWnd->WaitEngineCalls(0) && m_engine.IsPublishing() == c.liveAfter && m_pWnd->IsLive() == c.liveAfter;
        }));
        Settle(500);
        EXPECT_TRUE(m_pWnd->WaitEngineCalls(0));
        EXPECT_EQ(m_engine.IsPublishing(), c.liveAfter) << "the engine ends in the host's last ask";
        EXPECT_EQ(m_pWnd->IsLive(), c.liveAfter) << "and the window says so";
        if (std::find(c.asks.begin(), c.asks.end(), kRestart) != c.asks.end()) {
            std::vector<std::string> restart;
            for (const stFakeCall& call : m_engine.GetCalls())
                if (call.op == "StopEngine" || call.op == "StartEngine" || call.op.find("Publish") != std::string::npos)
                    restart.push_back(call.op);
            auto engine = std::find(restart.begin(), restart.end(), "StartEngine");
            ASSERT_NE(engine, restart.end());
            const bool cutBefore = std::find(c.asks.begin(), c.asks.end(), kCutOff) <
                                   std::find(c.asks.begin(), c.asks.end(), kRestart);
            EXPECT_EQ(std::find(engine, restart.end(), "StartPublish") != restart.end(), !cutBefore)
                << "the restart starts the broadcast again when, and only when, the last ask before it was live";
        }
        if (c.asks[0] == kSpeedTest) {
            EXPECT_EQ(speed.opened, 1);
        }
        if (c.asks[0] == kStill) {
            QImage picture(QString::fromStdWString(still), "JPG");
            EXPECT_EQ(picture.size(), QSize(1280, 720));
        }
        if (settings && IsWindow(settings)) DestroyWindow(settings);
        settings = nullptr;
    }
}

// The session ends while a recording's start is held in the engine and the un-tick of
// 同步录制 waits behind it: the un-tick reaches the engine before its release, which
// then saves it.
TEST_F(MainWndLive, AnEndWhileACallIsHeldPassesWhatWasAskedToTheEngineBeforeItsRelease)
{
    ASSERT_TRUE(Open(kHost));
    m_engine.SetRecordWhileLive(true);
    Find<COptionUI>(L"OptionUI9")->Selected(true, false);
    CFakeEngineHold hold(m_engine, "StartRecord");
    Click(L"ID_MAIN_BTN_START_REC");
    ASSERT_TRUE(PumpUntil([&] { return m_engine.CallsHeld("StartRecord") == 1; }));
    CBoxAnswerer boxes;
    Find<COptionUI>(L"OptionUI9")->Selected(false);
    m_engine.ClearCalls();
    // The held call goes once the end has begun (its first engine call is the site
    // sources' removal), as a recording's end would come in the engine meanwhile.
    std::thread releaser([&] {
        for (int i = 0; i < 6000 && m_engine.CountCalls("GetSceneSourceCount") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        hold.Release();
    });
    SendMessageW(m_pWnd->GetHWND(), WM_ENDSESSION, TRUE, 0);
    releaser.join();
    EXPECT_TRUE(m_engine.IsReleased());
    std::vector<std::string> calls;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "StartRecord" || call.op == "SetRecordWhileLive" || call.op == "Release") calls.push_back(call.op);
    EXPECT_EQ(calls, (std::vector<std::string>{"StartRecord", "SetRecordWhileLive", "Release"}));
    EXPECT_FALSE(m_engine.WasCalledAfterRelease()) << m_engine.FirstCallAfterRelease();
    EXPECT_EQ(m_engine.LastCall("SetRecordWhileLive").args, std::vector<std::wstring>{L"0"})
        << "what the release saves is the host's un-tick";
    EXPECT_TRUE(boxes.texts.empty()) << "a box opened while the program ended";
}

TEST_F(MainWndLive, DarknessOfTheRoomPicture)
{
    // A 320-pixel line samples every 10th pixel of every 10th line: 50 lines give
    // 5 x 32 = 160 points, of which 96 are exactly 0.6.
    auto frame = [](int blackPoints, int width = 320, int lines = 50) {
        std::vector<uint8_t> bgra((size_t)width * lines * 4, 200);
        int step = std::max(1, width / 32);
        for (int r = 0, n = 0; r < lines; r += step)
            for (int c = 0; c < width; c += step, ++n)
                if (n < blackPoints) {
                    uint8_t* p = &bgra[((size_t)r * width + c) * 4];
                    p[0] = p[1] = p[2] = 14;   // each below 15: black
                }
        return bgra;
    };
    EXPECT_EQ(CLumTVWnd::ImageBlackArea(frame(96).data(), 320, 50), 0.6f);
    EXPECT_GT(CLumTVWnd::ImageBlackArea(frame(97).data(), 320, 50), 0.6f);
    EXPECT_EQ(CLumTVWnd::ImageBlackArea(frame(0).data(), 320, 50), 0.0f);
    EXPECT_EQ(CLumTVWnd::ImageBlackArea(frame(600, 20, 10).data(), 20, 10), 1.0f) << "a short line ends";
    EXPECT_EQ(CLumTVWnd::ImageBlackArea(nullptr, 0, 0), 0.0f) << "no point";
    std::vector<uint8_t> redOnly(320 * 50 * 4, 0);
    for (size_t i = 2; i < redOnly.size(); i += 4) redOnly[i] = 15;
    EXPECT_EQ(CLumTVWnd::ImageBlackArea(redOnly.data(), 320, 50), 0.0f) << "red at 15 is not black";

    ASSERT_TRUE(Open(kHost));
    m_engine.SetVideoWidth(320);
    m_engine.SetVideoHeight(50);
    m_engine.SetFrame(320, 50, frame(96));
    EXPECT_TRUE(m_pWnd->UploadRoomPic()) << "exactly 0.6 uploads";
    m_engine.SetFrame(320, 50, frame(97));
    EXPECT_FALSE(m_pWnd->UploadRoomPic()) << "one more point does not";
    EXPECT_EQ(Count(Notify("upimg"), true), 1);
    // Brighter when the retry timer fires: uploaded then.
    m_engine.SetVideoWidth(1280);
    m_engine.SetVideoHeight(720);
    m_engine.SetFrame(1280, 720, QuadrantFrame(1280, 720));
    PostMessageW(m_pWnd->GetHWND(), WM_TIMER, MAINWND_TIMER_ROOM_PICTURE, 0);
    ASSERT_TRUE(PumpUntil([&] { return Count(Notify("upimg"), true) == 2; }));
}

TEST_F(MainWndLive, ClocksAndTheRemotePushStatus)
{
    ASSERT_TRUE(Open(kHost, false, true, true, true));
    HWND main = m_pWnd->GetHWND();
    auto tick = [&] {
        ::SendMessageW(main, WM_TIMER, MAINWND_TIMER_LIVE_CLOCK, 0);
    };
    // Idle: no clock changes.
    Find<CControlUI>(L"TextUI1")->SetText(L"idle");
    m_engine.SetStreamTime(5000);
    tick();
    EXPECT_EQ(Find<CControlUI>(L"TextUI1")->GetText(), L"idle");

    PostMessageW(main, OBS_ONLINE_SUCCESS, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && !m_pWnd->GetPushStatusReports().empty(); }));
    EXPECT_EQ(m_pWnd->GetPushStatusReports()[0].status, 1);
    struct {
        int ms;
        const wchar_t* text;
    } clocks[] = {{0, L"00:00:00"}, {59999, L"00:00:59"}, {3723000, L"01:02:03"}, {360000000, L"100:00:00"}};
    for (const auto& c : clocks) {
        m_engine.SetStreamTime(c.ms);
        tick();
        EXPECT_EQ(Find<CControlUI>(L"TextUI1")->GetText(), c.text) << c.ms;
    }
    // Every fifth tick of the process reports; five more ticks hold exactly one.
    size_t before = m_pWnd->GetPushStatusReports().size();
    for (int i = 0; i < 5; ++i) tick();
    std::vector<CLumTVWnd::stPushStatus> reports = m_pWnd->GetPushStatusReports();
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back().status, 2);
    EXPECT_EQ(reports.back().seconds, 360000);

    {
        CBoxAnswerer no([](const std::wstring&) { return 1; });
        PostMessageW(main, WM_OBS_DISCONNECTED, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->GetPushStatusReports().back().status == -1; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->GetPushStatusReports().back().status == 0; })) << "the stop reports 0";
    EXPECT_TRUE(m_pWnd->HasShownLiveLogo({}, L"")) << "remote mode counts as marked";
}

TEST_F(MainWndLive, RecordingViewAndItsClock)
{
    ASSERT_TRUE(Open(kHost));
    Click(L"OptionUI2");
    for (const wchar_t* name : {L"ID_MAIN_LBE_REC_USER_NAME", L"ID_MAIN_BTN_MANAGER_REC_VIDEO", L"ID_MAIN_BTN_START_REC",
                                L"ID_MAIN_TEXT_REC_TIME"})
        EXPECT_TRUE(Find<CControlUI>(name)->IsVisible()) << Narrow(name);
    for (const wchar_t* name : {L"TextUI2", L"ID_MAIN_HLAYOUT_ROOM", L"TextUI1", L"OptionUI9", L"ButtonUI11",
                                L"ID_MAIN_BTN_SET_ROOM_WALLPAPER", L"ID_MAIN_CLOSE_BARRAG_WND", L"OptionUI5",
                                L"ID_OPT_MAIN_START_PLAY_VIDEO"})
        EXPECT_FALSE(Find<CControlUI>(name)->IsVisible()) << Narrow(name);

    Click(L"ID_MAIN_BTN_START_REC");
    EXPECT_TRUE(PumpUntil([&] { return m_engine.IsRecording(); }));
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_BTN_STOP_REC")->IsVisible());
    m_engine.SetStreamTime(3723000);
    ::SendMessageW(m_pWnd->GetHWND(), WM_TIMER, MAINWND_TIMER_LIVE_CLOCK, 0);
    EXPECT_EQ(Find<CControlUI>(L"ID_MAIN_TEXT_REC_TIME")->GetText(), L"01:02:03");
    EXPECT_EQ(Find<CControlUI>(L"TextUI1")->GetText(), L"00:00:00") << "the live clock stays";
    Click(L"ID_MAIN_BTN_STOP_REC");
    EXPECT_TRUE(PumpUntil([&] { return !m_engine.IsRecording(); }));
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_BTN_START_REC")->IsVisible());

    Find<COptionUI>(L"OptionUI1")->Selected(false, false);   // the record tab holds the group now
    Click(L"OptionUI1");
    for (const wchar_t* name : {L"TextUI2", L"TextUI1", L"OptionUI9", L"ButtonUI11", L"OptionUI5"})
        EXPECT_TRUE(Find<CControlUI>(name)->IsVisible()) << Narrow(name);
    for (const wchar_t* name : {L"ID_MAIN_BTN_START_REC", L"ID_MAIN_TEXT_REC_TIME", L"ID_OPT_MAIN_START_PLAY_VIDEO"})
        EXPECT_FALSE(Find<CControlUI>(name)->IsVisible()) << Narrow(name);
}

// A recording the engine did not start, or one that ended by itself, is no recording
// in the window: the host is told why at once, the record view shows its start button
// again and its clock no longer runs; beside a broadcast, 同步录制 is unticked and
// switched off in the engine while the broadcast goes on.
TEST_F(MainWndLive, ARecordingThatFailsOrEndsByItselfIsToldAndLeft)
{
    enum { kStartFails, kEndsByItself };
    const struct {
        const char* why;
        bool live;
        int how;
        int failure;
        bool keptNothing;   // the cut file plays nothing
        const wchar_t* told;
    } cases[] = {
        {"a folder that cannot be written", false, kStartFails, OBS_RECORD_NOT_WRITABLE, false,
         L"录制失败，视频保存路径无法写入，请在设置中更换视频保存路径！"},
        {"a full disk at the start", false, kStartFails, OBS_RECORD_DISK_FULL, false,
         L"录制失败，磁盘空间已满，请设置录像磁盘路径！"},
        {"the muxer missing", false, kStartFails, OBS_RECORD_NO_MUXER, false, L"录制失败，录制组件缺失，请重新安装星澜助手！"},
        {"the disk filled", false, kEndsByItself, OBS_RECORD_DISK_FULL, false,
         L"录制已中断，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！"},
        {"the muxer killed", false, kEndsByItself, OBS_RECORD_MUXER_ENDED, false,
         L"录制已中断，视频保存到中断之处。录制组件意外退出，请重新录制！"},
        {"the disk took nothing", false, kEndsByItself, OBS_RECORD_TOO_SLOW, false,
         L"录制已中断，视频保存到中断之处。磁盘写入太慢，请设置录像磁盘路径！"},
        {"the muxer killed before anything played", false, kEndsByItself, OBS_RECORD_MUXER_ENDED, true,
         L"录制已中断，未能保存可播放的视频。录制组件意外退出，请重新录制！"},
        {"live, a folder that cannot be written", true, kStartFails, OBS_RECORD_NOT_WRITABLE, false,
         L"同步录制失败，直播继续。视频保存路径无法写入，请在设置中更换视频保存路径！"},
        {"live, the disk filled", true, kEndsByItself, OBS_RECORD_DISK_FULL, false,
         L"同步录制已中断，直播继续，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！"},
        {"live, the disk filled before anything played", true, kEndsByItself, OBS_RECORD_DISK_FULL, true,
         L"同步录制已中断，直播继续，未能保存可播放的视频。磁盘空间已满，请设置录像磁盘路径！"},
    };
    ASSERT_TRUE(Open(kHost, false, true, true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetRecordResult(c.how == kStartFails ? -c.failure : 1);
        CBoxAnswerer boxes;
        int stops = m_engine.CountCalls("StopPublish");
        if (c.live) {
            m_engine.SetRecordWhileLive(true);
            Find<COptionUI>(L"OptionUI9")->Selected(true, false);
            ClickStart();
            ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive(); }));
        } else {
            Click(L"OptionUI2");
            Click(L"ID_MAIN_BTN_START_REC");
        }
        bool ended = false;   // once: the end is posted once
        if (c.how == kEndsByItself)
            ASSERT_TRUE(PumpUntil(
                [&] { return ended || (ended = m_engine.EndRecordingByItself(c.failure, c.keptNothing)); }));
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); })) << "the host is not told";
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.told});
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0); }));
        if (c.live) {
            EXPECT_FALSE(Find<COptionUI>(L"OptionUI9")->IsSelected());
            EXPECT_FALSE(m_engine.GetRecordWhileLive());
            EXPECT_TRUE(m_pWnd->IsLive()) << "the broadcast goes on";
            EXPECT_TRUE(m_engine.IsPublishing());
            EXPECT_EQ(m_engine.CountCalls("StopPublish"), stops);
            ::PostMessageW(m_pWnd->GetHWND(), WM_STOP_PUBLISH, 0, 0);
            ASSERT_TRUE(WaitIdle());
            continue;
        }
        EXPECT_FALSE(m_pWnd->IsRecording());
        EXPECT_FALSE(m_engine.IsRecording());
        EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_BTN_START_REC")->IsVisible());
        EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_BTN_STOP_REC")->IsVisible());
        CDuiString clock = Find<CControlUI>(L"ID_MAIN_TEXT_REC_TIME")->GetText();
        m_engine.SetStreamTime(7000);
        ::SendMessageW(m_pWnd->GetHWND(), WM_TIMER, MAINWND_TIMER_LIVE_CLOCK, 0);
        EXPECT_EQ(Find<CControlUI>(L"ID_MAIN_TEXT_REC_TIME")->GetText(), clock) << "the record clock still runs";
        m_engine.SetStreamTime(0);
    }
}

// The host stops a recording and starts the next while the stop waits in the engine
// queue; the first ends by itself before its stop reaches the engine. Its end is no
// end of the second: the window goes on recording and tells nothing.
TEST_F(MainWndLive, TheEndOfARecordingStoppedSinceLeavesTheNextOne)
{
    ASSERT_TRUE(Open(kHost, false, true, true));
    Click(L"OptionUI2");
    Click(L"ID_MAIN_BTN_START_REC");
    ASSERT_TRUE(PumpUntil([&] { return m_engine.IsRecording(); }));
    CBoxAnswerer boxes;
    {
        CFakeEngineHold hold(m_engine, "StopRecord");
        Click(L"ID_MAIN_BTN_STOP_REC");
        ASSERT_TRUE(PumpUntil([&] { return m_engine.CallsHeld("StopRecord") == 1; }));
        Click(L"ID_MAIN_BTN_START_REC");
        ASSERT_TRUE(m_engine.EndRecordingByItself(OBS_RECORD_MUXER_ENDED));
        Settle(300);
    }
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0) && m_engine.IsRecording(); }));
    Settle(300);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(m_pWnd->IsRecording());
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_BTN_STOP_REC")->IsVisible());
}

// What the window says of a recording is what the engine did: the box of an un-tick
// shows once the engine has stopped the recording beside the broadcast, and a
// recording that ends by itself after a settings restart while live is told, as
// without the restart.
TEST_F(MainWndLive, TheWindowTellsOfARecordingWhatTheEngineDid)
{
    enum eStep { kRecordView, kRemoteStart, kRestart, kUntick };
    const struct {
        const char* why;
        bool recordWhileLive;
        std::vector<eStep> steps;
        const wchar_t* told;
    } cases[] = {
        {"同步录制 unticked while live: the box after the engine's stop", true, {kUntick}, L"您已经停止录制视频！"},
        {"the record view's recording beside a remote start, ended by a full disk", false, {kRecordView, kRemoteStart},
         L"录制已中断，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！"},
        {"the same after a settings restart while live", false, {kRecordView, kRemoteStart, kRestart},
         L"录制已中断，视频保存到中断之处。磁盘空间已满，请设置录像磁盘路径！"},
    };
    ASSERT_TRUE(Open(kHost));
    auto recording = [&] { return m_engine.IsRecording() || m_engine.IsRecordingWithStream(); };
    HWND settings = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetRecordWhileLive(c.recordWhileLive);
        Find<COptionUI>(L"OptionUI9")->Selected(c.recordWhileLive, false);
        if (c.recordWhileLive) {
            ClickStart();
            ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && recording(); }));
        }
        // What the engine does while the box shows, looked at as it opens.
        bool boxOpen = false, recordingAtBox = true, askedAtBox = true;
        CBoxAnswerer boxes([&](const std::wstring&) {
            if (!boxOpen) {
                recordingAtBox = recording();
                askedAtBox = m_engine.GetRecordWhileLive();
            }
            boxOpen = true;
            return 0;
        });
        for (eStep step : c.steps) {
            switch (step) {
            case kRecordView:
                Click(L"OptionUI2");
                Click(L"ID_MAIN_BTN_START_REC");
                ASSERT_TRUE(PumpUntil([&] { return m_engine.IsRecording() && m_pWnd->WaitEngineCalls(0); }));
                break;
            case kRemoteStart:
                PostMessageW(m_pWnd->GetHWND(), WM_REMOTE_START_BROADCAST, 0, 0);
                ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && m_engine.IsPublishing(); }));
                break;
            case kRestart:
                m_engine.ClearCalls();
                ASSERT_TRUE(RestartBySettings(&settings));
                ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0) && m_engine.CountCalls("StartEngine") == 1; }));
                ASSERT_TRUE(m_engine.IsPublishing() && m_engine.IsRecording()) << "the restart runs what ran before it";
                break;
            case kUntick: Find<COptionUI>(L"OptionUI9")->Selected(false); break;
            }
        }
        if (c.steps.back() != kUntick) {
            ASSERT_TRUE(m_pWnd->IsRecording());
            ASSERT_TRUE(m_engine.EndRecordingByItself(OBS_RECORD_DISK_FULL));
        }
        ASSERT_TRUE(PumpUntil([&] { return boxOpen; })) << "the host is not told";
        EXPECT_FALSE(recordingAtBox) << "the box showed while the engine still recorded";
        EXPECT_FALSE(askedAtBox);
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0); }));
        Settle(300);
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.told}) << "told once";
        EXPECT_FALSE(m_pWnd->IsRecording()) << "the window leaves its recording state";
        EXPECT_FALSE(recording());
        EXPECT_TRUE(m_pWnd->IsLive()) << "the broadcast goes on";
        EXPECT_TRUE(m_engine.IsPublishing());
        if (settings && IsWindow(settings)) DestroyWindow(settings);
        settings = nullptr;
        {
            CBoxAnswerer ok;   // "您是否要停止直播？"
            Click(L"OptionUI6");
        }
        ASSERT_TRUE(WaitIdle());
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0) && !m_engine.IsPublishing(); }));
    }
}

TEST_F(MainWndLive, LiveLogoMarksTheBroadcast)
{
    ASSERT_TRUE(Open(kHost));
    std::wstring folder = QString::fromStdString(m_folders.Root()).toStdWString();
    for (const wchar_t* file : {L"/直播.png", L"/台标.png", L"/直播2.png"}) m_engine.SetImageSize((folder + file).c_str(), 40, 30);
    std::wstring live = m_engine.AddLogoSource((folder + L"/直播.png").c_str(), 0, 0, 11, 0, false, L"", 1);
    std::wstring other = m_engine.AddLogoSource((folder + L"/台标.png").c_str(), 0, 0, 11, 0, false, L"", 1);
    std::wstring untagged = m_engine.AddLogoSource((folder + L"/直播2.png").c_str(), 0, 0, 0, 0, false, L"", 1);
    auto item = [](const std::wstring& name, bool shown) {
        stSceneItem entry;
        entry.name = name.c_str();
        entry.shown = shown;
        return entry;
    };
    struct {
        std::vector<stSceneItem> items;
        const wchar_t* excluded;
        bool marked;
        const char* why;
    } cases[] = {
        {{item(live, true)}, L"", true, "tag 11 and 直播 in its path"},
        {{item(live, false)}, L"", false, "hidden"},
        {{item(other, true)}, L"", false, "no 直播 in its path"},
        {{item(untagged, true)}, L"", false, "not tagged as a logo"},
        {{item(live, true)}, live.c_str(), false, "the excluded one"},
    };
    for (const auto& c : cases) EXPECT_EQ(m_pWnd->HasShownLiveLogo(c.items, c.excluded), c.marked) << c.why;
}

// The room's "user room logo update" while the site holds each upload: the UI thread
// goes on, and ten updates during an upload make one more upload, not ten.
TEST_F(MainWndLive, RoomLogoUpdatesUploadOffTheUiThreadMerged)
{
    ASSERT_TRUE(Open(kHost));
    Json::Value held;
    held["path"] = Notify("upimg");
    held["prefix"] = true;
    held["hold"] = true;
    held["times"] = 10;
    ASSERT_TRUE(m_sim.Script(held));
    auto* room = new CWndBarrInfo(L"barrage_caption.xml", L"skin", m_pWnd, "http://127.0.0.1:1");
    ASSERT_TRUE(room->Create(nullptr, L"星澜助手", 0x88040000, 0x080000A8));
    HWND roomWnd = room->GetHWND();

    CUiStallMeter meter;
    auto answered = [&] {
        int count = 0;
        for (const Json::Value& upload : Requests(Notify("upimg"), true)) count += !upload["status"].isNull();
        return count;
    };
    room->DispatchEvent(stBarrageEvent{"user room logo update", "", "", "", "", ""});
    ASSERT_TRUE(PumpUntil([&] { return Count(Notify("upimg"), true) == 1; }, 60000)) << "the first upload began";
    for (int i = 1; i < 10; ++i) {
        room->DispatchEvent(stBarrageEvent{"user room logo update", "", "", "", "", ""});
        PumpUntil([] { return false; }, 50);
    }
    // Had the UI thread waited for the upload, only the hold's own bound would have
    // let it go on.
    EXPECT_EQ(answered(), 0) << "the UI thread waited for the upload";
    EXPECT_EQ(Count(Notify("upimg"), true), 1) << "one upload at a time";
    RecordProperty("longest_ui_wait_ms", (int)meter.LongestMs());
    EXPECT_EQ(m_sim.Release(Notify("upimg")), 1);
    ASSERT_TRUE(PumpUntil([&] { return Count(Notify("upimg"), true) >= 2; }, 60000));
    EXPECT_EQ(m_sim.Release(Notify("upimg")), 1);
    ASSERT_TRUE(PumpUntil([&] { return answered() == 2; }, 60000));
    Settle(2500);
    EXPECT_EQ(Count(Notify("upimg"), true), 2) << "one upload, then one for all that came meanwhile";
    // What went up is the room picture: the engine's frame at 640 x 360.
    for (const Json::Value& upload : Requests(Notify("upimg"), true)) {
        QImage picture = QImage::fromData(QByteArray::fromBase64(upload["bodyBase64"].asCString()), "JPEG");
        EXPECT_EQ(picture.size(), QSize(640, 360));
        EXPECT_TRUE(IsNear(picture.pixel(160, 90), kQuadrants[0]));
        EXPECT_TRUE(IsNear(picture.pixel(480, 270), kQuadrants[3]));
    }
    ::PostMessageW(roomWnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(roomWnd); }));
}

// A room picture upload the site holds when the window ends: the window's end stops
// it, and the program's end, which waits for its workers before the transfer library
// goes, returns only once the upload's thread has ended (its last line written).
TEST_F(MainWndLive, ARoomPictureUploadUnderWayIsAWorkerTheProgramsEndWaitsFor)
{
    ASSERT_TRUE(Open(kHost));
    Json::Value held;
    held["path"] = Notify("upimg");
    held["prefix"] = true;
    held["delayMs"] = 600000;
    held["times"] = 2;
    ASSERT_TRUE(m_sim.Script(held));
    m_pWnd->UploadRoomPicLater();
    ASSERT_TRUE(PumpUntil([&] { return Count(Notify("upimg"), true) == 1; }, 60000)) << "the upload reached the site";
    main_wnd_test::EndMainWnd(m_pWnd);
    CUploadLog::End();
    EXPECT_TRUE(WaitForThreadsToEnd(60000));
    EXPECT_NE(Log().find(L"UploadRoomPic Error"), std::wstring::npos) << "the upload's thread had ended";
}

// A termination's close meets the display's loss inside the engine's release (the
// engine's libraries hold X connections of their own): the program ends from there
// and never returns to the close. The close's steps not yet begun run at the loss,
// so every worker has ended when the program's end waits for them.
TEST_F(MainWndLive, ADisplayLossInsideATerminationsCloseRunsTheStepsLeft)
{
    ASSERT_TRUE(Open(kHost));
    bool workersEnded = false;
    m_engine.SetDuringRelease([&] {
        SendMessageW(m_pWnd->GetHWND(), WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
        // What the program's end does next, from inside the release.
        CUploadLog::End();
        workersEnded = WaitForThreadsToEnd(60000);
    });
    SendMessageW(m_pWnd->GetHWND(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(m_engine.IsReleased());
    EXPECT_TRUE(workersEnded) << "a worker the close stops after the engine's release still ran";
    const std::wstring log = Log();
    size_t first = log.find(L"m_pLiveStatusThread Release");
    ASSERT_NE(first, std::wstring::npos) << "the workers' step did not run";
    EXPECT_EQ(log.find(L"m_pLiveStatusThread Release", first + 1), std::wstring::npos) << "a step ran twice";
}

// The display goes while the site holds a room picture upload: its loss stops the
// upload as the window's end does, so the program's end, which waits for its
// workers, has finished while the site still holds the upload; a worker not told
// to stop would end only when the site let the upload go.
TEST_F(MainWndLive, ADisplayLossStopsARoomPictureUploadUnderWay)
{
    // Far longer than the site holds the upload: the transfer's own time-out ends nothing.
    CThirdCommon::SetTimeoutsForTest(3, 600);
    std::shared_ptr<void> restore(nullptr, [](void*) { CThirdCommon::SetTimeoutsForTest(3, 10); });
    ASSERT_TRUE(Open(kHost));
    Json::Value held;
    held["path"] = Notify("upimg");
    held["prefix"] = true;
    held["hold"] = true;
    held["times"] = 2;
    ASSERT_TRUE(m_sim.Script(held));
    m_pWnd->UploadRoomPicLater();
    ASSERT_TRUE(PumpUntil([&] { return Count(Notify("upimg"), true) == 1; }, 60000)) << "the upload reached the site";
    SendMessageW(m_pWnd->GetHWND(), WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    CUploadLog::End();
    // Beyond the site's own bound on a hold: the order below tells the fault.
    ASSERT_TRUE(WaitForThreadsToEnd(300000));
    EXPECT_EQ(m_sim.Release(Notify("upimg")), 1) << "the site still held the upload when the end had finished";
    EXPECT_NE(Log().find(L"UploadRoomPic Error"), std::wstring::npos) << "the upload's thread had ended";
    EXPECT_EQ(Count(Notify("upimg"), true), 1) << "no second try after the stop";
}
