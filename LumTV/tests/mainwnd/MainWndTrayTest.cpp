// The main window's tray icon and menu, the pages it opens in the browser (through
// a recording xdg-open), its floating windows' places read back from the X server,
// the media rows' play and pause buttons on the fake engine, and the real barrage
// tool started, refused and ended against the site simulator.
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MainWndMessages.h"
#include "SiteSimulator.h"
#include "SiteUrl.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "WndCommCtrl.h"
#include "WndLockRes.h"
#include "WndObsOnLineInfo.h"
#include "WndSubVideo.h"

#include "win32/Process.h"
#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

#include <filesystem>
#include <sys/stat.h>

using namespace startup_test;
using namespace DuiLib;

namespace {

const char* const kHostToken = "a0e69ff2e3a174ce956c19f6";   // the simulator's host of room 10001
// Only the text of this address matters to the browser checks: it is compared with what the
// recording xdg-open was given.
const wchar_t* const kRoomUrl = L"http://127.0.0.1:1/room/10001";

// Goes through QString, so the result is UTF-8 and can be compared with file text, process paths
// and the record of opened pages.
std::string Narrow(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::wstring& text, const std::wstring& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Answers the exit prompt with Cancel whenever one opens, counting them.
class CExitCanceller {
public:
    // Works by polling every 10 ms, so it acts only while the test pumps the event loop. It must
    // be created before the command that opens the prompt and live until the prompt has been
    // answered.
    CExitCanceller()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            HWND prompt = FindWindowW(nullptr, L"星澜logo");
            auto* window = prompt ? dynamic_cast<WindowImplBase*>(WindowProcOf(prompt)) : nullptr;
            if (!window || prompt == m_last) return;
            // Remembered before the click is sent, so a tick that comes while this prompt is still
            // closing neither clicks nor counts it again.
            m_last = prompt;
            ++opened;
            CPaintManagerUI* manager = window->GetPaintManager();
            manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Cancel_UI"), L"click");
        });
        m_timer.start();
    }
    int opened = 0;

private:
    QTimer m_timer;
    HWND m_last = nullptr;
};

