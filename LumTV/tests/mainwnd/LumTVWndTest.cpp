// The main window against the recording fake engine: its initialisation, scenes and
// items, messages and hotkeys, controls, the preview pane's menus and the close.
#include "LoopbackServer.h"
#include "DecorationList.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LinkTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MainWndMessages.h"
#include "MsgBoxAnswerer.h"
#include "PictureDecoder.h"
#include "SiteSimulator.h"
#include "SiteUrl.h"
#include "SocketIORemote.h"
#include "TextHelpers.h"
#include "StartupTestSupport.h"
#include "ThirdCommon.h"
#include "UploadLog.h"
#include "WndExitPrompt.h"
#include "WndLockRes.h"
#include "WndMsgBoxUI.h"
#include "WndObsOnLineInfo.h"
#include "WndRename.h"
#include "WndSubVideo.h"

#include "win32/CommonDialogs.h"
#include "win32/Kernel.h"
#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/Session.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include <thread>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kRoom = L"10001";
// The remote streams shown at once.
const size_t kBound = SocketIORemote::MaxStreams;

// Clicks a button of the exit prompt once it opens, noting its option's state.
class CExitAnswerer {
public:
    CExitAnswerer(const wchar_t* button, bool stopLive) : m_button(button), m_bStopLive(stopLive)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start();
    }
    int opened = 0;

private:
    void Answer()
    {
        HWND window = FindWindowW(nullptr, L"星澜logo");
        auto* prompt = window ? dynamic_cast<CWndExitPrompt*>(WindowProcOf(window)) : nullptr;
        if (!prompt || window == m_last) return;
        m_last = window;
        ++opened;
        CPaintManagerUI* manager = prompt->GetPaintManager();
        if (auto* option = static_cast<COptionUI*>(manager->FindControl(L"ID_EXIT_STOP_LIVE")))
            option->Selected(m_bStopLive, false);
        manager->SendNotify(manager->FindControl(m_button), L"click");
    }
    const wchar_t* m_button;
    bool m_bStopLive;
    QTimer m_timer;
    HWND m_last = nullptr;
};

class MainWnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(0);
        ASSERT_TRUE(OpenProgramSkin());
        // Asked at the first start only; most tests start later.
        startup_test::SkipStartQuestions(m_folders.Talvern(), kRoom);
    }
    void TearDown() override
    {
        Destroy();
        CWndMsgBoxUI::SetInputForTest(nullptr, nullptr);
    }
    std::wstring RoomIni() const { return Utf8ToWide(m_folders.Talvern()) + L"/" + kRoom + L"/global.ini"; }
    std::wstring ProgramIni() const { return Utf8ToWide(m_folders.Talvern()) + L"/global.ini"; }
    static void SetIni(const std::wstring& file, const wchar_t* key, const wchar_t* value)
    {
        CreateDirectoryChain(file.substr(0, file.rfind(L'/') + 1));
        WritePrivateProfileStringW(L"General", key, value, file.c_str());
    }

    // The window made, filled and shown as the entry point does; waits for its
    // initialisation.
    bool Open(bool offline = true, bool remote = false, bool withEngine = true)
    {
        return Make(offline, remote, withEngine) && PumpUntil([this] { return m_pWnd->IsInitialised(); }, 15000);
    }
    // The window made, filled and shown; its initialisation is still to come.
    bool Make(bool offline = true, bool remote = false, bool withEngine = true)
    {
        m_pWnd = new CLumTVWnd(remote, [this, withEngine]() -> IObsCore* { return withEngine ? &m_engine : nullptr; });
        if (!m_pWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) return false;
        m_pWnd->SetHeadImagePath(m_headImage);
        m_pWnd->SetPushStream(L"rtmp://127.0.0.1:1/live", L"room10001_key");
        m_pWnd->SetToken("token-abc");
        m_pWnd->SetUserName(m_userName);
        m_pWnd->SetRoomNum(kRoom);
        m_pWnd->SetSocketUrl(m_socketUrl);
        m_pWnd->SetOfflineLogin(offline);
        m_pWnd->SetIsHoster(true);
        m_pWnd->CenterWindow();
        ShowWindow(m_pWnd->GetHWND(), SW_SHOW);
        return true;
    }
    void Destroy()
    {
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    template <class T>
    T* Find(const wchar_t* name) { return static_cast<T*>(m_pWnd->GetMainPaintManager()->FindControl(name)); }
    void Click(const wchar_t* name) { m_pWnd->GetMainPaintManager()->SendNotify(Find<CControlUI>(name), L"click"); }
    std::wstring Log() { return LogText(m_folders.AppData()); }
    // Posts as the remote connection's thread does and waits until it was handled.
    bool PostAndWait(UINT message, WPARAM wParam, LPARAM lParam = 0)
    {
        ::PostMessageW(m_pWnd->GetHWND(), message, wParam, lParam);
        return Settle();
    }
    // Waits until the window has handled everything posted to it so far.
    bool Settle()
    {
        bool done = false;
        std::thread([this, &done] { m_pWnd->RunOnUiThread([&done] { done = true; }); }).join();
        return PumpUntil([&] { return done; });
    }
    // The addresses the engine's remote stream sources play, sorted.
    std::vector<std::wstring> ShownStreams()
    {
        std::vector<std::wstring> urls;
        for (const std::wstring& source : m_engine.GetSourceNames(L"场景一")) {
            stVideoListInfo record;
            if (m_engine.GetMediaSource(source.c_str(), &record) > 0 && record.nSourceType == 53 && record.GetItem(0))
                urls.push_back(record.GetItem(0));
        }
        std::sort(urls.begin(), urls.end());
        return urls;
    }
    // The simulator, and the window's site pointed at it.
    bool StartSite(CSiteSimulator& sim)
    {
        if (!sim.Start()) return false;
        m_folders.PointSiteAt(std::stoi(sim.Base().substr(sim.Base().rfind(':') + 1)));
        return true;
    }
    std::vector<std::wstring> ItemNames(int scene = 0)
    {
        static const wchar_t* keys[] = {L"OptionUI7", L"OptionUI8", L"ID_MAIN_OPT_SCENE3"};
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(keys[scene])) names.push_back(item.name.GetData());
        return names;
    }
    std::vector<std::wstring> RowNames()
    {
        std::vector<std::wstring> names;
        CListScene* list = m_pWnd->GetListScene();
        for (int i = 0; i < list->GetCount(); ++i) {
            auto* node = reinterpret_cast<CListNode*>(list->GetItemAt(i)->GetTag());
            names.push_back(node ? node->GetData().name.GetData() : L"<no node>");
        }
        return names;
    }
    // A real picture file of one colour under the test folder.
    std::wstring Picture(const wchar_t* name, QColor colour = Qt::red)
    {
        std::wstring path = Utf8ToWide(m_folders.Root()) + L"/" + name;
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(QString::fromStdWString(path), "PNG");
        return path;
    }
    static void WritePng(const std::wstring& path, QColor colour = Qt::blue)
    {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(QString::fromStdWString(path), "PNG");
    }
    // A text-like source's record and text as the engine holds them.
    stTextInfo TextOf(const std::wstring& name, std::wstring* text, std::wstring* fontFace, bool animator = false)
    {
        static wchar_t body[kObsTextChars], face[kObsTextChars];
        stTextInfo info;
        info.pText = body;
        info.pFontFace = face;
        int got = animator ? m_engine.GetTextAnimatorSource(name.c_str(), &info, nullptr)
                           : m_engine.GetTextSource(name.c_str(), &info);
        EXPECT_GT(got, 0) << "no text source " << WideToUtf8(name);
        *text = body;
        *fontFace = face;
        info.pText = info.pFontFace = nullptr;
        return info;
    }
    // A picture source put into the engine's current scene (scene 1 before the
    // window starts).
    std::wstring AddPicture(const wchar_t* file, int tag = 0)
    {
        if (m_engine.SceneExists(L"场景一") != 1) {
            m_engine.AddScene(L"场景一");
            m_engine.SelectScene(L"场景一");
        }
        return m_engine.AddImageSource(Picture(file).c_str(), 100, false, 0, 0, 0, tag);
    }
    std::wstring AddMedia(const wchar_t* path, int type, int volume)
    {
        stVideoListInfo record;
        record.AddItem(path, (int)wcslen(path));
        record.nSourceType = type;
        record.nVolume = volume;
        return m_engine.AddMediaSource(nullptr, &record);
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
    std::wstring m_userName;
    std::string m_socketUrl;
    std::wstring m_headImage;
};

} // namespace

TEST(RoomEventAddress, KeepsAGivenPortElse8082)
{
    struct {
        const char* socketUrl;
        const char* address;
        const char* why;
    } cases[] = {
        {"h", "http://h:8082", "a bare host takes the service's port"},
        {"http://h", "http://h:8082", "with or without the scheme alike"},
        {"h:41234", "http://h:41234", "a given port (the simulator's) is kept"},
        {"http://127.0.0.1:5000/", "http://127.0.0.1:5000", "a trailing slash goes"},
        {"", "", "no socketUrl, no address"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeRoomEventAddress(c.socketUrl), c.address) << c.why;
}

TEST_F(MainWnd, InitialisesTheEngineScenesAndControlsInOrder)
{
    std::wstring top = AddPicture(L"a.png");
    std::wstring below = AddPicture(L"b.png");   // added last: on top
    std::swap(top, below);
    ASSERT_TRUE(Open(false));

    stFakeCall init = m_engine.LastCall("Init");
    ASSERT_EQ(init.args.size(), 4u);
    EXPECT_EQ(init.args[1], L"token-abc");
    EXPECT_EQ(init.args[2], L"2.2.1.1");
    EXPECT_EQ(init.args[3], kRoom);
    EXPECT_NE(init.args[0], L"<null>") << "the preview pane";
    EXPECT_EQ(m_engine.GetStreamUrl(), L"rtmp://127.0.0.1:1/live");
    EXPECT_EQ(m_engine.GetStreamName(), L"room10001_key");
    EXPECT_TRUE(m_engine.IsStarted());
    EXPECT_EQ(m_engine.GetCurrentScene(), L"场景一");

    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{top, below})) << "the engine's order, top first";
    EXPECT_EQ(RowNames(), ItemNames());
    std::vector<std::wstring> keys;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "RegisterHotkey") keys.push_back(call.args[0]);
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"112", L"113", L"114", L"115", L"116", L"121", L"122", L"123"}));
    EXPECT_EQ(Find<CControlUI>(L"TextUI2")->GetText(), L" 主播") << "an empty user name";
    EXPECT_EQ(Find<CControlUI>(L"ID_APP_TITLE")->GetText(), L"星澜助手");
    EXPECT_FALSE(Find<CControlUI>(L"ID_TEXT_MAIN_ATTENTION")->IsVisible());
    EXPECT_TRUE(Find<CControlUI>(L"ButtonUI11")->IsVisible()) << "hidden only offline";

    std::wstring log = Log();
    size_t at = 0;
    for (const wchar_t* line : {L"load pic duration： ", L"Init param duration： ", L"Init obs duration： ",
                                L"Init load scene and source duration： ", L"Init param 3 duration： ",
                                L"load live comm duration： ", L"Init socket.io duration： ", L"Init hotkey duration： ",
                                L"Init Remotemode duration： ", L"Init  Frame Alert duration： "}) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::wstring::npos) << "in order: " << QString::fromStdWString(line).toStdString();
        at = found;
    }
}

TEST_F(MainWnd, OfflineTakesTheEngineProfileAndHidesTheSiteControls)
{
    std::wstring profiles = Utf8ToWide(m_folders.Talvern()) + L"/" + kRoom + L"/profiles/";
    CreateDirectoryChain(profiles);
    WritePrivateProfileStringW(L"Publish", L"URL", L"rtmp://10.0.0.1/app", (profiles + L"Untitled.ini").c_str());
    WritePrivateProfileStringW(L"Publish", L"PlayPath", L"offline_key", (profiles + L"Untitled.ini").c_str());
    WritePrivateProfileStringW(L"Publish", L"RoomUrl", L"1", (profiles + L"Untitled.ini").c_str());
    m_socketUrl = "127.0.0.1:1";
    ASSERT_TRUE(Open(true));
    EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 0) << "the engine keeps its own profile";
    EXPECT_EQ(m_pWnd->GetPushUrl(), L"rtmp://10.0.0.1/app");
    EXPECT_EQ(m_pWnd->GetPushName(), L"offline_key");
    EXPECT_TRUE(m_pWnd->GetProfileRoomUrlFlag());
    EXPECT_FALSE(m_pWnd->IsUsingBestIp());
    EXPECT_EQ(m_pWnd->GetSocketUrl(), "127.0.0.1:1") << "no room-event address offline";
    for (const wchar_t* name : {L"ID_OPT_MAIN_PLAY_VIDEO", L"ButtonUI11", L"ID_MAIN_BTN_SET_ROOM_WALLPAPER"})
        EXPECT_FALSE(Find<CControlUI>(name)->IsVisible()) << QString::fromStdWString(name).toStdString();
}

TEST_F(MainWnd, WithoutTheEngineTheHostIsToldAndNothingElseRuns)
{
    CBoxAnswerer boxes;
    ASSERT_FALSE(Open(false, false, false)) << "the initialisation stops";
    ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }));
    EXPECT_EQ(boxes.texts[0], L"程序初始化失败，请重启软件！");
    std::wstring log = Log();
    EXPECT_NE(log.find(L"Init param duration"), std::wstring::npos);
    EXPECT_EQ(log.find(L"Init obs duration"), std::wstring::npos);
    EXPECT_EQ(m_pWnd->FunGetObsCore(), nullptr);
}

TEST_F(MainWnd, FirstStartQuestions)
{
    struct {
        bool firstStart;
        int tutorialButton;     // 0 Yes, 1 No
        const wchar_t* prohibitionBefore;
        int rulesButton;        // 0 OK, 1 the close button
        std::vector<std::wstring> asked;
        const wchar_t* prohibitionAfter;
    } cases[] = {
        {true, 0, nullptr, 0, {L"是否使用主播开播教程？"}, L"0"},
        {true, 1, nullptr, 0, {L"是否使用主播开播教程？", L"为了您的直播权益，不被取消直播资格，请查看赛事禁播说明及注意事项"}, L"0"},
        {false, 0, L"1", -1, {L"为了您的直播权益，不被取消直播资格，请查看赛事禁播说明及注意事项"}, L"1"},
        {false, 0, L"0", 0, {}, L"0"},
    };
    for (const auto& c : cases) {
        SetIni(RoomIni(), L"firstStart", c.firstStart ? L"0" : L"1");
        SetIni(ProgramIni(), L"showProhibition", c.prohibitionBefore ? c.prohibitionBefore : L"1");
        CBoxAnswerer boxes([&](const std::wstring& text) {
            if (text == L"是否使用主播开播教程？") return c.tutorialButton;
            if (c.rulesButton < 0) {
                // Closed without OK: the box's close button.
                HWND box = FindWindowW(L"WndBase", L"星澜提示框");
                PostMessageW(box, WM_CLOSE, 0, 0);
                return -1;
            }
            return c.rulesButton;
        });
        ASSERT_TRUE(Open());
        EXPECT_EQ(boxes.texts, c.asked);
        EXPECT_EQ(GetProfileString(RoomIni(), L"General", L"firstStart", L""), L"1");
        EXPECT_EQ(GetProfileString(ProgramIni(), L"General", L"showProhibition", L""), c.prohibitionAfter);
        Destroy();
    }
}

// A termination request while the first start's question is open runs the close and
// destroys the window inside the question's loop: nothing of the start follows (no
// engine made after the close, no tray icon, no preview pane), and the unanswered
// question is asked again at the next start.
TEST_F(MainWnd, TheSessionsEndDuringTheFirstStartQuestionEndsTheStart)
{
    SetIni(RoomIni(), L"firstStart", L"0");
    CBoxAnswerer boxes([&](const std::wstring&) {
        // What the termination request does: every window told, then the loop ends.
        SendMessageW(m_pWnd->GetHWND(), WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
        PostQuitMessage(0);
        return -1;
    });
    ASSERT_TRUE(Make(false));
    HWND window = m_pWnd->GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty() && !IsWindow(window); }));
    PumpUntil([] { return false; }, 200);   // what the start would have posted runs
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"是否使用主播开播教程？"});
    EXPECT_EQ(m_engine.CountCalls("Init"), 0) << "no engine after the close";
    EXPECT_EQ(m_engine.CountCalls("StartEngine"), 0);
    EXPECT_EQ(m_pWnd->FunGetObsCore(), nullptr);
    EXPECT_FALSE(m_pWnd->HasTrayIcon());
    EXPECT_EQ(m_pWnd->GetSubVideo(), nullptr);
    EXPECT_FALSE(m_pWnd->IsInitialised());
    std::wstring log = Log();
    EXPECT_NE(log.find(L"CLumTVWnd::OnDestroy PostQuitMessage"), std::wstring::npos);
    EXPECT_EQ(log.find(L"Init obs duration"), std::wstring::npos);
    EXPECT_EQ(log.find(L"Init param duration"), std::wstring::npos);
    EXPECT_EQ(GetProfileString(RoomIni(), L"General", L"firstStart", L""), L"0") << "asked again next time";
}

TEST_F(MainWnd, AddSourceTypesVolumesAndReplacement)
{
    ASSERT_TRUE(Open());
    std::wstring video = AddMedia(Picture(L"clip.mp4").c_str(), 53, 40);
    std::wstring stream = AddMedia(L"rtmp://127.0.0.1/live/s", 56, 0);
    CreateDirectoryChain(Utf8ToWide(m_folders.Root()) + L"/anim/");
    Picture(L"anim/1.png");
    std::wstring folder = Utf8ToWide(m_folders.Root()) + L"/anim";
    const wchar_t* folders[] = {folder.c_str()};
    std::wstring animation = m_engine.AddAnimSource(folders, 1, true, 0, 0);
    std::wstring picture = m_engine.AddImageSource(Picture(L"p.png").c_str(), 100, false, 0, 0, 0, 0);

    struct {
        std::wstring name;
        int type;
        int storedType;
        bool muted;
        int volume;
        const char* why;
    } cases[] = {
        {video, 0, 53, false, 40, "engine kind 7 is a video file; its volume comes from its record"},
        {stream, 53, 56, true, 0, "an rtmp record gives its own type; volume 0 is muted"},
        {animation, 0, 58, false, 0, "engine kind 12 is an animation"},
        {picture, 0, 0, false, 0, "anything else keeps its type"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_pWnd->AddSource(c.name.c_str(), false, true, 0, c.type)) << c.why;
        const stSceneItem& item = m_pWnd->GetSceneItems(L"OptionUI7").front();
        EXPECT_EQ(item.name, c.name.c_str()) << c.why;
        EXPECT_EQ(item.type, c.storedType) << c.why;
        EXPECT_EQ(item.muted, c.muted) << c.why;
        EXPECT_EQ(item.volume, c.volume) << c.why;
    }
    EXPECT_EQ(RowNames(), ItemNames());

    EXPECT_FALSE(m_pWnd->AddSource(nullptr, false, true, 0, 0));
    size_t before = ItemNames().size();
    // A region the engine refused (another monitor, partly off screen) has no name.
    EXPECT_FALSE(m_pWnd->AddSource(L"", false, true, 0, 0));
    m_pWnd->AddRegionCapture(-5000, -5000, -4000, -4000);
    EXPECT_EQ(ItemNames().size(), before);
    EXPECT_EQ(RowNames(), ItemNames());
    EXPECT_TRUE(m_pWnd->AddSource(L"library", false, true, 0, 9)) << "type 9 makes no item";
    EXPECT_EQ(ItemNames().size(), before);

    // Replacing ignores letter case: the old item and its row go, the new one is on top.
    ASSERT_TRUE(m_pWnd->RenameSource(picture.c_str(), L"Logo pic"));
    ASSERT_TRUE(m_pWnd->AddSource(L"LOGO PIC", true, true, 0, 0));
    std::vector<std::wstring> names = ItemNames();
    EXPECT_EQ(names.front(), L"LOGO PIC");
    EXPECT_EQ(std::count(names.begin(), names.end(), L"Logo pic"), 0);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(RowNames(), names);

    // Another scene's tab: its list only, no row.
    auto* third = Find<COptionUI>(L"ID_MAIN_OPT_SCENE3");
    EXPECT_TRUE(m_pWnd->AddSource(L"elsewhere", false, true, 0, 0, third));
    EXPECT_EQ(ItemNames(2), (std::vector<std::wstring>{L"elsewhere"}));
    EXPECT_EQ(RowNames(), names);
}

TEST_F(MainWnd, LoadOrderTagsAndUniqueNames)
{
    std::wstring library = AddPicture(L"lib.png", 9);
    std::wstring marquee = AddPicture(L"text.png", 10);
    std::wstring first = AddPicture(L"n.png");
    ASSERT_TRUE(Open());
    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{first})) << "tags 9 and 10 are not listed";
    m_pWnd->SetSceneLibSource(m_pWnd->GetSceneLibSource());
    EXPECT_EQ(m_pWnd->GetSceneLibSource(), library);
    EXPECT_EQ(m_pWnd->GetCurrentMarqueeSource(), marquee);
    EXPECT_TRUE(m_pWnd->GetSceneItems(L"no such tab").data() == m_pWnd->GetSceneItems(L"OptionUI7").data())
        << "an unknown key is scene 1";

    for (const wchar_t* name : {L"N", L"N 2"}) {
        std::wstring added = AddPicture(L"x.png");
        ASSERT_TRUE(m_engine.RenameSource(added.c_str(), name));
        ASSERT_TRUE(m_pWnd->AddSource(name, false, true, 0, 0));
    }
    std::wstring unique;
    m_pWnd->MakeUniqueSourceName(L"N", unique);
    EXPECT_EQ(unique, L"N 3");
}

TEST_F(MainWnd, AnEngineCountBelowItsEnumerationIsReadUpToTheRoomGiven)
{
    AddPicture(L"s.png");
    std::wstring first = AddPicture(L"f.png");
    m_engine.SetEnumerationSurplus(1);   // the count says 1, the scene holds 2
    ASSERT_TRUE(Open());
    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{first})) << "the top of the engine's order, as much as fits";
    EXPECT_EQ(RowNames(), ItemNames());
}

TEST_F(MainWnd, DeleteMoveShowAndRenameFollowTheEngine)
{
    std::wstring c = AddPicture(L"c.png");
    std::wstring b = AddPicture(L"b.png");
    std::wstring a = AddPicture(L"a.png");
    ASSERT_TRUE(Open());
    ASSERT_EQ(ItemNames(), (std::vector<std::wstring>{a, b, c}));

    // "置于底层" on the selected top row: list, rows and engine agree.
    m_pWnd->GetListScene()->SelectItem(0, false);
    m_pWnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_MENU_SCENE_RES_MOVE_BOTTOM"), 0);
    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{b, c, a}));
    EXPECT_EQ(RowNames(), ItemNames());
    EXPECT_EQ(m_engine.GetSourceNames(), ItemNames());
    m_pWnd->GetListScene()->SelectItem(0, false);
    m_pWnd->MoveSelectedSourceUp();
    EXPECT_EQ(m_engine.CountCalls("MoveSourceUp"), 0) << "the top row does not move up";

    // The eye box hides in the engine.
    auto* eye = static_cast<COptionUI*>(m_pWnd->GetMainPaintManager()->FindSubControlByName(
        m_pWnd->GetListScene()->GetItemAt(1), L"ID_SCENE_LIST_OPT_SELECT"));
    ASSERT_NE(eye, nullptr);
    eye->Selected(false);
    EXPECT_FALSE(m_engine.IsSourceShown(c.c_str()));
    EXPECT_FALSE(m_pWnd->GetSceneItems(L"OptionUI7")[1].shown);

    // A name another scene holds is free in this one: names are unique per scene.
    m_engine.AddScene(L"场景二");
    m_engine.SelectScene(L"场景二");
    m_engine.AddImageSource(Picture(L"z.png").c_str(), 100, false, 0, 0, 0, 0);
    std::wstring elsewhere = L"别处的名字";
    ASSERT_TRUE(m_engine.RenameSource(m_engine.GetSourceNames(L"场景二").front().c_str(), elsewhere.c_str()));
    m_engine.SelectScene(L"场景一");
    EXPECT_TRUE(m_pWnd->RenameSource(b.c_str(), elsewhere.c_str()));
    EXPECT_EQ(ItemNames()[0], elsewhere);
    EXPECT_TRUE(m_pWnd->RenameSource(elsewhere.c_str(), b.c_str()));
    EXPECT_EQ(ItemNames()[0], b) << "the item keeps the engine's name";
    EXPECT_TRUE(m_pWnd->RenameSource(b.c_str(), std::wstring(600, L'x').c_str()) == false)
        << "a 600-character name the engine refuses changes nothing";
    EXPECT_EQ(ItemNames()[0], b);
    m_engine.SetRenameRefused(b.c_str());
    EXPECT_FALSE(m_pWnd->RenameSource(b.c_str(), L"新名字"));
    EXPECT_EQ(ItemNames()[0], b);
    EXPECT_EQ(RowNames()[0], b);
    m_engine.SetRenameRefused(b.c_str(), false);
    EXPECT_TRUE(m_pWnd->RenameSource(b.c_str(), L"新名字"));
    EXPECT_EQ(ItemNames()[0], L"新名字");
    EXPECT_EQ(RowNames()[0], L"新名字");

    // The delete button of the first row: the engine, the item and the row go.
    CControlUI* remove = m_pWnd->GetMainPaintManager()->FindSubControlByName(m_pWnd->GetListScene()->GetItemAt(0),
                                                                           L"ID_SCENE_LIST_BTN_DELETE");
    ASSERT_NE(remove, nullptr);
    m_pWnd->GetMainPaintManager()->SendNotify(remove, L"click");
    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{c, a}));
    EXPECT_EQ(m_engine.GetSourceNames(), ItemNames());
    EXPECT_EQ(RowNames(), ItemNames());

    // An engine refusal keeps item and row.
    m_engine.SetRemoveRefused(c.c_str());
    m_pWnd->DeleteSourceAt(0);
    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{c, a}));
    EXPECT_NE(Log().find(L"by ObsCore failed"), std::wstring::npos);
}