// Each test gets its own folders, fake engine and window. A test may set up the engine or the
// browser record first, then calls Open, then drives the window through Find, Click and Command.
class MainWndTray : public ::testing::Test {
protected:
    // The display comes first because everything after it may need one. The start questions are
    // settled for room 10001 before any window exists, and Open uses that same room number.
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(0);
        ASSERT_TRUE(OpenProgramSkin(true));
        startup_test::SkipStartQuestions(m_folders.Talvern(), L"10001");
    }
    // The window goes first, while the engine it was given is still alive, as members are
    // destroyed only after TearDown. The pointer is null if the test was skipped or never called
    // Open. An empty m_oldPath means there is no saved PATH to put back.
    void TearDown() override
    {
        main_wnd_test::EndMainWnd(m_pWnd);
        if (!m_oldPath.empty()) setenv("PATH", m_oldPath.c_str(), 1);
    }
    // Creates the window, gives it the account values, and only then shows it and pumps events.
    // Returns false if the creation fails or if the window is not both initialised and on screen
    // within 15 seconds, so callers assert on it before using m_pWnd.
    bool Open(bool offline = true, const std::string& token = "token-abc", const std::string& socketUrl = "")
    {
        // The factory hands out the fixture's own engine, so scenes and sources a test added
        // before Open are what the window finds, and later calls can be counted on the same
        // object.
        m_pWnd = new CLumTVWnd(false, [this]() -> IObsCore* { return &m_engine; });
        if (!m_pWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) return false;
        m_pWnd->SetPushStream(L"rtmp://127.0.0.1:1/live", L"room10001_key");
        m_pWnd->SetToken(token);
        m_pWnd->SetRoomNum(L"10001");
        m_pWnd->SetRoomUrl(kRoomUrl);
        m_pWnd->SetSocketUrl(socketUrl);
        m_pWnd->SetOfflineLogin(offline);
        m_pWnd->SetIsHoster(true);
        ::ShowWindow(m_pWnd->GetHWND(), SW_SHOW);
        return PumpUntil([this] { return m_pWnd->IsInitialised() && IsWindowOnScreen(m_pWnd->GetHWND()); }, 15000);
    }
    HWND MainWnd() const { return m_pWnd->GetHWND(); }
    // The cast is unchecked: the caller must name the type the skin really gives this control. A
    // name that is not found comes back as null.
    template <class T>
    T* Find(const wchar_t* name) { return static_cast<T*>(m_pWnd->GetMainPaintManager()->FindControl(name)); }
    // Sends the notification straight to the paint manager without moving the pointer, so neither
    // the control's place nor its visibility matters.
    void Click(const wchar_t* name) { m_pWnd->GetMainPaintManager()->SendNotify(Find<CControlUI>(name), L"click"); }
    // The item's name travels as a heap-allocated string inside the WPARAM, and nothing here frees
    // it after the call.
    void Command(const wchar_t* item) { m_pWnd->OnMenuCommand((WPARAM) new CDuiString(item), 0); }

    // xdg-open, first on PATH, writes each call's arguments and, for a file, the
    // file's text into one line of the record.
    void RecordBrowser()
    {
        std::string bin = m_folders.Root() + "/bin";
        std::filesystem::create_directories(bin);
        m_opened = m_folders.Root() + "/opened.txt";
        // An address is not a file, so its page part stays empty and the line ends in a bare
        // separator: one argument X gives "1 X | ". The leading count shows whether anything else
        // was passed along. Lines are appended, so their order is the order of the calls.
        ASSERT_TRUE(WriteFile(bin + "/xdg-open", "#!/bin/sh\nif [ -f \"$1\" ]; then page=$(cat \"$1\"); fi\n"
                                                 "echo \"$# $* | $page\" >> '" + m_opened + "'\n"));
        // Without the execute bit the PATH search would pass over the script and could reach a
        // real xdg-open.
        chmod((bin + "/xdg-open").c_str(), 0700);
        m_oldPath = getenv("PATH") ? getenv("PATH") : "";
        // The window's child processes inherit this PATH, so it has to be changed before anything
        // is opened.
        setenv("PATH", (bin + ":" + m_oldPath).c_str(), 1);
    }
    // Only text ended by a newline counts as a line, so a record caught half written is left for
    // the next poll.
    std::vector<std::string> Opened()
    {
        std::vector<std::string> lines;
        std::string text = ReadFile(m_opened);
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The next line of the record, once it comes.
    std::string NextOpened()
    {
        // m_nSeen is the number of lines already handed out. With 2 seen, this waits for a third
        // and returns index 2. On a timeout the count stays as it was and the marker text makes
        // the caller's comparison fail readably.
        size_t next = m_nSeen + 1;
        if (!PumpUntil([&] { return Opened().size() >= next; }, 10000)) return "<nothing opened>";
        m_nSeen = next;
        return Opened()[next - 1];
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    // Null until Open, then ended by TearDown rather than by a destructor.
    CLumTVWnd* m_pWnd = nullptr;
    std::string m_opened, m_oldPath;
    size_t m_nSeen = 0;
};

// Gives null for no icon and also for two or more, so a test that asserts on the result catches a
// duplicate as well as a missing icon.
QSystemTrayIcon* TrayIcon()
{
    QObject* holder = QCoreApplication::instance()->findChild<QObject*>("kavro_tray_icons");
    QList<QSystemTrayIcon*> icons = holder ? holder->findChildren<QSystemTrayIcon*>() : QList<QSystemTrayIcon*>();
    return icons.size() == 1 ? icons.first() : nullptr;
}

} // namespace

TEST_F(MainWndTray, TheIconShowsTheWindowAndOpensItsMenuUpLeftOfThePointer)
{
    ASSERT_TRUE(Open());
    QSystemTrayIcon* icon = TrayIcon();
    ASSERT_NE(icon, nullptr) << "one icon, added at the initialisation";
    EXPECT_EQ(icon->toolTip().toStdWString(), L"星澜助手");
    // The property holds the message number the window is notified with; the test later posts that
    // same message by hand.
    EXPECT_EQ(icon->property("callback").toUInt(), (unsigned)WM_TRAY_NOTIFY);

    // A left click (513): back from the minimised state, in front.
    ::ShowWindow(MainWnd(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([this] { return IsIconic(MainWnd()); }));
    // Emitting the signal stands in for a real click, so no desktop panel has to be showing the
    // icon.
    Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(PumpUntil([this] {
        return !IsIconic(MainWnd()) && IsWindowOnScreen(MainWnd()) && WidgetFromHandle(MainWnd())->isActiveWindow();
    }));

    // Other notices show nothing.
    ::PostMessageW(MainWnd(), WM_TRAY_NOTIFY, 0, WM_MOUSEMOVE);
    // The condition is never true, so this just runs the event loop for 300 ms, giving an unwanted
    // menu time to appear. The same idiom serves the other checks that nothing happens.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(FindWindowW(L"MenuWnd", nullptr), nullptr);

    // A right click (516): the tray menu at the pointer minus (134, 108).
    QCursor::setPos(900, 700);
    // The menu is placed from the pointer, so the move must have taken effect before the click.
    // For (900, 700) the menu belongs at (766, 592).
    ASSERT_TRUE(PumpUntil([] { POINT p{}; return GetCursorPos(&p) && p.x == 900 && p.y == 700; }));
    Q_EMIT icon->activated(QSystemTrayIcon::Context);
    HWND menu = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (menu = FindWindowW(L"MenuWnd", nullptr)) != nullptr && IsWindowOnScreen(menu); }));
    int x = 0, y = 0, w = 0, h = 0;
    // Asks the X server rather than the widget, and polls because a move reaches the server some
    // time after it is requested. The coordinates live outside the lambda so the failure text can
    // print the last ones read.
    EXPECT_TRUE(PumpUntil([&] {
        return WindowGeometry(WidgetFromHandle(menu)->winId(), x, y, w, h) && x == 900 - 134 && y == 700 - 108;
    })) << "the X server has the menu at " << x << ", " << y;
    auto* menuWnd = dynamic_cast<CMenuWnd*>(WindowProcOf(menu));
    ASSERT_NE(menuWnd, nullptr);
    EXPECT_EQ(menuWnd->GetOwnerWindow(), MainWnd());
    struct {
        const wchar_t* item;
        const wchar_t* text;
    } items[] = {{L"ID_MENU_TRAY_SHOW_WND", L"显示主界面"},
                 {L"ID_MENU_TRAY_OPEN_HOME", L"打开主页"},
                 {L"ID_MENU_TRAY_ENTER_OBS_ROOM", L"进入直播间"},
                 {L"ID_MENU_TRAY_EXIT", L"退出"}};
    for (const auto& item : items) {
        CControlUI* element = menuWnd->GetPaintManager()->FindControl(item.item);
        ASSERT_NE(element, nullptr) << Narrow(item.item);
        EXPECT_EQ(std::wstring(element->GetText().GetData()), item.text);
    }

    // Choosing "显示主界面" reaches the window through the menu's message.
    ::ShowWindow(MainWnd(), SW_MINIMIZE);
    ASSERT_TRUE(PumpUntil([this] { return IsIconic(MainWnd()); }));
    menuWnd->Choose(static_cast<CMenuElementUI*>(menuWnd->GetPaintManager()->FindControl(L"ID_MENU_TRAY_SHOW_WND")));
    EXPECT_TRUE(PumpUntil([this] { return !IsIconic(MainWnd()) && IsWindowOnScreen(MainWnd()); }));
    EXPECT_TRUE(PumpUntil([] { return FindWindowW(L"MenuWnd", nullptr) == nullptr; })) << "the menu closed";
}

TEST_F(MainWndTray, MenuItemsShowTheWindowOpenTheSiteAndTheRoomAndClose)
{
    RecordBrowser();
    ASSERT_TRUE(Open());

    ::ShowWindow(MainWnd(), SW_HIDE);
    ASSERT_TRUE(PumpUntil([this] { return !IsWindowVisible(MainWnd()); }));
    Command(L"ID_MENU_TRAY_SHOW_WND");
    EXPECT_TRUE(PumpUntil([this] { return IsWindowOnScreen(MainWnd()); })) << "a hidden window is shown";

    Command(L"ID_MENU_TRAY_OPEN_HOME");
    EXPECT_EQ(NextOpened(), "1 " + Narrow(MakeSiteUrlW(L"")) + " | ");
    Command(L"ID_MENU_TRAY_ENTER_OBS_ROOM");
    EXPECT_EQ(NextOpened(), "1 " + Narrow(kRoomUrl) + " | ");

    // Must be running before the exit command, since the prompt needs an answer while events are
    // pumped.
    CExitCanceller canceller;
    Command(L"ID_MENU_TRAY_EXIT");
    EXPECT_TRUE(PumpUntil([&] { return canceller.opened == 1; })) << "the close asks first";
    // Leaves time for a close that went ahead despite the cancel to destroy the window before the
    // check.
    PumpUntil([] { return false; }, 200);
    EXPECT_TRUE(IsWindow(MainWnd())) << "cancelled";
}