TEST_F(MainWnd, HotkeysFollowersAndTabs)
{
    ASSERT_TRUE(Open());
    ::SendMessageW(m_pWnd->GetHWND(), WM_OBS_HOTKEY, 0, VK_F2);
    EXPECT_TRUE(Find<COptionUI>(L"OptionUI7")->IsSelected()) << "wParam 0 does nothing";
    ::SendMessageW(m_pWnd->GetHWND(), WM_OBS_HOTKEY, 1, VK_F2);
    EXPECT_TRUE(Find<COptionUI>(L"OptionUI8")->IsSelected());
    EXPECT_EQ(m_engine.GetCurrentScene(), L"场景二");
    EXPECT_EQ(m_engine.GetSceneNames().size(), 2u);

    struct {
        int count;
        const wchar_t* shown;
    } followers[] = {{120, L"本次开播新增关注数：0"}, {125, L"本次开播新增关注数：5"}, {118, L"本次开播新增关注数：0"}};
    for (const auto& f : followers) {
        ::SendMessageW(m_pWnd->GetHWND(), WM_OBS_FOLLOWERS, f.count, 0);
        EXPECT_EQ(Find<CControlUI>(L"ID_TEXT_MAIN_ATTENTION")->GetText(), f.shown) << f.count;
    }
}

// The engine found a saved scene file it could not read and kept it aside, or a
// scene's file and backup both missing: the host is told truly what came back.
TEST_F(MainWnd, AnUnreadableSceneFileIsToldToTheHost)
{
    ASSERT_TRUE(Open());
    const struct {
        WPARAM restored;
        const wchar_t* told;
        const wchar_t* logged;
    } cases[] = {
        {OBS_SCENES_FROM_FILES, L"场景列表文件读取失败，已从各场景文件恢复上次保存的全部场景，原列表文件已另存！",
         L"every scene came back as last saved, from its own file"},
        {OBS_SCENES_FROM_BACKUP,
         L"场景文件读取失败或缺失，已恢复前一次保存的备份；无法读取的原文件已另存，其中有最近一次保存的修改，"
         L"文件名见日志！",
         L"the last save's changes are in the file kept aside, or were lost with a missing file"},
        {OBS_SCENES_LOST, L"部分场景未能恢复：场景文件无法读取（原文件已另存）或与其备份一同丢失，文件名见日志！",
         L"Saved scenes: some did not come back"},
    };
    for (const auto& c : cases) {
        CBoxAnswerer boxes;
        PostMessageW(m_pWnd->GetHWND(), WM_OBS_SCENES_UNREADABLE, c.restored, 0);
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); })) << c.restored;
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.told});
        EXPECT_NE(Log().find(c.logged), std::wstring::npos) << c.restored;
    }
}

// Pictures cannot be decoded: the decoder is missing beside the engine (its notice,
// said again) and beside the program (its own client fails to start it). The host is
// told once in all.
TEST_F(MainWnd, AMissingDecoderIsToldOnce)
{
    ASSERT_TRUE(Open());
    const std::wstring told = L"图片解码程序缺失或无法启动，图片、动画和比分牌中的图片都无法显示，请重新安装星澜助手！";
    CBoxAnswerer boxes;
    PostMessageW(m_pWnd->GetHWND(), WM_OBS_DECODER_MISSING, 0, 0);
    PostMessageW(m_pWnd->GetHWND(), WM_OBS_DECODER_MISSING, 0, 0);
    UseDecoderProgramForTests("/nonexistent-kavro-folder/PictureDecoder");
    stDecodeAsk ask;
    ask.bytes = "no picture";
    ask.format = "png";
    EXPECT_TRUE(DecodePicture(ask).why.startsWith("decoder not started"));
    UseDecoderProgramForTests(std::string());
    // Messages are handled in their order: once this one's box shows, all were handled.
    PostMessageW(m_pWnd->GetHWND(), WM_OBS_SCENES_UNREADABLE, OBS_SCENES_LOST, 0);
    ASSERT_TRUE(PumpUntil([&] { return boxes.texts.size() >= 2; }));
    EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), told), 1) << boxes.texts.size();
    EXPECT_NE(Log().find(L"The picture decoder is missing or does not start"), std::wstring::npos);
}

TEST_F(MainWnd, PublishingAndTheLostConnection)
{
    // Offline: the start needs no site; the address is the engine's own.
    ASSERT_TRUE(Open(true));
    m_engine.SetStreamUrl(L"rtmp://127.0.0.1:1/live", L"room10001_key");
    HWND main = m_pWnd->GetHWND();
    m_engine.SetPublishResult(-1);
    {
        CBoxAnswerer boxes;
        PostMessageW(main, WM_START_PUBLISH, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); }));
        EXPECT_EQ(boxes.texts[0], L"开播失败，请重新开播！");
        ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("StopPublish") == 1; })) << "turned into a stop";
        ASSERT_TRUE(PumpUntil([&] { return Log().find(L"WM_OBS_ONLINE_END Tick") != std::wstring::npos; }));
    }

    // The engine's start: the thread marks the window live.
    m_engine.SetPublishResult(1);
    m_engine.SetPublishNotice(OBS_ONLINE_SUCCESS);
    PostMessageW(main, WM_START_PUBLISH, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_pWnd->IsLive() && Find<CControlUI>(L"OptionUI6")->IsVisible(); }));
    EXPECT_FALSE(Find<CControlUI>(L"OptionUI5")->IsVisible());

    // Lost while live, an ordinary account: one prompt however many losses come.
    {
        int asked = 0;
        CBoxAnswerer reconnect([&](const std::wstring&) {
            ++asked;
            PostMessageW(main, WM_OBS_DISCONNECTED, 0, 0);   // a second loss while the prompt is open
            return 0;
        });
        PostMessageW(main, WM_OBS_DISCONNECTED, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("StartPublish") == 3; }));
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(reconnect.texts, (std::vector<std::wstring>{L"网络断开，是否需要重新链接？"}));
    }

    // An official account's prompt answers itself after ten seconds with a reconnect.
    m_pWnd->SetOfficialAccount(true);
    static DWORD clock = 0;
    CWndMsgBoxUI::SetInputForTest([] { return clock; }, [](int) -> SHORT { return 0; });
    {
        CBoxAnswerer automatic([&](const std::wstring&) {
            clock += 10001;
            return -1;
        });
        PostMessageW(main, WM_OBS_DISCONNECTED, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("StartPublish") == 4; }));
        EXPECT_EQ(automatic.texts, (std::vector<std::wstring>{L"网络断开，是否需要重新链接？（10秒后会默认重新链接）"}));
        EXPECT_NE(Log().find(L"官方账号 重连:自动重连!"), std::wstring::npos);
    }

    // Stop: the end thread stops publishing and the window leaves the live state.
    PostMessageW(main, WM_STOP_PUBLISH, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !m_pWnd->IsLive() && Find<CControlUI>(L"OptionUI5")->IsVisible(); }));
    EXPECT_EQ(Find<CControlUI>(L"TextUI1")->GetText(), L"00:00:00");

    // Not live: the host is told to try again and publishing stops.
    CBoxAnswerer again;
    PostMessageW(main, WM_OBS_DISCONNECTED, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !again.texts.empty(); }));
    EXPECT_EQ(again.texts[0], L"请再次尝试手动开播，或者联系客服人员");
}

// The engine's start waits for a recording that still ends (its muxer slow, or held
// up): the window goes on answering meanwhile, with the spinner turning, and the
// go-live completes once the start returns.
TEST_F(MainWnd, AGoLiveWhoseEngineStartWaitsLeavesTheWindowAnswering)
{
    ASSERT_TRUE(Open(true));
    m_engine.SetStreamUrl(L"rtmp://127.0.0.1:1/live", L"room10001_key");
    m_engine.SetPublishNotice(OBS_ONLINE_SUCCESS);
    {
        CFakeEngineHold hold(m_engine, "StartPublish");
        PostMessageW(m_pWnd->GetHWND(), WM_START_PUBLISH, 0, 0);
        // Seen from the window's thread, pumping its messages, while the start waits.
        bool answeredWhileHeld = PumpUntil([&] { return m_engine.CallsHeld("StartPublish") == 1; });
        EXPECT_TRUE(answeredWhileHeld) << "the window's thread waited for the engine's start";
    }
    EXPECT_TRUE(PumpUntil([&] { return m_pWnd->IsLive(); })) << "the go-live completes";
    EXPECT_EQ(m_engine.CountCalls("StartPublish"), 1);
}

// Starting and stopping a recording and the 同步录制 switch wait, in the engine, for a
// recording that still ends: the window's thread goes on running what is posted to it
// while the engine's call is held, and once the call returns the host sees the state
// asked for; calls asked one after the other reach the engine in that order.
TEST_F(MainWnd, RecordingCallsThatWaitInTheEngineLeaveTheWindowAnswering)
{
    struct stCase {
        const char* why;
        bool recording, recordWhileLive;             // before
        std::vector<const wchar_t*> clicks;          // buttons of the record view; "" the switch's untick
        std::string held;
        std::vector<std::string> calls;              // the engine's calls of the recording, in order
        bool recordingAfter, recordWhileLiveAfter;
    } cases[] = {
        {"the record view's start", false, false, {L"ID_MAIN_BTN_START_REC"}, "StartRecord", {"StartRecord"}, true, false},
        {"the record view's stop", true, false, {L"ID_MAIN_BTN_STOP_REC"}, "StopRecord", {"StopRecord"}, false, false},
        {"a stop right after a start, in order", false, false, {L"ID_MAIN_BTN_START_REC", L"ID_MAIN_BTN_STOP_REC"},
         "StartRecord", {"StartRecord", "StopRecord"}, false, false},
        {"同步录制 unticked", false, true, {L""}, "SetRecordWhileLive", {"SetRecordWhileLive"}, false, false},
    };
    ASSERT_TRUE(Open(true));
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_engine.SetRecordWhileLive(c.recordWhileLive);
        Find<COptionUI>(L"OptionUI9")->Selected(c.recordWhileLive, false);
        if (m_pWnd->IsRecording() != c.recording) Click(c.recording ? L"ID_MAIN_BTN_START_REC" : L"ID_MAIN_BTN_STOP_REC");
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0) && m_engine.IsRecording() == c.recording; }));
        m_engine.ClearCalls();
        CBoxAnswerer boxes;
        {
            CFakeEngineHold hold(m_engine, c.held);
            for (const wchar_t* name : c.clicks) {
                if (*name) Click(name);
                else Find<COptionUI>(L"OptionUI9")->Selected(false);
            }
            EXPECT_TRUE(PumpUntil([&] { return m_engine.CallsHeld(c.held) == 1; }));
            EXPECT_TRUE(Settle()) << "the window's thread waited for the engine";
            EXPECT_EQ(m_engine.CallsHeld(c.held), 1) << "still held while the window answered";
        }
        ASSERT_TRUE(PumpUntil([&] { return m_pWnd->WaitEngineCalls(0); }));
        std::vector<std::string> calls;
        for (const stFakeCall& call : m_engine.GetCalls())
            if (call.op.find("Record") != std::string::npos && call.op.rfind("Get", 0) != 0) calls.push_back(call.op);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(m_engine.IsRecording(), c.recordingAfter);
        EXPECT_EQ(m_pWnd->IsRecording(), c.recordingAfter);
        EXPECT_EQ(Find<CControlUI>(L"ID_MAIN_BTN_STOP_REC")->IsVisible(), c.recordingAfter);
        EXPECT_EQ(Find<CControlUI>(L"ID_MAIN_BTN_START_REC")->IsVisible(), !c.recordingAfter);
        EXPECT_EQ(m_engine.GetRecordWhileLive(), c.recordWhileLiveAfter);
        EXPECT_EQ(Find<COptionUI>(L"OptionUI9")->IsSelected(), c.recordWhileLiveAfter);
        if (c.clicks[0][0] == 0) {
            EXPECT_TRUE(PumpUntil([&] { return !boxes.texts.empty(); })) << "told once the engine stopped";
            EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"您已经停止录制视频！"});
        }
    }
}

TEST_F(MainWnd, MuteRemembersTheSliderAndTheProgressEndDoesNotSeek)
{
    ASSERT_TRUE(Open());
    auto* slider = Find<CSliderUI>(L"SliderUI1");
    slider->SetValue(60);
    m_pWnd->GetMainPaintManager()->SendNotify(slider, L"valuechanged");
    Click(L"OptionUI3");
    EXPECT_EQ(m_engine.LastCall("SetDesktopVolume").args[0], L"0");
    Find<COptionUI>(L"OptionUI3")->Selected(true, false);
    Click(L"OptionUI3");
    EXPECT_EQ(m_engine.LastCall("SetDesktopVolume").args[0], L"0.6");
    EXPECT_EQ(slider->GetValue(), 60);

    slider->SetValue(0);
    m_pWnd->GetMainPaintManager()->SendNotify(slider, L"valuechanged");
    EXPECT_TRUE(Find<COptionUI>(L"OptionUI3")->IsSelected());
    EXPECT_EQ(std::wstring(Find<CControlUI>(L"ControlUI3")->GetBkImage()), L"");
    slider->SetValue(30);
    m_pWnd->GetMainPaintManager()->SendNotify(slider, L"valuechanged");
    EXPECT_FALSE(Find<COptionUI>(L"OptionUI3")->IsSelected());
    EXPECT_EQ(std::wstring(Find<CControlUI>(L"ControlUI3")->GetBkImage()), L"PNG_WND_MAIN_VOLUME.png");
}