TEST_F(MainWndTray, HelpRoomPageAndActivitiesOpenInTheBrowserAndTheTokenStaysOffItsCommandLine)
{
    RecordBrowser();
    ASSERT_TRUE(Open());

    Click(L"ID_MAIN_BTN_HELP");
    EXPECT_EQ(NextOpened(), "1 " + Narrow(MakeSiteUrlW(L"/news/3")) + " | ");
    Click(L"ButtonUI9");
    EXPECT_EQ(NextOpened(), "1 " + Narrow(kRoomUrl) + " | ");

    Click(L"ID_MAIN_BTN_TOOM_ACTIVITIES");
    std::string line = NextOpened();
    // Splits at the first separator, which is three characters long: what xdg-open received stands
    // before it, the text of the file it was pointed at after it.
    std::string arguments = line.substr(0, line.find(" | ")), page = line.substr(line.find(" | ") + 3);
    // Other processes can read a command line, so the token may appear only in the page's text.
    EXPECT_EQ(arguments.find("token-abc"), std::string::npos) << "not on xdg-open's command line: " << arguments;
    EXPECT_EQ(arguments.compare(0, 2, "1 "), 0) << "one argument: the private page";
    EXPECT_NE(page.find(Narrow(kRoomUrl) + "?token=token-abc"), std::string::npos) << "the page forwards: " << page;

    // Without a room address neither opens anything: the help line comes next.
    m_pWnd->SetRoomUrl(L"");
    Click(L"ButtonUI9");
    Click(L"ID_MAIN_BTN_TOOM_ACTIVITIES");
    Command(L"ID_MENU_TRAY_ENTER_OBS_ROOM");
    Click(L"ID_MAIN_BTN_HELP");
    // The record keeps the order of calls, so a page opened by one of the three earlier actions
    // would have come out here instead.
    EXPECT_EQ(NextOpened(), "1 " + Narrow(MakeSiteUrlW(L"/news/3")) + " | ");
    PumpUntil([] { return false; }, 300);
    // Catches a page that arrives late, after the help line was already read.
    EXPECT_EQ(Opened().size(), m_nSeen);
}

TEST_F(MainWndTray, ActivitiesNeedAToken)
{
    RecordBrowser();
    // The room address is still set, so the empty token is the only reason left for the activities
    // page not to open.
    ASSERT_TRUE(Open(true, ""));
    Click(L"ID_MAIN_BTN_TOOM_ACTIVITIES");
    Click(L"ID_MAIN_BTN_HELP");
    EXPECT_EQ(NextOpened(), "1 " + Narrow(MakeSiteUrlW(L"/news/3")) + " | ") << "nothing before the help page";
}