TEST_F(MainWnd, PreviewMenusByHit)
{
    std::wstring picture = AddPicture(L"p.png");
    stVideoListInfo record;
    std::wstring file = Picture(L"v.mp4");
    record.AddItem(file.c_str(), (int)file.size());
    record.nSourceType = 53;
    std::wstring video = m_engine.AddMediaSource(nullptr, &record);
    ASSERT_TRUE(Open());
    CWndSubVideo* pane = m_pWnd->GetSubVideo();
    m_engine.SetSourcePosition(picture.c_str(), 300, 300);
    m_engine.SetSourcePosition(video.c_str(), 0, 0);

    auto rightClick = [&](int x, int y) {
        pane->ShowContextMenu(MAKELPARAM(x, y));
        HWND menu = FindWindowW(L"MenuWnd", nullptr);
        if (menu) DestroyWindow(menu);
        return pane->GetLastMenuFile();
    };
    EXPECT_EQ(rightClick(700, 450), L"MenuSubVideo.xml") << "empty picture";
    EXPECT_EQ(rightClick(320, 320), L"MenuSubVideoClickRes.xml");
    EXPECT_EQ(m_pWnd->GetListScene()->GetCurSel(), 1) << "the hit source's row is selected";
    EXPECT_EQ(rightClick(10, 10), L"MenuSubVideoClickResSmallVideo.xml");
    pane->OnMenuCommand(new CDuiString(L"ID_MENU_SCENE_RES_SMALLVODEO"), false);
    EXPECT_EQ(m_engine.CountCalls("SetSmallVideo"), 1);
    POINT corner = m_engine.GetSourcePosition(video.c_str());   // where the small picture went
    EXPECT_EQ(rightClick(corner.x + 2, corner.y + 2), L"MenuSubVideoClickRes.xml") << "already a picture-in-picture";

    // Full screen and back: the window returns to its place and size.
    RECT before{};
    GetWindowRect(m_pWnd->GetHWND(), &before);
    RECT paneBefore{};
    GetWindowRect(pane->GetHWND(), &paneBefore);
    pane->OnMenuCommand(new CDuiString(L"ID_MENU_SCENE_RES_FULLSCREEN"), true);
    EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_PANEL_CAPTION")->IsVisible());
    // The picture fills the screen: nothing of the list or the add panel is left.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(m_pWnd->GetHWND(), MONITOR_DEFAULTTONEAREST), &monitor);
    RECT full{};
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(pane->GetHWND(), &full);
        return full.right - full.left >= monitor.rcMonitor.right - monitor.rcMonitor.left - 2 &&
               full.bottom - full.top >= monitor.rcMonitor.bottom - monitor.rcMonitor.top - 2;
    })) << "pane " << full.right - full.left << " x " << full.bottom - full.top;
    EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_SCENE1_LIST")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_PANEL_ADD_SOURCE")->IsVisible());
    pane->OnMenuCommand(new CDuiString(L"ID_MENU_SCENE_RES_FULLSCREEN"), false);
    RECT after{};
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(m_pWnd->GetHWND(), &after);
        return after.right - after.left == before.right - before.left;
    }));
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_PANEL_CONTROL")->IsVisible());
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_SCENE1_LIST")->IsVisible());
    RECT paneAfter{};
    EXPECT_TRUE(PumpUntil([&] {
        GetWindowRect(pane->GetHWND(), &paneAfter);
        return paneAfter.right - paneAfter.left == paneBefore.right - paneBefore.left &&
               paneAfter.bottom - paneAfter.top == paneBefore.bottom - paneBefore.top;
    })) << "the pane is back at its size";
}

TEST_F(MainWnd, CloseAsksAndCancelKeepsEverything)
{
    ASSERT_TRUE(Open());
    {
        CExitAnswerer cancel(L"ID_Lum_Button_Cancel_UI", true);
        PostMessageW(m_pWnd->GetHWND(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return cancel.opened == 1 && !FindWindowW(nullptr, L"星澜logo"); }));
    }
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsWindow(m_pWnd->GetHWND()));
    EXPECT_FALSE(m_engine.IsReleased());
    EXPECT_EQ(Log().find(L" start Exit"), std::wstring::npos);

    // Started and stopped publishing threads end before the engine goes; no call follows.
    PostMessageW(m_pWnd->GetHWND(), OBS_ONLINE_SUCCESS, 0, 0);
    PostMessageW(m_pWnd->GetHWND(), WM_STOP_PUBLISH, 0, 0);
    CExitAnswerer ok(L"ID_Lum_Button_OK_UI", false);
    HWND main = m_pWnd->GetHWND();
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(main); }));
    EXPECT_EQ(ok.opened, 1) << "asked again";
    EXPECT_TRUE(m_engine.IsReleased());
    EXPECT_FALSE(m_engine.WasCalledAfterRelease()) << m_engine.FirstCallAfterRelease();
    std::wstring log = Log();
    size_t at = 0;
    for (const wchar_t* line : {L" start Exit : ", L"Close all sub windows ", L"Barrage Close ", L"StopLiveNotify Tick:",
                                L"RemoveOfficalSource ", L"m_pObsCore Release ", L"m_pDownThread Release ",
                                L"SubVideo Window Close Tick:", L"CLumTVWnd::OnClose End",
                                L"CLumTVWnd::OnDestroy PostQuitMessage"}) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::wstring::npos) << QString::fromStdWString(line).toStdString();
        at = found;
    }
    EXPECT_NE(log.find(L"ReportOfficalStream post data to server failed command:4"), std::wstring::npos)
        << "the anchor-flow report is sent in every case (nothing answers here)";
}

TEST_F(MainWnd, RemoteModeEmptiesTheSceneAndLogsAFailedHostLookup)
{
    AddPicture(L"r.png");
    ASSERT_TRUE(Open(true, true));
    EXPECT_TRUE(ItemNames().empty()) << "the current scene is emptied";
    EXPECT_TRUE(m_engine.GetSourceNames(L"场景一").empty());
    EXPECT_NE(Log().find(L"Get Remote URL Error"), std::wstring::npos) << "nothing listens at the site's address";
    EXPECT_NE(Log().find(L"Init Remotemode duration"), std::wstring::npos);

    // Hotkeys do nothing in remote mode.
    ::SendMessageW(m_pWnd->GetHWND(), WM_OBS_HOTKEY, 1, VK_F2);
    EXPECT_TRUE(Find<COptionUI>(L"OptionUI7")->IsSelected());
}

TEST_F(MainWnd, HeapPayloadsPostedFromFourThreadsAreFreedOnce)
{
    ASSERT_TRUE(Open());
    HWND main = m_pWnd->GetHWND();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([main, t] {
            for (int i = 0; i < 25; ++i) {
                auto* text = new std::wstring(L"字幕 " + std::to_wstring(t * 100 + i));
                if (!PostMessageW(main, WM_REMOTE_SHOW_SUBTITLE, (WPARAM)text, 0)) delete text;
                auto* url = new std::wstring(L"rtmp://127.0.0.1/live/" + std::to_wstring(t));
                auto* restore = new std::wstring(L"rtmp://127.0.0.1/live/other");
                if (!PostMessageW(main, WM_REMOTE_STOP_STREAM, (WPARAM)url, (LPARAM)restore)) {
                    delete url;
                    delete restore;
                }
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Behind everything the threads posted: once it ran, all of it was handled.
    bool done = false;
    std::thread([this, &done] { m_pWnd->RunOnUiThread([&done] { done = true; }); }).join();
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    // The subtitle strip was made once, then its text changed for every other one.
    EXPECT_EQ(m_engine.CountCalls("AddTextSource") + m_engine.CountCalls("SetTextContent"), 100);
}

// The site's marquee: one text source of tag 10 per scene, then only its text
// changes; after the stop the next one is made again.
TEST_F(MainWnd, MarqueeIsOneTextPerSceneWhoseTextChanges)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_pWnd->StartMarquee(L"欢迎"));
    std::vector<stFakeCall> adds;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "AddTextSource") adds.push_back(call);
    ASSERT_EQ(adds.size(), 5u);
    const wchar_t* scenes[] = {L"场景一", L"场景二", L"场景三", L"场景四", L"场景五"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(adds[i].args[1], scenes[i]);
        EXPECT_EQ(adds[i].args[2], L"10");
        std::vector<std::wstring> names = m_engine.GetSourceNames(scenes[i]);
        ASSERT_EQ(names.size(), 1u) << i;
        stTextInfo text;
        wchar_t body[kObsTextChars] = {}, face[kObsTextChars] = {};
        text.pText = body;
        text.pFontFace = face;
        ASSERT_GT(m_engine.GetTextSource(names[0].c_str(), &text), 0);
        EXPECT_EQ(std::wstring(body), L"欢迎");
        EXPECT_EQ(std::wstring(face), L"微软雅黑");
        EXPECT_EQ(text.nFontSize, 40);
        EXPECT_EQ(text.nScrollSpeed, 30);
        EXPECT_EQ(text.dwColor, 0xFFFFFFFFu);
        EXPECT_FALSE(text.bBold);
    }
    ASSERT_TRUE(m_pWnd->StartMarquee(L"第二条"));
    EXPECT_EQ(m_engine.CountCalls("AddTextSource"), 5);
    EXPECT_EQ(m_engine.CountCalls("SetTextContent"), 5);
    EXPECT_EQ(m_engine.CountCalls("RefreshTextSource"), 5);

    EXPECT_TRUE(m_pWnd->StopMarquee());
    for (const wchar_t* scene : scenes) EXPECT_TRUE(m_engine.GetSourceNames(scene).empty()) << scene;
    EXPECT_FALSE(m_pWnd->StopMarquee()) << "nothing left to remove";
    m_pWnd->StartMarquee(L"第三条");
    EXPECT_EQ(m_engine.CountCalls("AddTextSource"), 10);
    EXPECT_TRUE(ItemNames().empty()) << "marquees are no scene items";
}

// A marquee of two million characters reaches the engine as the records' 511.
TEST_F(MainWnd, HugeMarqueeTextsReachTheEngineCutToTheRecordsLength)
{
    ASSERT_TRUE(Open());
    std::wstring huge(2000000, L'长');
    ASSERT_TRUE(m_pWnd->StartMarquee(huge));
    ASSERT_EQ(m_engine.CountCalls("AddTextSource"), 5);
    ASSERT_TRUE(m_pWnd->StartMarquee(huge + L"!"));
    int changes = 0;
    for (const stFakeCall& call : m_engine.GetCalls()) {
        if (call.op != "SetTextContent") continue;
        EXPECT_EQ(call.args[1].size(), 511u);
        EXPECT_TRUE(call.args[1] == huge.substr(0, 511));
        ++changes;
    }
    EXPECT_EQ(changes, 5) << "the five texts are changed, cut";
}

// A bottom logo still being fetched when the window ends: the fetch stops (its
// server sees it hang up long before its own time-out) and the program's end,
// which ends the remote log's sender too, finds every thread ended.
TEST_F(MainWnd, ALogoFetchUnderWayEndsWithTheWindow)
{
    CSilentListener stalled;
    // Far longer than the test waits: only the window's end can stop the fetch.
    CThirdCommon::SetTimeoutsForTest(3, 600);
    std::shared_ptr<void> restore(nullptr, [](void*) { CThirdCommon::SetTimeoutsForTest(3, 10); });
    ASSERT_TRUE(Open());
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, (WPARAM) new std::wstring(Utf8ToWide(stalled.Base()) + L"/logo.png")));
    ASSERT_TRUE(stalled.WaitForCaller(std::chrono::seconds(30)));
    Destroy();
    EXPECT_TRUE(stalled.WaitForCallerToLeave(std::chrono::seconds(60)));
    CUploadLog::End();
    EXPECT_TRUE(WaitForThreadsToEnd(60000));
}

// The remote overlays against the site's pictures: places, the score board's
// update, a bottom logo fetched once per address, names that are no file name.
TEST_F(MainWnd, RemoteOverlaysArePlacedAndUpdatedInPlace)
{
    CSiteSimulator sim;
    ASSERT_TRUE(StartSite(sim));
    ASSERT_TRUE(Open());
    auto post = [this](UINT message, WPARAM wParam) { return PostAndWait(message, wParam); };
    auto fetched = [&](const char* path) {
        return sim.Call("GET", std::string("/requests?path=") + path)["requests"].size();
    };
    auto position = [this](const std::wstring& name) {
        POINT at = m_engine.GetSourcePosition(name.c_str());
        return std::make_pair((int)at.x, (int)at.y);
    };

    ASSERT_TRUE(post(WM_REMOTE_SHOW_SCORE, (WPARAM) new RemoteScoreTexts{L"主队", L"客队", L"1", L"0"}));
    EXPECT_EQ(fetched("/images/zs/zsb.png"), 1u);
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 5u);   // picture and four texts, the last made on top
    EXPECT_EQ(position(names[4]), std::make_pair(503, 40));
    EXPECT_EQ(position(names[3]), std::make_pair(510, 43));
    EXPECT_EQ(position(names[2]), std::make_pair(680, 43));
    EXPECT_EQ(position(names[1]), std::make_pair(603, 43));
    EXPECT_EQ(position(names[0]), std::make_pair(640, 43));
    // Shown again with an empty host name: scores and the guest name change.
    m_engine.ClearCalls();
    ASSERT_TRUE(post(WM_REMOTE_SHOW_SCORE, (WPARAM) new RemoteScoreTexts{L"", L"新客队", L"2", L"3"}));
    std::vector<std::wstring> texts;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "SetTextContent") texts.push_back(call.args[1]);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"2", L"3", L"新客队"}));
    EXPECT_EQ(ItemNames().size(), 5u);

    std::wstring logo = Utf8ToWide(sim.Base()) + L"/images/remote/logo1.png";
    ASSERT_TRUE(post(WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, (WPARAM) new std::wstring(logo)));
    ASSERT_TRUE(PumpUntil([&] { return ItemNames().size() == 6u; })) << "placed once fetched";
    EXPECT_EQ(position(ItemNames()[0]), std::make_pair(50, 570));
    EXPECT_TRUE(FileMd5Hex(Utf8ToWide(m_folders.Talvern()) + L"/download/pictures/mobile/logo1.png").size() == 32);
    ASSERT_TRUE(post(WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, (WPARAM) new std::wstring(logo)));
    EXPECT_EQ(fetched("/images/remote/logo1.png"), 1u) << "the same address is not fetched again";
    EXPECT_EQ(m_engine.CountCalls("UpdateImageSource"), 1);
    for (const wchar_t* bad : {L"/images/remote/", L"/images/remote/.."}) {
        ASSERT_TRUE(post(WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO, (WPARAM) new std::wstring(Utf8ToWide(sim.Base()) + bad)));
        EXPECT_FALSE(m_pWnd->IsRemoteOverlayShown(CLumTVWnd::kOverlayRightBottom)) << bad;
    }
    EXPECT_EQ(ItemNames().size(), 6u);

    // Hiding takes the board's sources away and keeps the logo.
    ASSERT_TRUE(post(WM_REMOTE_HIDE_SCORE, 0));
    EXPECT_EQ(ItemNames().size(), 1u);
    EXPECT_FALSE(m_pWnd->IsRemoteOverlayShown(CLumTVWnd::kOverlayScore));
    EXPECT_TRUE(m_pWnd->IsRemoteOverlayShown(CLumTVWnd::kOverlayLeftBottom));
}

// A bottom logo whose address never answers: the window goes on answering while
// the fetch waits on its worker, and the same address asked for again meanwhile is
// not fetched twice.
TEST_F(MainWnd, ANeverAnsweringLogoLeavesTheWindowAnswering)
{
    link_test::CSilentListener silent;
    ASSERT_GT(silent.Port(), 0);
    ASSERT_TRUE(Open());
    std::wstring url = L"http://127.0.0.1:" + std::to_wstring(silent.Port()) + L"/logo.png";
    for (int i = 0; i < 6; ++i) {
        // Each command is handled at once: a message posted behind it comes back.
        ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, (WPARAM) new std::wstring(url)));
    }
    ASSERT_TRUE(PumpUntil([&] { return silent.Accepted() >= 1; }));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(silent.Accepted(), 1) << "one fetch for the address, however often it is asked for";
    EXPECT_FALSE(m_pWnd->IsRemoteOverlayShown(CLumTVWnd::kOverlayLeftBottom));
    EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 0);
}

// Every remote overlay at once, made in another order than they rise: raising
// brings them up in the fixed order, the subtitle's text ending on top. The left-top
// logo takes the first of exactly two logo pictures for number 2 and is made once;
// the texts carry the records of their kind.
TEST_F(MainWnd, RemoteOverlaysRiseInTheirOrderWithTheirTextRecords)
{
    CSiteSimulator sim;
    ASSERT_TRUE(StartSite(sim));
    std::wstring logos = GetDecorationFolder(DECORATION_LOGO);
    std::wstring station = GetDecorationDownloadFolder() + L"logo";
    CreateDirectoryChain(logos);
    CreateDirectoryChain(station + L"/");
    for (const wchar_t* file : {L"3_甲.png", L"7_乙.png"}) WritePng(logos + file);
    WritePng(station + L"/000.png");
    std::wstring below = AddPicture(L"below.png");   // the scene's own picture stays under them
    ASSERT_TRUE(Open());
    std::wstring base = Utf8ToWide(sim.Base());
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_SUBTITLE, (WPARAM) new std::wstring(L"直播字幕")));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_SCORE,
                            (WPARAM) new RemoteScoreTexts{L"主队", L"客队", L"10", L"9"}));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO, (WPARAM) new std::wstring(base + L"/images/remote/logo2.png")));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_LEFTBOTTOM_LOGO, (WPARAM) new std::wstring(base + L"/images/remote/logo1.png")));
    ASSERT_TRUE(PumpUntil([&] {
        return m_pWnd->IsRemoteOverlayShown(CLumTVWnd::kOverlayLeftBottom) &&
               m_pWnd->IsRemoteOverlayShown(CLumTVWnd::kOverlayRightBottom);
    })) << "both logos placed once fetched";
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_RIGHTTOP_LOGO, 0));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_LEFTTOP_LOGO, 2));
    ASSERT_TRUE(PostAndWait(WM_REMOTE_SHOW_LEFTTOP_LOGO, 2));
    EXPECT_EQ(m_engine.CountCalls("AddLogoSource"), 1) << "a shown logo is not made again";
    EXPECT_EQ(m_engine.LastCall("AddLogoSource").args,
              (std::vector<std::wstring>{logos + L"3_甲.png", L"50", L"40", L"11", L"2", L"1", L"右上角直播Logo", L"1"}));
    EXPECT_EQ(m_engine.LastCall("AddAnimSource").args[0], station);
    for (int which = 0; which < CLumTVWnd::kOverlayCount; ++which)
        EXPECT_TRUE(m_pWnd->IsRemoteOverlayShown(which)) << which;
    EXPECT_EQ(ItemNames().size(), 12u);

    m_engine.ClearCalls();
    m_pWnd->RaiseRemoteOverlays();
    std::vector<std::wstring> raised;
    std::vector<std::pair<int, int>> places;
    for (const stFakeCall& call : m_engine.GetCalls()) {
        if (call.op != "MoveSourceToTop") continue;
        raised.push_back(call.args[0]);
        POINT at = m_engine.GetSourcePosition(call.args[0].c_str());
        places.push_back({(int)at.x, (int)at.y});
    }
    // Left-top, right-top (the engine's place), left-bottom, right-bottom, the board's
    // picture, host, guest, host score, guest score, the strip's picture, its text.
    EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{50, 40}, {0, 0}, {50, 570}, {1100, 570}, {503, 40}, {510, 43},
                                                        {680, 43}, {603, 43}, {640, 43}, {250, 636}, {320, 653}}));
    std::vector<std::wstring> topFirst = m_engine.GetSourceNames(L"场景一");
    std::vector<std::wstring> expected(raised.rbegin(), raised.rend());
    expected.push_back(below);
    EXPECT_EQ(topFirst, expected);

    const struct {
        size_t raised;
        const wchar_t* text;
        int size, speed, width, height;
        bool score;
    } texts[] = {{5, L"主队", 24, 0, 100, 24, true}, {6, L"客队", 24, 0, 100, 24, true}, {7, L"10", 24, 0, 45, 24, true},
                 {8, L"9", 24, 0, 45, 24, true},     {10, L"直播字幕", 28, 50, 640, 32, false}};
    for (const auto& t : texts) {
        ASSERT_LT(t.raised, raised.size());
        std::wstring text, face;
        stTextInfo info = TextOf(raised[t.raised], &text, &face);
        EXPECT_EQ(text, t.text);
        EXPECT_EQ(face, L"微软雅黑") << text;
        EXPECT_EQ(info.nFontSize, t.size) << text;
        EXPECT_EQ(info.dwColor, 0xFFFFFFFFu) << text;
        EXPECT_EQ(info.nScrollSpeed, t.speed) << text;
        EXPECT_TRUE(info.bBold) << text;
        EXPECT_FALSE(info.bItalic) << text;
        EXPECT_TRUE(info.bCustomExtent) << text;
        EXPECT_EQ(info.nExtentWidth, t.width) << text;
        EXPECT_EQ(info.nExtentHeight, t.height) << text;
        EXPECT_EQ(info.bWrap, t.score) << text;
        EXPECT_EQ(info.bVAlignMode, t.score) << text;
        EXPECT_EQ(info.nAlign, t.score ? 1 : 0) << text;
    }
}

// The sound-effect dialog's atmosphere: one entry of id 99999 on the current scene,
// made once and then updated, made again when its source went; the engine's end
// report takes its source away.
TEST_F(MainWnd, AtmosphereIsOneAnimatorThatTheEngineEnds)
{
    ASSERT_TRUE(Open());
    wchar_t body[kObsTextChars] = L"烟花";
    stTextInfo text;
    text.pText = body;
    // An animator of the host's own holds the engine's first name for them.
    stAnimInfo own;
    const std::wstring hostOwn = m_engine.AddTextAnimatorSource(&text, &own, L"场景一", 0);
    ASSERT_FALSE(hostOwn.empty());
    stAnimInfo anim;
    anim.nMarqueeId = 3;
    m_pWnd->ShowAtmosphereEffect(&text, &anim);
    ObsCopyText(body, kObsTextChars, L"掌声");
    m_pWnd->ShowAtmosphereEffect(&text, &anim);
    EXPECT_EQ(m_engine.CountCalls("AddTextAnimatorSource"), 2);
    EXPECT_EQ(m_engine.CountCalls("UpdateTextAnimatorSource"), 1);
    EXPECT_EQ(m_engine.LastCall("AddTextAnimatorSource").args,
              (std::vector<std::wstring>{L"烟花", L"99999", L"场景一", L"10"}));
    std::vector<std::wstring> names = m_engine.GetSourceNames(L"场景一");
    ASSERT_EQ(names.size(), 2u);
    std::wstring shown, face;
    TextOf(names[0], &shown, &face, true);
    EXPECT_EQ(shown, L"掌声");
    EXPECT_TRUE(ItemNames().empty()) << "animators are no scene items";

    // Both sources gone behind the window's back: the next show makes its source
    // again, under another name, and the entry follows it so that the stop still
    // reaches it.
    for (const std::wstring& name : names) ASSERT_EQ(m_engine.RemoveSource(name.c_str(), L"场景一"), 1);
    m_pWnd->ShowAtmosphereEffect(&text, &anim);
    std::vector<std::wstring> again = m_engine.GetSourceNames(L"场景一");
    ASSERT_EQ(again.size(), 1u);
    ASSERT_NE(again[0], names[0]);

    ASSERT_TRUE(PostAndWait(WM_STOP_SUBTITLE_EFFECT, 0, CLumTVWnd::kAtmosphereId));
    EXPECT_EQ(m_engine.LastCall("StopTextAnimator").args, again);
    ASSERT_TRUE(PumpUntil([&] { return m_engine.GetSourceNames(L"场景一").empty(); }));
    // The entry is gone with it: another stop asks the engine nothing.
    ASSERT_TRUE(PostAndWait(WM_STOP_SUBTITLE_EFFECT, 0, CLumTVWnd::kAtmosphereId));
    EXPECT_EQ(m_engine.CountCalls("StopTextAnimator"), 1);
}

// Remote streams: only the first is heard; a lens switch raises the stream, then
// the overlays, and lets only it be heard; a stop gives the sound back.
TEST_F(MainWnd, RemoteStreamsSwitchTheLensAndTheSound)
{
    ASSERT_TRUE(Open());
    ASSERT_TRUE(m_pWnd->StartRemoteStream(L"rtmp://127.0.0.1/live/a"));
    ASSERT_TRUE(m_pWnd->StartRemoteStream(L"rtmp://127.0.0.1/live/b"));
    std::wstring a = m_pWnd->FindRemoteStreamSource(L"rtmp://127.0.0.1/live/a");
    std::wstring b = m_pWnd->FindRemoteStreamSource(L"rtmp://127.0.0.1/live/b");
    ASSERT_FALSE(a.empty());
    ASSERT_NE(a, b);
    EXPECT_EQ(m_pWnd->GetMediaVolume(a.c_str()), 100);
    EXPECT_EQ(m_pWnd->GetMediaVolume(b.c_str()), 0) << "the second stream starts muted";
    EXPECT_EQ(m_engine.GetSourceNames(L"场景一").back(), b) << "streams go to the bottom";

    m_engine.SetMediaTime(b.c_str(), 42);
    EXPECT_EQ(m_pWnd->GetRemoteStreamTime(L"rtmp://127.0.0.1/live/b"), 42);
    EXPECT_EQ(m_pWnd->GetRemoteStreamTime(L"rtmp://127.0.0.1/live/none"), 0);

    m_pWnd->ShowRemoteSubtitle(L"字幕");   // an overlay that must stay above the stream
    m_engine.ClearCalls();
    ::SendMessageW(m_pWnd->GetHWND(), WM_REMOTE_SWITCH_LENS, (WPARAM) new std::wstring(L"rtmp://127.0.0.1/live/b"), 0);
    std::vector<std::wstring> raised;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "MoveSourceToTop") raised.push_back(call.args[0]);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.front(), b);
    EXPECT_GT(raised.size(), 1u) << "the overlays follow";
    EXPECT_EQ(m_pWnd->GetMediaVolume(a.c_str()), 0);
    EXPECT_EQ(m_pWnd->GetMediaVolume(b.c_str()), 100);

    ::SendMessageW(m_pWnd->GetHWND(), WM_REMOTE_STOP_STREAM, (WPARAM) new std::wstring(L"rtmp://127.0.0.1/live/b"),
                   (LPARAM) new std::wstring(L"rtmp://127.0.0.1/live/a"));
    EXPECT_TRUE(m_pWnd->FindRemoteStreamSource(L"rtmp://127.0.0.1/live/b").empty());
    EXPECT_FALSE(m_engine.SourceExists(b.c_str(), nullptr));
    EXPECT_EQ(m_pWnd->GetMediaVolume(a.c_str()), 100) << "the fallback is heard again";
}