TEST_F(MainWndTray, FloatingWindowsTakeTheirAnchorsInTheRectangleOrThePreviewPanel)
{
    ASSERT_TRUE(Open());
    ::PostMessageW(MainWnd(), WM_PUBLISH_STARTED, 0, 0);   // makes the statistics panel
    auto byClass = [](const wchar_t* cls) { return WindowProcOf(FindWindowW(cls, nullptr)); };
    ASSERT_TRUE(PumpUntil([&] { return byClass(L"WndObsOnLineInfo") != nullptr; }));
    auto* link = dynamic_cast<CWindowWnd*>(byClass(L"WndCommCtrl"));
    auto* lock = dynamic_cast<CWindowWnd*>(byClass(L"WndLockRes"));
    auto* statistics = dynamic_cast<CWindowWnd*>(byClass(L"WndObsOnLineInfo"));
    // The frame-rate alert: the one untitled dialog of an offline window.
    auto* alert = dynamic_cast<CWindowWnd*>(byClass(L"WndBase"));
    ASSERT_TRUE(link && lock && statistics && alert);

    // Where the X server has a window: its top-left corner and size.
    auto geometry = [](CWindowWnd* window) {
        // The RECT returned here is not an ordinary one: right and bottom carry the width and
        // height, not the far edges. All later uses of its result depend on that.
        int x = 0, y = 0, w = 0, h = 0;
        WindowGeometry(WidgetFromHandle(window->GetHWND())->winId(), x, y, w, h);
        return RECT{x, y, w, h};
    };
    RECT client = geometry(m_pWnd);   // the main window is frameless: its client origin
    // Also confirms that the window found by the general class name really is the alert.
    ASSERT_EQ(geometry(alert).right, 240) << "the alert's skin width";
    CControlUI* panelControl = Find<CControlUI>(L"ID_PANEL_VIDEO_DIS");
    RECT panel = panelControl->GetPos();
    RECT inset = static_cast<CContainerUI*>(panelControl)->GetInset();
    ASSERT_EQ(inset.left, 8) << "the skin's inset, which two anchors add";
    m_pWnd->ShowFrameAlert(true);   // a hidden window's place reaches the X server only once shown

    struct stAnchor {
        CWindowWnd* window;
        const char* name;
        // The expected top-left corner for the rectangle (client coordinates) and the window's size.
        std::function<POINT(const RECT& r, int w, int h)> at;
    };
    // The alert is centred with the preview panel's width even when a rectangle is given. For the
    // rectangle starting at x = 100 it is expected at 100 + (panelWidth - 240) / 2 + 8.
    int panelWidth = panel.right - panel.left;
    std::vector<stAnchor> anchors = {
        {link, "link: right edge, centred vertically",
         [](const RECT& r, int w, int h) { return POINT{r.right - w, r.top + ((r.bottom - r.top) - h) / 2}; }},
        {lock, "lock: beside the bottom-right corner, outside",
         [](const RECT& r, int, int h) { return POINT{r.right, r.bottom - h}; }},
        {statistics, "statistics: top-left plus the inset",
         [&](const RECT& r, int, int) { return POINT{r.left + inset.left, r.top + inset.top}; }},
        {alert, "alert: centred on the panel's width, top plus the inset",
         [&](const RECT& r, int w, int) { return POINT{r.left + (panelWidth - w) / 2 + inset.left, r.top + inset.top}; }},
    };
    // In the first rectangle a link window of size w by h belongs at x = 701 - w, y = 50 + (402 -
    // h) / 2, and the lock at x = 701, y = 452 - h. The second is all zeros, which stands for the
    // preview panel's own area.
    for (const RECT& rect : {RECT{100, 50, 701, 452}, RECT{}}) {
        const RECT& area = rect.right ? rect : panel;
        for (const stAnchor& anchor : anchors) {
            // The size is read before the move, both to work out the anchor and to prove that
            // placing a window does not resize it.
            RECT before = geometry(anchor.window);
            m_pWnd->PlaceFloatingWindow(anchor.window, rect);
            POINT want = anchor.at(area, before.right, before.bottom);
            // The anchors are in the main window's client coordinates while the X server reports
            // screen positions, so the client origin is added.
            want.x += client.left;
            want.y += client.top;
            RECT now{};
            EXPECT_TRUE(PumpUntil([&] {
                now = geometry(anchor.window);
                return now.left == want.x && now.top == want.y;
            })) << anchor.name << (rect.right ? "" : ", zero rectangle") << ": at " << now.left << ", " << now.top
                << " for " << want.x << ", " << want.y;
            EXPECT_EQ(now.right, before.right) << anchor.name << ": width kept";
            EXPECT_EQ(now.bottom, before.bottom) << anchor.name << ": height kept";
        }
    }

    // The preview pane and a missing window stay where they are.
    RECT pane = geometry(m_pWnd->GetSubVideo());
    // This rectangle would be a valid target for the other windows, so an unchanged corner shows
    // that the pane is left out on purpose.
    m_pWnd->PlaceFloatingWindow(m_pWnd->GetSubVideo(), RECT{0, 0, 300, 300});
    m_pWnd->PlaceFloatingWindow(nullptr, RECT{0, 0, 300, 300});
    PumpUntil([] { return false; }, 200);
    RECT after = geometry(m_pWnd->GetSubVideo());
    EXPECT_TRUE(after.left == pane.left && after.top == pane.top);
}