// The same address started again keeps its one source; a source the host deleted
// is made again; an address that is not a stream is refused.
TEST_F(MainWnd, RemoteStreamsKeepTheirSourceByAddress)
{
    ASSERT_TRUE(Open());
    auto url = [](int n) { return L"rtmp://127.0.0.1/live/s" + std::to_wstring(n); };
    ASSERT_TRUE(m_pWnd->StartRemoteStream(url(0)));
    std::wstring first = m_pWnd->FindRemoteStreamSource(url(0));
    ASSERT_TRUE(m_pWnd->StartRemoteStream(url(0)));
    EXPECT_EQ(m_engine.CountCalls("AddVlcMediaSource"), 1) << "one source per address";
    EXPECT_EQ(m_pWnd->FindRemoteStreamSource(url(0)), first);

    m_pWnd->DeleteSourceByName(first.c_str());
    ASSERT_TRUE(m_pWnd->StartRemoteStream(url(0)));
    std::wstring again = m_pWnd->FindRemoteStreamSource(url(0));
    EXPECT_TRUE(m_engine.SourceExists(again.c_str(), nullptr)) << "made again";
    EXPECT_EQ(m_engine.CountCalls("AddVlcMediaSource"), 2);

    EXPECT_FALSE(m_pWnd->StartRemoteStream(L"/etc/passwd"));
    EXPECT_TRUE(m_pWnd->FindRemoteStreamSource(L"/etc/passwd").empty());
}

// The remote connection's registry is the one list of remote streams and holds the
// one bound: past it a stream ends as a stop command ends it, so the window's
// sources are always the registry's streams, and a stream the window refuses leaves
// it. An ended address started again comes
// back, a lens switch to it is heard, a stop falls back to a stream that is shown,
// and exactly one stream is heard at every step.
TEST_F(MainWnd, RemoteStreamsAreTheRemoteRegistrysWithOneBound)
{
    ASSERT_TRUE(Open(true, true));
    SocketIORemote* remote = m_pWnd->GetRemoteConnection();
    ASSERT_NE(remote, nullptr);
    auto url = [](int n) { return "rtmp://127.0.0.1/live/s" + std::to_string(n); };
    auto settle = [this] { return Settle(); };
    auto order = [&](const char* name, int n) {
        link_test::Order(*remote, name, {{"liveurl", url(n)}, {"time", "0"}});
        remote->ProcessSchedule();   // the schedule timer's round
        return settle();
    };
    // The streams the registry lists, in its order, each shown by a source of the
    // engine and no other; the one heard.
    auto expect = [&](const std::vector<int>& streams, int heard, const char* step) {
        SCOPED_TRACE(step);
        std::vector<std::wstring> urls;
        for (int n : streams) urls.push_back(Utf8ToWide(url(n)));
        EXPECT_EQ(remote->GetStreams(), urls);
        std::vector<std::wstring> sources = m_engine.GetSourceNames(L"场景一");
        EXPECT_EQ(sources.size(), streams.size()) << "no source outlives its stream";
        std::vector<std::wstring> loud;
        for (const std::wstring& source : sources)
            if (m_pWnd->GetMediaVolume(source.c_str()) > 0) loud.push_back(source);
        for (const std::wstring& u : urls) {
            std::wstring source = m_pWnd->FindRemoteStreamSource(u);
            EXPECT_TRUE(!source.empty() && m_engine.SourceExists(source.c_str(), nullptr)) << WideToUtf8(u);
        }
        ASSERT_EQ(loud.size(), 1u) << "exactly one stream is heard";
        EXPECT_EQ(loud[0], m_pWnd->FindRemoteStreamSource(Utf8ToWide(url(heard))));
    };

    for (int n = 1; n <= 5; ++n) ASSERT_TRUE(order("start one live stream", n));
    expect({1, 3, 4, 5}, 1, "past the bound the oldest after the first ends");
    ASSERT_TRUE(order("start one live stream", 1));
    expect({1, 3, 4, 5}, 1, "the first again: a repeat");
    ASSERT_TRUE(order("switch the lens", 1));
    expect({1, 3, 4, 5}, 1, "a switch to the shown stream");
    ASSERT_TRUE(order("stop one live stream", 2));
    expect({1, 3, 4, 5}, 1, "a stop of an ended stream");

    ASSERT_TRUE(order("start one live stream", 2));
    expect({1, 4, 5, 2}, 1, "an ended address comes back");
    ASSERT_TRUE(order("switch the lens", 2));
    expect({2, 1, 4, 5}, 2, "a switch to it");
    ASSERT_TRUE(order("switch the lens", 3));
    expect({2, 1, 4, 5}, 2, "a switch to an ended stream waits and mutes nothing");
    ASSERT_TRUE(order("stop one live stream", 2));
    expect({1, 4, 5}, 1, "the stop falls back to the first");
    ASSERT_TRUE(order("start one live stream", 6));
    ASSERT_TRUE(order("start one live stream", 7));
    expect({1, 5, 6, 7}, 1, "the bound again");
    EXPECT_EQ(remote->GetSchedule().size(), 1u) << "the switch to the ended stream still waits";

    // An address the window refuses (a file of this machine) leaves the registry and
    // ends no stream that plays; a switch to it waits and mutes nothing.
    link_test::Order(*remote, "start one live stream", {{"liveurl", "/etc/passwd"}});
    link_test::Order(*remote, "switch the lens", {{"liveurl", "/etc/passwd"}, {"time", "0"}});
    ASSERT_TRUE(settle());
    remote->ProcessSchedule();
    ASSERT_TRUE(settle());
    expect({1, 5, 6, 7}, 1, "a refused address");
}

// A cut-off forgets the streams it listed and a new room empties the scene: neither
// leaves a stream shown that the bound does not count, nor ends one that plays
// while fewer than the bound do. Run with the window answering each command before
// the next, and with each run of commands sent in one burst.
TEST_F(MainWnd, RemoteStreamsStayWithinTheBoundAcrossACutOffAndANewRoom)
{
    ASSERT_TRUE(Open(true, true));
    SocketIORemote* remote = m_pWnd->GetRemoteConnection();
    ASSERT_NE(remote, nullptr);
    auto url = [](int n) { return L"rtmp://127.0.0.1/live/s" + std::to_wstring(n); };
    auto urls = [&](int first, int last) {
        std::vector<std::wstring> out;
        for (int n = first; n <= last; ++n) out.push_back(url(n));
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::map<std::string, std::string> room = {
        {"token", "t2"}, {"streamurl", "rtmp://127.0.0.1:2/live"}, {"streamname", "room2-key"}, {"roomid", "2"}};
    for (bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "in bursts" : "one command at a time");
        int next = burst ? 100 : 0;
        // Four new streams, then the command; the sources and the registry once the
        // window has answered them all.
        auto run = [&](const char* name, const std::map<std::string, std::string>& fields) {
            for (int i = 0; i < 4; ++i) {
                link_test::Order(*remote, "start one live stream", {{"liveurl", WideToUtf8(url(++next))}});
                if (!burst) {
                    EXPECT_TRUE(Settle());
                }
                EXPECT_LE(ShownStreams().size(), kBound);
            }
            if (!burst) {
                EXPECT_EQ(ShownStreams(), urls(next - 3, next)) << "before " << name;
            }
            link_test::Order(*remote, name, fields);
            EXPECT_TRUE(Settle());
            EXPECT_EQ(ShownStreams(), std::vector<std::wstring>()) << "after " << name;
            EXPECT_EQ(remote->GetStreams(), std::vector<std::wstring>()) << "after " << name;
        };
        ASSERT_TRUE(PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }));
        int stops = m_engine.CountCalls("StopPublish");
        run("cut off", {});
        ASSERT_TRUE(PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }));
        EXPECT_EQ(m_engine.CountCalls("StopPublish"), stops + 1);
        run("new connect", room);
        ASSERT_TRUE(PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }));
        EXPECT_EQ(m_engine.GetStreamName(), L"room2-key");
        for (int i = 0; i < 4; ++i) link_test::Order(*remote, "start one live stream", {{"liveurl", WideToUtf8(url(++next))}});
        ASSERT_TRUE(Settle());
        EXPECT_EQ(ShownStreams(), urls(next - 3, next)) << "four after the new room, all shown";
        std::vector<std::wstring> listed = remote->GetStreams();
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, urls(next - 3, next));
        link_test::Order(*remote, "cut off", {});
        ASSERT_TRUE(Settle());
    }
}

// A start the window could not show forgets that start only: a stop and a new start
// of the same address already behind it are answered as their own, and the stream
// they show is counted.
TEST_F(MainWnd, AFailedRemoteStartForgetsOnlyItself)
{
    ASSERT_TRUE(Open(true, true));
    SocketIORemote* remote = m_pWnd->GetRemoteConnection();
    ASSERT_NE(remote, nullptr);
    auto start = [&](const std::string& address) { link_test::Order(*remote, "start one live stream", {{"liveurl", address}}); };
    const std::string a = "rtmp://127.0.0.1/live/a";
    m_engine.SetAddFails(true);
    start(a);
    link_test::Order(*remote, "stop one live stream", {{"liveurl", a}});
    // The engine takes sources again from here on, behind the stop.
    std::thread([this] { m_pWnd->RunOnUiThread([this] { m_engine.SetAddFails(false); }); }).join();
    start(a);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ShownStreams(), std::vector<std::wstring>{Utf8ToWide(a)});
    EXPECT_EQ(remote->GetStreams(), std::vector<std::wstring>{Utf8ToWide(a)});
    for (int n = 1; n <= 4; ++n) start("rtmp://127.0.0.1/live/s" + std::to_string(n));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ShownStreams().size(), kBound) << "the stream shown again is counted";
    std::vector<std::wstring> listed = remote->GetStreams();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, ShownStreams());
}

// The remote connection's orders that change the room reach the engine in the
// order they came.
TEST_F(MainWnd, RemoteNewConnectAndCutOffKeepTheirSteps)
{
    AddPicture(L"x.png");
    ASSERT_TRUE(Open(true, true));
    AddPicture(L"y.png");
    m_pWnd->LoadSceneFromEngine(L"场景一");
    ASSERT_FALSE(ItemNames().empty());
    m_engine.ClearCalls();
    ::PostMessageW(m_pWnd->GetHWND(), WM_REMOTE_NEW_CONNECT,
                   (WPARAM) new stRemoteConnect{"t2", "rtmp://127.0.0.1:2/live", "key2-secret", "10002", "u"}, 0);
    ::PostMessageW(m_pWnd->GetHWND(), WM_REMOTE_CUT_OFF, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_engine.CountCalls("StopPublish") == 1; }));
    std::vector<std::string> ops;
    for (const stFakeCall& call : m_engine.GetCalls())
        if (call.op == "RemoveSource" || call.op == "SetStreamUrl" || call.op == "StopPublish") ops.push_back(call.op);
    EXPECT_EQ(ops, (std::vector<std::string>{"RemoveSource", "SetStreamUrl", "StopPublish"}));
    EXPECT_EQ(m_engine.GetStreamName(), L"key2-secret");
    EXPECT_EQ(m_pWnd->GetCurrentToken(), "t2");
    EXPECT_TRUE(ItemNames().empty());
    // Keys of 6 characters and more are masked (shorter ones would mask common text).
    EXPECT_EQ(Log().find(L"key2-secret"), std::wstring::npos) << "the stream key stays out of the log";
}

TEST_F(MainWnd, UseBestIpSwitchAndTheManualPushAddress)
{
    // A scheduler on loopback that suggests one address; the window's push URL is
    // on the configured ingest prefix.
    CLoopbackServer scheduler;
    scheduler.Server().Get("/varnelpush", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(R"({"sug":["10.0.0.9"]})", "application/json");
    });
    scheduler.Start();
    m_folders.PointSiteAt(scheduler.Port());
    std::string ini = m_folders.Root() + "/site.ini";
    ASSERT_TRUE(WriteFile(ini, ReadFile(ini) + "[Ingest]\npush=127.0.0.1:1/live\npull=pull.test/live\n"));
    ReloadSiteConfig();
    ASSERT_TRUE(Open());   // offline: the option starts off
    ASSERT_FALSE(m_pWnd->IsUsingBestIp());
    auto useBestIp = [this] { return GetProfileString(RoomIni(), L"General", L"UseBestIP", L"<none>"); };
    // The address reaches the engine on its queue, behind what was asked before it.
    auto engineCallsRun = [this] { return PumpUntil([this] { return m_pWnd->WaitEngineCalls(0); }); };
    ASSERT_TRUE(engineCallsRun());
    m_engine.ClearCalls();

    EXPECT_FALSE(m_pWnd->FunSetUsingBestIp(false)) << "already off";
    ASSERT_TRUE(engineCallsRun());
    EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 0);
    EXPECT_EQ(useBestIp(), L"<none>");

    EXPECT_TRUE(m_pWnd->FunSetUsingBestIp(true)) << "a rewrite happened";
    EXPECT_EQ(useBestIp(), L"1");
    ASSERT_TRUE(engineCallsRun());
    EXPECT_EQ(m_engine.LastCall("SetStreamUrl").args,
              (std::vector<std::wstring>{L"rtmp://10.0.0.9/127.0.0.1:1/live", L"room10001_key"}));
    EXPECT_EQ(m_pWnd->GetPushUrl(), L"rtmp://127.0.0.1:1/live") << "kept as the site gave it";

    EXPECT_FALSE(m_pWnd->FunSetUsingBestIp(false)) << "no rewrite when off";
    EXPECT_EQ(useBestIp(), L"0");
    ASSERT_TRUE(engineCallsRun());
    EXPECT_EQ(m_engine.LastCall("SetStreamUrl").args,
              (std::vector<std::wstring>{L"rtmp://127.0.0.1:1/live", L"room10001_key"}));
    ASSERT_TRUE(engineCallsRun());
    EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 2);

    // Off: a pulled URL is left exactly as given.
    CDuiString pulled = L"rtmp://pull.test/live\\s";
    EXPECT_TRUE(m_pWnd->FunGetBestStreamUrl(pulled));
    EXPECT_EQ(std::wstring(pulled.GetData()), L"rtmp://pull.test/live\\s");

    // The manual address: the stored pair changes nothing; a new one goes to the
    // engine as typed, even with the option on and the URL on an ingest prefix.
    ASSERT_TRUE(m_pWnd->FunSetUsingBestIp(true));
    ASSERT_TRUE(engineCallsRun());
    m_engine.ClearCalls();
    EXPECT_FALSE(m_pWnd->FunSetStreamURL(L"rtmp://127.0.0.1:1/live", L"room10001_key"));
    ASSERT_TRUE(engineCallsRun());
    EXPECT_EQ(m_engine.CountCalls("SetStreamUrl"), 0);
    EXPECT_TRUE(m_pWnd->FunSetStreamURL(L"rtmp://127.0.0.1:1/live/x", L"manual_key_77"));
    ASSERT_TRUE(engineCallsRun());
    EXPECT_EQ(m_engine.LastCall("SetStreamUrl").args,
              (std::vector<std::wstring>{L"rtmp://127.0.0.1:1/live/x", L"manual_key_77"}));
    EXPECT_EQ(m_pWnd->GetPushName(), L"manual_key_77");
    EXPECT_TRUE(m_pWnd->FunSetStreamURL(L"rtmp://127.0.0.1:1/live/x", L"manual_key_78")) << "name alone differs";

    // The log masks what stands where a stream key would (the last part of the address).
    std::wstring log = Log();
    EXPECT_NE(log.find(L"FunSetUsingBestIp 设置推流地址:rtmp://10.0.0.9/127.0.0.1:1/"), std::wstring::npos);
    EXPECT_NE(log.find(L"FunSetStreamURL 设置推流地址:rtmp://127.0.0.1:1/live/"), std::wstring::npos);
    for (const wchar_t* key : {L"room10001_key", L"manual_key_77", L"manual_key_78", L"token-abc"})
        EXPECT_EQ(log.find(key), std::wstring::npos) << "a stream key or token in the log";
}

TEST_F(MainWnd, MediaSourcesFollowThePlayerOption)
{
    ASSERT_TRUE(Open());
    stVideoListInfo record;
    record.AddItem(L"rtmp://lib.test/live/s", 22);
    EXPECT_FALSE(m_pWnd->IsUsingVlc());
    std::wstring ffplay = m_pWnd->CreateMediaSource(&record);
    m_pWnd->SetUsingVlc(true);
    std::wstring vlc = m_pWnd->CreateMediaSource(&record);
    EXPECT_EQ(m_engine.LastCall("AddMediaSource").args, (std::vector<std::wstring>{L"<null>", L"rtmp://lib.test/live/s"}));
    EXPECT_EQ(m_engine.LastCall("AddVlcMediaSource").args, (std::vector<std::wstring>{L"rtmp://lib.test/live/s"}));
    ASSERT_FALSE(ffplay.empty());
    ASSERT_FALSE(vlc.empty());
    EXPECT_NE(ffplay, vlc);

    // Only live-library items (types 5 and 7) give their stream address.
    stSceneItem item;
    item.name = vlc.c_str();
    for (int type : {5, 7}) {
        item.type = type;
        EXPECT_EQ(m_pWnd->GetMediaSourcePath(vlc, item), L"rtmp://lib.test/live/s") << type;
    }
    item.type = 53;
    m_engine.ClearCalls();
    EXPECT_EQ(m_pWnd->GetMediaSourcePath(vlc, item), L"");
    EXPECT_EQ(m_engine.CountCalls("GetMediaSource"), 0);

    EXPECT_TRUE(m_pWnd->IsMonitorFreezingPic());
    m_pWnd->SetMonitorFreezingPic(false);
    EXPECT_FALSE(m_pWnd->IsMonitorFreezingPic());
}

// The exit prompt alone: who sees the tick box, and what each ending reports.
TEST_F(MainWnd, ExitPromptTickAndAnswers)
{
    ASSERT_TRUE(Open());
    struct stCase {
        bool official;
        const wchar_t* button;
        bool tickAtClick;
        UINT result;
        bool stop;
        const char* why;
    } cases[] = {
        {false, L"ID_Lum_Button_OK_UI", true, 1, true, "hidden and ticked: every other account sends the notice"},
        {true, L"ID_Lum_Button_OK_UI", false, 1, false, "the official host unticked it"},
        {true, L"ID_Lum_Button_OK_UI", true, 1, true, "the official host left it ticked"},
        {false, L"ID_SELECT_BTN_CLOSE", true, 2, false, "the close button"},
        {true, L"ID_Lum_Button_Cancel_UI", true, 2, false, "Cancel"},
    };
    for (const stCase& c : cases) {
        CWndExitPrompt prompt(L"exit_prompt.xml", L"skin", m_pWnd, c.official);
        ASSERT_TRUE(prompt.CreateWnd(m_pWnd->GetHWND(), L"星澜logo", 0x10CF0000, 0x80));
        bool tickShown = false, tickTicked = false;
        QTimer::singleShot(0, [&] {
            // "windowinit" comes once the window shows; answer after it.
            PumpUntil([&] { return prompt.GetPaintManager()->IsWindowInitSent(); }, 5000);
            auto* tick = static_cast<COptionUI*>(prompt.GetPaintManager()->FindControl(L"ID_EXIT_STOP_LIVE"));
            tickShown = tick->IsVisible();
            tickTicked = tick->IsSelected();
            tick->Selected(c.tickAtClick, false);
            prompt.GetPaintManager()->SendNotify(prompt.GetPaintManager()->FindControl(c.button), L"click");
        });
        EXPECT_EQ(prompt.ShowModal(), c.result) << c.why;
        EXPECT_EQ(prompt.IsStopLiveChecked(), c.stop) << c.why;
        EXPECT_EQ(tickShown, c.official) << c.why;
        EXPECT_TRUE(tickTicked) << c.why;
    }
}

// The session ends while the exit prompt is open and a dialog of the same title (the
// logo dialog's) opened after it: the prompt takes the OK and the program ends; the
// other dialog goes with the window.
TEST_F(MainWnd, TheSessionsEndAnswersTheExitPromptNotItsNamesake)
{
    ASSERT_TRUE(Open());
    HWND main = m_pWnd->GetHWND(), logo = nullptr, prompt = nullptr;
    QElapsedTimer since;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // A prompt still open long after the end ends its own loop, so that the case
        // fails rather than hangs.
        if (logo) {
            if (IsWindow(prompt) && since.elapsed() > 20000) ::PostMessageW(prompt, WM_CLOSE, 2, 0);
            return;
        }
        HWND found = FindWindowW(nullptr, L"星澜logo");
        if (!found || !dynamic_cast<CWndExitPrompt*>(WindowProcOf(found))) return;
        prompt = found;
        auto* dialog = new CWndBase(L"select_logo.xml", L"skin", m_pWnd, true);
        if (!dialog->CreateWnd(main, L"星澜logo", 0x10CF0000, 0x80)) return;
        logo = dialog->GetHWND();
        ASSERT_EQ(FindWindowW(nullptr, L"星澜logo"), logo) << "the newer of the two is found by the title";
        since.start();
        SendMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP);
    });
    timer.start();
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return logo && !IsWindow(prompt); }, 60000));
    EXPECT_FALSE(IsWindow(main)) << "the prompt was answered and the program ended";
    timer.stop();
    EXPECT_FALSE(IsWindow(logo));
    EXPECT_EQ(m_engine.CountCalls("Release"), 1);
}

TEST_F(MainWnd, LockThenUnlockTellsTheEngineAndSwapsTheButtons)
{
    ASSERT_TRUE(Open());
    HWND window = FindWindowW(L"WndLockRes", nullptr);
    auto* lock = window ? dynamic_cast<CWndLockRes*>(WindowProcOf(window)) : nullptr;
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    CPaintManagerUI* manager = lock->GetPaintManager();
    CControlUI* lockButton = manager->FindControl(L"ID_LOCK_BTN_LOCK");
    CControlUI* unlockButton = manager->FindControl(L"ID_LOCK_BTN_UNLOCK");
    ASSERT_TRUE(lockButton && unlockButton);
    EXPECT_TRUE(lockButton->IsVisible());
    EXPECT_FALSE(unlockButton->IsVisible());

    std::wstring name = m_engine.AddImageSource(Picture(L"l.png").c_str(), 100, false, 0, 0, 0, 0);
    manager->SendNotify(lockButton, L"click");
    EXPECT_EQ(m_engine.LastCall("SetSourcesLocked").args, std::vector<std::wstring>{L"1"});
    EXPECT_TRUE(m_engine.IsSourceLocked(name.c_str()));
    EXPECT_FALSE(lockButton->IsVisible());
    EXPECT_TRUE(unlockButton->IsVisible());
    manager->SendNotify(unlockButton, L"click");
    EXPECT_EQ(m_engine.LastCall("SetSourcesLocked").args, std::vector<std::wstring>{L"0"});
    EXPECT_FALSE(m_engine.IsSourceLocked(name.c_str()));
    EXPECT_TRUE(lockButton->IsVisible());
    EXPECT_EQ(m_engine.CountCalls("SetSourcesLocked"), 2);
}

TEST(CpuLoad, FromTwoSamplesOfProcStat)
{
    // Kernel time includes idle time.
    EXPECT_EQ(CpuLoadBetween({100, 300, 100}, {130, 400, 200}), 85);   // 200 busy-or-idle, 30 idle
    EXPECT_EQ(CpuLoadBetween({100, 300, 100}, {300, 500, 100}), 0);
    EXPECT_EQ(CpuLoadBetween({100, 300, 100}, {100, 300, 200}), 100);
    EXPECT_EQ(CpuLoadBetween({100, 300, 100}, {100, 300, 100}), 0) << "no time passed";
    EXPECT_EQ(CpuLoadBetween({100, 300, 100}, {}), 0) << "an unread sample";

    QTemporaryDir folder;
    std::string stat = folder.path().toStdString() + "/stat";
    {
        std::ofstream out(stat);
        out << "cpu  10 2 30 400 5 6 7 8 0 0\ncpu0 1 1 1 1 1 1 1 1 0 0\n";
    }
    stCpuTimes times = ReadCpuTimes(stat.c_str());
    EXPECT_EQ(times.idle, 405u);
    EXPECT_EQ(times.kernel, 405u + 30 + 6 + 7 + 8);
    EXPECT_EQ(times.user, 12u);
    stCpuTimes none = ReadCpuTimes((folder.path().toStdString() + "/missing").c_str());
    EXPECT_EQ(none.idle + none.kernel + none.user, 0u);
    EXPECT_GT(ReadCpuTimes().kernel, 0u) << "this machine's /proc/stat";
}

// The statistics panel made by the start of publishing, ticked by hand (its own
// timer is stopped so that only the test's ticks count).
class StatisticsPanel : public MainWnd {
protected:
    CWndObsOnLineInfo* OpenPanel()
    {
        if (!Open(false)) return nullptr;
        m_engine.SetFrameRate(30);
        PostMessageW(m_pWnd->GetHWND(), WM_PUBLISH_STARTED, 0, 0);
        PumpUntil([] { return FindWindowW(L"WndObsOnLineInfo", nullptr) != nullptr; }, 5000);
        m_hPanel = FindWindowW(L"WndObsOnLineInfo", nullptr);
        auto* panel = m_hPanel ? dynamic_cast<CWndObsOnLineInfo*>(WindowProcOf(m_hPanel)) : nullptr;
        if (panel) KillTimer(m_hPanel, CWndObsOnLineInfo::kTimerId);
        return panel;
    }
    // One second at this measured rate; the alert messages it posted are handled.
    void Tick(int fps)
    {
        m_engine.SetStats(fps, 250000, 7);
        SendMessageW(m_hPanel, WM_TIMER, CWndObsOnLineInfo::kTimerId, 0);
        QCoreApplication::processEvents();
    }
    // The alert's changes so far: 1 shown, 0 hidden.
    std::vector<int> Alerts()
    {
        std::vector<int> alerts;
        for (const auto& call : m_pWnd->GetRecordedCalls())
            if (call.op == "ShowFrameAlert") alerts.push_back(call.value);
        return alerts;
    }
    std::wstring Text(const wchar_t* label)
    {
        auto* panel = dynamic_cast<CWndObsOnLineInfo*>(WindowProcOf(m_hPanel));
        return panel->GetPaintManager()->FindControl(label)->GetText().GetData();
    }
    HWND m_hPanel = nullptr;
};