TEST_F(MainWndTray, MediaRowsPlayAndPauseOnTheEngine)
{
    // The scene and its source are added before Open, so the list already has its single row when
    // the window is up.
    m_engine.AddScene(L"场景一");
    m_engine.SelectScene(L"场景一");
    stVideoListInfo record;
    std::wstring file = QString::fromStdString(m_folders.Root() + "/clip.mp4").toStdWString();
    ASSERT_TRUE(WriteFile(Narrow(file), "not really a video"));
    record.AddItem(file.c_str(), (int)file.size());
    record.nSourceType = 53;
    // The returned name is the key for every later call about this source, so an empty one would
    // make the rest meaningless.
    std::wstring media = m_engine.AddMediaSource(nullptr, &record);
    ASSERT_FALSE(media.empty());
    ASSERT_TRUE(Open());
    CListScene* list = m_pWnd->GetListScene();
    ASSERT_EQ(list->GetCount(), 1);
    CControlUI* row = list->GetItemAt(0);
    // Searches below the row itself, so a control of the same name elsewhere in the window is not
    // picked up.
    auto button = [&](const wchar_t* name) { return m_pWnd->GetMainPaintManager()->FindSubControlByName(row, name); };
    auto* eye = static_cast<COptionUI*>(button(L"ID_SCENE_LIST_OPT_SELECT"));
    ASSERT_TRUE(button(L"ID_PLAY_PANEL_BTN_PLAY") && button(L"ID_PLAY_PANEL_BTN_PAUSE") && eye);
    // Fetches the item anew on each use, so no reference is kept across a click that might change
    // the list.
    auto item = [&]() -> stSceneItem& { return m_pWnd->GetSceneItems(L"OptionUI7")[0]; };

    // Seeking depends on the position and playing on the state, separately. At 30 of 30 or 31 of
    // 30 the media goes back to 0, at 10 of 30 it does not; state 1 is never told to play, even
    // after a seek.
    struct {
        int state, time, length;
        bool seek, play;
        const char* why;
    } plays[] = {
        {6, 30, 30, true, true, "ended at its end: back to the start and played"},
        {4, 10, 30, false, true, "paused in the middle: played on"},
        {1, 10, 30, false, false, "already playing: left alone"},
        {1, 31, 30, true, false, "playing past its end: back to the start"},
    };
    for (const auto& c : plays) {
        // Hiding comes before the state is set, because it may itself pause the source and
        // overwrite that state. The call record is cleared last, so only what the click causes is
        // counted.
        eye->Selected(false);   // the host hid it (which may pause it)
        item().playing = false;
        m_engine.SetMediaState(media.c_str(), c.state);
        m_engine.SetMediaTime(media.c_str(), c.time);
        m_engine.SetMediaLength(media.c_str(), c.length);
        m_engine.ClearCalls();
        m_pWnd->GetMainPaintManager()->SendNotify(button(L"ID_PLAY_PANEL_BTN_PLAY"), L"click");
        EXPECT_EQ(m_engine.CountCalls("SeekMedia"), c.seek ? 1 : 0) << c.why;
        if (c.seek) {
            EXPECT_EQ(m_engine.LastCall("SeekMedia").args, (std::vector<std::wstring>{media, L"0"})) << c.why;
        }
        EXPECT_EQ(m_engine.CountCalls("PlayMedia"), c.play ? 1 : 0) << c.why;
        // The row is marked as playing in each case, including those where the engine needed no
        // play call.
        EXPECT_TRUE(item().playing) << c.why;
        EXPECT_TRUE(eye->IsSelected()) << c.why;
        EXPECT_TRUE(m_engine.IsSourceShown(media.c_str())) << c.why << ": the ticked eye shows it";
    }

    struct {
        int state;
        bool pause;
        const char* why;
    } pauses[] = {
        {1, true, "playing: paused"},
        {4, false, "already paused: no call"},
        {6, false, "ended: no call"},
    };
    for (const auto& c : pauses) {
        m_engine.SetMediaState(media.c_str(), c.state);
        // Set to true even for paused and ended media, so the check below proves that the click
        // clears it.
        item().playing = true;
        m_engine.ClearCalls();
        // The log keeps growing through the loop, so each case compares the count before and after
        // its own click.
        int logged = Count(LogText(m_folders.AppData()), L"Set Video Pause 1");
        m_pWnd->GetMainPaintManager()->SendNotify(button(L"ID_PLAY_PANEL_BTN_PAUSE"), L"click");
        EXPECT_EQ(m_engine.CountCalls("PauseMedia"), c.pause ? 1 : 0) << c.why;
        EXPECT_EQ(Count(LogText(m_folders.AppData()), L"Set Video Pause 1") - logged, c.pause ? 1 : 0) << c.why;
        EXPECT_FALSE(item().playing) << c.why;
    }
}