TEST_F(StatisticsPanel, FrameAlertComesAtTheSecondLowSecondAndGoesWhenTheCounterIsBackAtZero)
{
    CWndObsOnLineInfo* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    // Good seconds take the counter from 0 to -2 and back to 0: four leave it at rest.
    for (int i = 0; i < 4; ++i) Tick(26);
    EXPECT_TRUE(Alerts().empty()) << "4 below the setting is no alert";

    Tick(25);
    EXPECT_TRUE(Alerts().empty()) << "counter 2";
    Tick(25);
    EXPECT_EQ(Alerts(), std::vector<int>{1}) << "counter 4";
    Tick(25);
    Tick(25);
    EXPECT_EQ(Alerts(), std::vector<int>{1}) << "counter held at 3: one message per change";
    Tick(30);
    Tick(30);
    EXPECT_EQ(Alerts(), (std::vector<int>{1})) << "from 3: 1, -1";
    Tick(30);
    EXPECT_EQ(Alerts(), (std::vector<int>{1, 0})) << "then 0";

    Tick(25);
    Tick(25);
    EXPECT_EQ(Alerts(), (std::vector<int>{1, 0, 1})) << "counter 4";
    Tick(30);
    EXPECT_EQ(Alerts().size(), 3u);
    Tick(30);
    EXPECT_EQ(Alerts(), (std::vector<int>{1, 0, 1, 0})) << "from 4: 2, 0";

    EXPECT_EQ(Text(L"ID_lum_Text_Show_BPS"), L"码率:2000 kb/s ");
    EXPECT_EQ(Text(L"ID_lum_Text_Show_FPS"), L"FPS:30 ");
    EXPECT_EQ(Text(L"ID_lum_Text_LOST_FRAME"), L"丢帧:7");
    std::wstring cpu = Text(L"ID_lum_Text_CPU");
    EXPECT_EQ(cpu.rfind(L"CPU:", 0), 0u);
    EXPECT_EQ(cpu.back(), L'%');
}

TEST_F(StatisticsPanel, CpuColourFollowersAltF4AndClose)
{
    CWndObsOnLineInfo* panel = OpenPanel();
    ASSERT_NE(panel, nullptr);
    auto* cpu = static_cast<CLabelUI*>(panel->GetPaintManager()->FindControl(L"ID_lum_Text_CPU"));
    panel->ShowStatistics(1, 2, 3, 69);
    EXPECT_EQ(cpu->GetText(), L"CPU:69%");
    EXPECT_EQ(cpu->GetTextColor(), 0xFFCCCCCCu) << "grey below 70";
    panel->ShowStatistics(1, 2, 3, 70);
    EXPECT_EQ(cpu->GetText(), L"CPU:70%");
    EXPECT_EQ(cpu->GetTextColor(), 0xFFFF0000u) << "red from 70";

    // Counts reach the panel only while live.
    m_pWnd->SetLive(false);
    std::wstring before = Text(L"ID_lum_Attention_Num");
    m_pWnd->UpdateRoomInfo("3", "11");
    EXPECT_EQ(Text(L"ID_lum_Attention_Num"), before);
    m_pWnd->SetLive(true);
    m_pWnd->UpdateRoomInfo("3", "12");
    EXPECT_EQ(Text(L"ID_lum_Attention_Num"), L"本次直播新增关注数: 12");

    // Alt+F4 over the panel is taken: the panel stays.
    QKeyEvent altF4(QEvent::KeyPress, Qt::Key_F4, Qt::AltModifier);
    QCoreApplication::sendEvent(WidgetFromHandle(m_hPanel), &altF4);
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsWindow(m_hPanel));

    QWidget* widget = WidgetFromHandle(m_hPanel);
    panel->GetPaintManager()->UpdateLayout();
    QImage shot = widget->grab().toImage();
    EXPECT_TRUE(shot.save(QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()) + "statistics_panel.png"));

    // The alert is up when publishing ends: the panel's close takes it down, and a
    // follower count arriving afterwards reaches nothing.
    Tick(20);
    Tick(20);
    ASSERT_EQ(Alerts(), std::vector<int>{1});
    PostMessageW(m_pWnd->GetHWND(), WM_OBS_ONLINE_END, 0, 0);
    m_pWnd->UpdateRoomInfo("3", "13");
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(m_hPanel); }));
    m_pWnd->UpdateRoomInfo("3", "14");
    ASSERT_TRUE(PumpUntil([&] { return Alerts().size() == 2; }));
    EXPECT_EQ(Alerts().back(), 0);
    EXPECT_NE(Log().find(L"CWndObsOnLineInfo Release End:"), std::wstring::npos);
}

// Drives the rename dialog: each attempt is typed and OK clicked once the previous
// message box is gone; the boxes' texts are kept.
class CRenameDriver {
public:
    CRenameDriver(CWndRename& dialog, std::vector<std::wstring> attempts)
        : m_dialog(dialog), m_hWnd(dialog.GetHWND()), m_attempts(std::move(attempts))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Step(); });
        m_timer.start();
    }
    CBoxAnswerer boxes;
    std::wstring editAtStart;
    std::function<void(HWND)> onShown;   // once, before the first attempt

private:
    void Step()
    {
        if (!IsWindow(m_hWnd)) return;   // the dialog deleted itself
        CPaintManagerUI* manager = m_dialog.GetPaintManager();
        if (m_busy || !manager->IsWindowInitSent() || FindWindowW(L"WndBase", L"星澜提示框")) return;
        if (m_next == 0) {
            editAtStart = manager->FindControl(L"ID_RENAME_EDIT")->GetText().GetData();
            if (onShown) onShown(m_hWnd);
        }
        if (m_next >= m_attempts.size() || boxes.texts.size() < m_next) return;
        m_busy = true;
        manager->FindControl(L"ID_RENAME_EDIT")->SetText(m_attempts[m_next++].c_str());
        manager->SendNotify(manager->FindControl(L"ID_Lum_Button_OK_UI"), L"click");
        m_busy = false;
    }
    CWndRename& m_dialog;
    HWND m_hWnd;
    std::vector<std::wstring> m_attempts;
    size_t m_next = 0;
    bool m_busy = false;
    QTimer m_timer;
};

TEST_F(MainWnd, RenameDialogTellsWhatIsWrongAndStaysOpen)
{
    AddPicture(L"a.png");
    AddPicture(L"b.png");
    ASSERT_TRUE(Open());
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 2u);
    const std::wstring& old = names[0];

    {
        // The same name closes with OK and asks the engine nothing.
        auto* dialog = new CWndRename(L"WndRename.xml", L"skin", m_pWnd, old.c_str());
        ASSERT_TRUE(dialog->CreateWnd(m_pWnd->GetHWND(), L"星澜重命名", 0x10CF0000, 0x80));
        CRenameDriver driver(*dialog, {old});
        EXPECT_EQ(dialog->ShowModal(), 1u);
        EXPECT_EQ(driver.editAtStart, old);
        EXPECT_TRUE(driver.boxes.texts.empty());
        EXPECT_EQ(m_engine.CountCalls("RenameSource"), 0);
    }
    {
        auto* dialog = new CWndRename(L"WndRename.xml", L"skin", m_pWnd, old.c_str());
        ASSERT_TRUE(dialog->CreateWnd(m_pWnd->GetHWND(), L"星澜重命名", 0x10CF0000, 0x80));
        CRenameDriver driver(*dialog, {L"", names[1], std::wstring(600, L'长'), L"新的名字"});
        bool saved = false;
        driver.onShown = [&](HWND window) {
            saved = WidgetFromHandle(window)->grab().save(
                QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()) + "rename_dialog.png");
        };
        EXPECT_EQ(dialog->ShowModal(), 1u);
        EXPECT_EQ(driver.boxes.texts, (std::vector<std::wstring>{L"资源名称不能为空", L"该资源名称已存在，请重新命名！",
                                                                  L"重命名失败，请重试！"}));
        EXPECT_EQ(m_engine.CountCalls("RenameSource"), 2) << "the 600 characters and the good name";
        EXPECT_TRUE(saved);
    }
    EXPECT_EQ(ItemNames()[0], L"新的名字");
    EXPECT_EQ(m_engine.GetSourceNames(L"场景一")[0], L"新的名字");
    EXPECT_EQ(RowNames()[0], L"新的名字");
}

// The user's picture beside the name: a missing file shows the skin's stand-in; a
// path holding "'" is still read and drawn.
TEST_F(MainWnd, HeadPictureMissingOrWithAQuoteInItsPath)
{
    struct stCase {
        const wchar_t* file;   // null: a path that does not exist
        const wchar_t* shown;
        const char* why;
    } cases[] = {
        {nullptr, L"file='PNG_NoLanding_Head.png' source='0,0,64,64'", "missing: the stand-in, at its own size"},
        {L"it's me.png", L"\"", "quoted with \""},
    };
    for (const stCase& c : cases) {
        m_headImage = c.file ? Picture(c.file, Qt::blue) : Utf8ToWide(m_folders.Root()) + L"/no such head.png";
        ASSERT_TRUE(Open()) << c.why;
        CControlUI* head = Find<CControlUI>(L"ControlUI9");
        ASSERT_NE(head, nullptr);
        std::wstring image = head->GetBkImage();
        EXPECT_NE(image.find(c.shown), std::wstring::npos) << c.why << ": " << QString::fromStdWString(image).toStdString();
        if (c.file) {
            EXPECT_NE(image.find(L"file=\"" + m_headImage + L"\" source='0,0,40,30'"), std::wstring::npos) << c.why;
            // Drawn: the middle of the control is the picture's blue.
            m_pWnd->GetMainPaintManager()->UpdateLayout();
            QImage shot = WidgetFromHandle(m_pWnd->GetHWND())->grab().toImage();
            RECT at = head->GetPos();
            EXPECT_EQ(QColor(shot.pixel((at.left + at.right) / 2, (at.top + at.bottom) / 2)), QColor(Qt::blue)) << c.why;
        }
        Destroy();
    }
}

// Over the preview the drawing tool's pen (mode 0) or eraser (mode 1) shows; with
// the tool closed (mode 2) the arrow.
TEST_F(MainWnd, PreviewCursorFollowsTheDrawingMode)
{
    ASSERT_TRUE(Open());
    HWND pane = m_pWnd->GetSubVideo()->GetHWND();
    QWidget* widget = WidgetFromHandle(pane);
    ASSERT_NE(widget, nullptr);
    auto moveOver = [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    };
    struct stCase {
        int mode;
        UINT cursor;   // 0: the arrow
        QPoint hotSpot;
    } cases[] = {{0, 116, QPoint(1, 30)}, {1, 131, QPoint(8, 24)}, {2, 0, QPoint()}, {0, 116, QPoint(1, 30)}};
    for (const stCase& c : cases) {
        m_pWnd->SetDrawMode(c.mode);
        moveOver();
        if (!c.cursor) {
            EXPECT_EQ(GetCursorOfWindow(pane), nullptr) << c.mode;
            EXPECT_EQ(widget->cursor().shape(), Qt::ArrowCursor) << c.mode;
            continue;
        }
        HCURSOR expected = CPaintManagerUI::LoadSkinCursor(c.cursor);
        ASSERT_NE(expected, nullptr) << "the skin holds CURSOR_" << c.cursor << ".png";
        EXPECT_EQ(GetCursorOfWindow(pane), expected) << c.mode;
        EXPECT_EQ(widget->cursor().shape(), Qt::BitmapCursor) << c.mode;
        EXPECT_EQ(widget->cursor().hotSpot(), c.hotSpot) << c.mode;
    }
}

// Self-deleting windows whose skin fails are gone with their failed create: the
// main window forgets them, and every later use (placing, publishing, dialogs, a
// message box) finds nothing instead of freed memory (the sanitizer build sees any use).
TEST_F(MainWnd, WindowsWhoseSkinFailsAreForgottenNotFreedAgain)
{
    ASSERT_TRUE(OpenProgramSkinWithout(m_folders.Root(),
                                       {"WndFrameAlert.xml", "WndSubVideo.xml", "WndCommCtrl.xml", "WndLockRes.xml",
                                        "WndShowObsOnLineInfo.xml", "select_image.xml", "WndMsgBox.xml", "WndRename.xml"}));
    ASSERT_TRUE(Open());
    HWND main = m_pWnd->GetHWND();
    m_pWnd->OpenImageDialog();
    EXPECT_EQ(ShowMsgBox(main, L"text", L"caption", MB_OK, 0), 0u);
    ASSERT_TRUE(PostAndWait(OBS_ONLINE_SUCCESS, 0, 0));
    SetWindowPos(main, nullptr, 10, 10, 1200, 800, SWP_NOZORDER);
    ASSERT_TRUE(PostAndWait(WM_STOP_PUBLISH, 0, 0));
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsWindow(main));
    std::wstring log = Log();
    for (const wchar_t* skin : {L"WndFrameAlert.xml", L"WndSubVideo.xml", L"WndCommCtrl.xml", L"WndLockRes.xml",
                                L"select_image.xml", L"WndMsgBox.xml"})
        EXPECT_NE(log.find(std::wstring(L"its skin ") + skin + L" gave no control"), std::wstring::npos)
            << QString::fromStdWString(skin).toStdString();
    ASSERT_TRUE(OpenProgramSkin());
}