// The real barrage tool, copied into the program folder's "KavroTVBarrageTool",
// against the simulator's room-event service.
class BarrageToolStart : public MainWndTray {
protected:
    // A skip or fatal failure inside the base SetUp returns only from that function, so it is
    // checked here before going on.
    void SetUp() override
    {
        MainWndTray::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::filesystem::exists(DistDir() + "/KavroTVBarrageTool/KavroTVBarrageTool"))
            GTEST_SKIP() << "the barrage tool is not built here";
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        // The port is whatever follows the last colon of the base address: one ending in ":8080"
        // gives 8080.
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        // Set before any tool is started, because a child takes its environment at launch.
        setenv("KAVRO_CHAT_PORT", std::to_string(m_sim.EventsPort()).c_str(), 1);
        m_install = Narrow(CLumTVWnd::GetBarrageToolPath());
        std::filesystem::create_directories(std::filesystem::path(m_install).parent_path());
        std::filesystem::copy_file(DistDir() + "/KavroTVBarrageTool/KavroTVBarrageTool", m_install,
                                   std::filesystem::copy_options::overwrite_existing);
        // A program of the same name elsewhere: not ours.
        std::string other = m_folders.Root() + "/other/KavroTVBarrageTool";
        std::filesystem::create_directories(std::filesystem::path(other).parent_path());
        std::filesystem::copy_file("/bin/sleep", other);
        // The copy of sleep shares the tool's file name but not its path, so it shows whether
        // ending the tool goes by name alone. It would finish by itself after 120 seconds;
        // TearDown kills it sooner.
        ASSERT_TRUE(m_other.Start(other, {"120"}));
    }
    // The tool is ended while the window that can do it still exists, and its folder is removed
    // only afterwards. An empty m_install means SetUp stopped before the copy, so there is no
    // folder to remove.
    void TearDown() override
    {
        if (m_pWnd) m_pWnd->KillBarrageTool();
        m_other.Kill();
        MainWndTray::TearDown();
        if (!m_install.empty()) std::filesystem::remove_all(std::filesystem::path(m_install).parent_path());
        unsetenv("KAVRO_CHAT_PORT");
    }
    // Several processes can have this name, so the full path decides. The installed path is
    // resolved first to compare real locations, which needs the file to exist: canonical throws
    // for a missing one. Returns -1 when none matches.
    int ToolPid()
    {
        for (int pid : FindProcessesByExeName(L"KavroTVBarrageTool"))
            if (Narrow(GetProcessExePath(pid)) == std::filesystem::canonical(m_install).string()) return pid;
        return -1;
    }
    // Signal 0 sends nothing and only tells whether the pid exists. An ended child that has not
    // been reaped still has one, so a readable program path is asked for as well.
    bool Alive(pid_t pid) { return kill(pid, 0) == 0 && Narrow(GetProcessExePath(pid)) != ""; }
    // The simulator's record of its room-event service.
    Json::Value Events(const std::string& query)
    {
        // The query is appended as it stands, so callers must escape it themselves, as in
        // "login%20success".
        return m_sim.Call("GET", "/events?service=events&" + query)["events"];
    }

    CSiteSimulator m_sim;
    std::string m_install;
    CChild m_other;
};

TEST_F(BarrageToolStart, TheButtonStartsTheToolWhichLogsIntoTheRoomAndTheCloseButtonEndsOnlyIt)
{
    std::string socketUrl = "127.0.0.1:" + std::to_string(m_sim.EventsPort());
    ASSERT_TRUE(Open(false, kHostToken, socketUrl));
    std::string argument = "http://" + socketUrl + "|10001|" + kHostToken;
    ASSERT_EQ(m_pWnd->GetSocketUrl(), "http://" + socketUrl);

    Click(L"ButtonUI11");
    // Checked without pumping events: the two buttons swap within the click itself, not when the
    // process turns up.
    EXPECT_FALSE(Find<CControlUI>(L"ButtonUI11")->IsVisible());
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_CLOSE_BARRAG_WND")->IsVisible());
    int pid = -1;
    ASSERT_TRUE(PumpUntil([&] { return (pid = ToolPid()) > 0; }, 20000)) << "the tool runs from the program folder";
    std::string proc = "/proc/" + std::to_string(pid);
    std::string cmdline = ReadFile(proc + "/cmdline");
    EXPECT_EQ(cmdline.find(kHostToken), std::string::npos) << "no token on its command line";
    // In /proc each argument is followed by a NUL, so the path and a single NUL mean that the
    // program name is the whole list.
    EXPECT_EQ(cmdline, m_install + std::string(1, '\0')) << "no argument at all";
    // Environment entries end in a NUL too. Including it in the search proves that the value stops
    // after the token.
    EXPECT_NE(ReadFile(proc + "/environ").find(std::string("KAVRO_BARRAGE_ARG=") + argument + '\0'), std::string::npos);
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), std::filesystem::path(m_install).parent_path());

    // The simulator sees the tool log into the room with the token, and accepts it.
    std::string socket;
    ASSERT_TRUE(PumpUntil([&] {
        for (const Json::Value& login : Events("type=event&dir=in&name=login")) {
            const Json::Value& data = login["args"][0];
            if (data["clienttype"].asInt() == 0 && data["roomid"].asString() == "10001" &&
                data["username"].asString() == kHostToken)
                socket = login["socket"].asString();
        }
        return !socket.empty();
    }, 20000)) << "the tool's login";
    EXPECT_TRUE(PumpUntil([&] {
        for (const Json::Value& reply : Events("type=event&dir=out&name=login%20success"))
            if (reply["socket"].asString() == socket) return true;
        return false;
    }, 20000));

    // The refusal is tested with the real process running, and the unchanged pid shows that the
    // first one was not replaced.
    EXPECT_FALSE(m_pWnd->StartBarrageTool()) << "one runs already";
    EXPECT_EQ(ToolPid(), pid) << "and no second one was started";

    // Through the record view and back the title bar keeps the one state: 关闭弹幕.
    Click(L"OptionUI2");
    EXPECT_FALSE(Find<CControlUI>(L"ButtonUI11")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_CLOSE_BARRAG_WND")->IsVisible());
    Find<COptionUI>(L"OptionUI1")->Selected(false, false);
    Click(L"OptionUI1");
    EXPECT_FALSE(Find<CControlUI>(L"ButtonUI11")->IsVisible()) << "not 弹幕 while the tool runs";
    EXPECT_TRUE(Find<CControlUI>(L"ID_MAIN_CLOSE_BARRAG_WND")->IsVisible());

    Click(L"ID_MAIN_CLOSE_BARRAG_WND");
    EXPECT_TRUE(Find<CControlUI>(L"ButtonUI11")->IsVisible());
    EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_CLOSE_BARRAG_WND")->IsVisible());
    // Ending takes time, so the pid is polled. The check on the other program comes after it, when
    // any killing by name would have been done.
    EXPECT_TRUE(PumpUntil([&] { return ToolPid() < 0; }, 20000)) << "ended";
    EXPECT_TRUE(Alive(m_other.Pid())) << "the same-named program elsewhere is spared";
    EXPECT_TRUE(m_pWnd->StartBarrageTool()) << "it starts again once ended";
    // This second tool is left running on purpose of the test's end; TearDown ends it through the
    // window.
    EXPECT_TRUE(PumpUntil([&] { return ToolPid() > 0; }, 20000));
}

TEST_F(BarrageToolStart, AMissingToolIsNoStartAndTheButtonsStay)
{
    // Only the installed copy is removed; the same-named program elsewhere keeps running and must
    // not be taken for the tool.
    std::filesystem::remove(m_install);
    ASSERT_TRUE(Open(true));
    Click(L"ButtonUI11");
    // The close button stays hidden because the start failed, so the title bar does not claim a
    // running tool.
    EXPECT_FALSE(Find<CControlUI>(L"ID_MAIN_CLOSE_BARRAG_WND")->IsVisible());
    EXPECT_FALSE(m_pWnd->StartBarrageTool());
}
