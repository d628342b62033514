// KavroLive beside a real KavroTVPlus, logged in as host1 against the site
// simulator with the real engine: the chat window docks at the main window and
// follows it, the library opens in its place, a pick of the library page becomes a
// source of the current scene, and closing KavroTVPlus takes KavroLive and the
// link's objects with it. No token reaches a log or a command line. A logout ends
// every process of the program's tree.
#include "StartupTestSupport.h"

#include "win32/Profile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

using namespace startup_test;
namespace fs = std::filesystem;

namespace {

const int kBoundMs = 30000;
const char* const kChatTitle = "星澜助手在线互动";
// From the main window's skin: "直播库" among the caption row's right-aligned
// buttons (60 x 26, 17 from the top), its middle this far from the left edge.
const stPoint kLibraryButton = {922, 30};
// Both KavroLive windows are 368 x 720; the library's pages start below its 30-high
// tab row and a 1-pixel border.
const int kLiveWidth = 368, kLiveHeight = 720;
const stPoint kLibraryPageOrigin = {1, 31};

Display* XDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

void MoveWindowTo(unsigned long window, int x, int y)
{
    XMoveWindow(XDisplay(), window, x, y);
    XSync(XDisplay(), False);
}

bool IsAt(unsigned long window, int x, int y)
{
    int wx, wy, w, h;
    return WindowGeometry(window, wx, wy, w, h) && wx == x && wy == y;
}

// Where the chat window belongs: at the main window's right edge, level with its
// top, but at least 400 pixels from the screen's right and bottom edges.
stPoint ChatPlaceFor(unsigned long main)
{
    int x = 0, y = 0, w = 0, h = 0;
    WindowGeometry(main, x, y, w, h);
    return stPoint{std::min(x + w, DisplayWidth(XDisplay(), 0) - 400), std::min(y, DisplayHeight(XDisplay(), 0) - 400)};
}

// This test's processes whose command line holds the text (another copy of the suite
// on the machine has a simulator with the same accounts).
std::vector<std::string> CommandLinesHolding(const std::string& text)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename().string();
        std::string line = ReadFile(entry.path().string() + "/cmdline");
        if (line.find(text) != std::string::npos && DescendsFrom((pid_t)std::atoi(pid.c_str()), getpid()))
            found.push_back(pid);
    }
    return found;
}

// The first button of a page in the window's picture: the top-left run of the
// engine's default button face (light grey on the white page); {-1, -1} when none.
stPoint FirstPageButton(const QImage& shot, stPoint origin)
{
    for (int y = origin.y + 10; y < shot.height(); ++y) {
        int first = -1, last = -1;
        for (int x = origin.x; x < shot.width(); ++x) {
            QRgb p = shot.pixel(x, y);
            bool face = qRed(p) >= 225 && qRed(p) <= 245 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
            if (face && first < 0) first = x;
            if (!face && first >= 0) {
                last = x;
                break;
            }
        }
        if (first >= 0 && last - first >= 20) return {(first + last) / 2, y + 6};
    }
    return {-1, -1};
}

// A page drawn with text in the window's picture: white over most of the area
// below the top line, and dark text in its first 100 lines.
bool PageDrawn(const QImage& shot, int top)
{
    int white = 0, ink = 0, area = 0;
    for (int y = top; y < shot.height(); ++y)
        for (int x = 8; x < shot.width() - 8; ++x, ++area) {
            int gray = qGray(shot.pixel(x, y));
            white += gray > 240;
            ink += gray < 100 && y < top + 100;
        }
    return white * 2 > area && ink > 50;
}

class LiveEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        m_program = DistDir() + "/KavroTVPlus";
        if (!Exists(m_program) || !Exists(DistDir() + "/OBS.so") || !Exists(DistDir() + "/KavroLive/KavroLive"))
            GTEST_SKIP() << "this build has no program, engine or KavroLive";
        ASSERT_TRUE(m_folders.Ready());
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("KAVRO_OBJECT_SCOPE", ("livee2e-" + std::to_string(getpid())).c_str(), 1);
        // No first-start questions: the room's tutorial and the rules were seen.
        std::wstring roomIni = QString::fromStdString(m_folders.Talvern() + "/10001/global.ini").toStdWString();
        std::wstring programIni = QString::fromStdString(m_folders.Talvern() + "/global.ini").toStdWString();
        fs::create_directories(m_folders.Talvern() + "/10001");
        WritePrivateProfileStringW(L"General", L"firstStart", L"1", roomIni.c_str());
        WritePrivateProfileStringW(L"General", L"showProhibition", L"0", programIni.c_str());
        Json::Value state = m_sim.Call("GET", "/state");
        for (const Json::Value& account : state["accounts"])
            if (account["account"].asString() == "host1") m_token = account["token"].asString();
    }
    void TearDown() override
    {
        // A failed check leaves nothing of this run behind.
        if (m_live > 0 && !ProcessEnded(m_live)) kill(m_live, SIGKILL);
    }
    std::string Log() { return QString::fromStdWString(LogText(m_folders.AppData())).toStdString(); }
    // KavroLive's top-level window of that size other than the one given.
    unsigned long LiveWindow(unsigned long other = 0)
    {
        unsigned long window = FindWindowOf(m_live, "", 0);
        int x, y, w = 0, h = 0;
        return window && window != other && WindowGeometry(window, x, y, w, h) && w == kLiveWidth && h == kLiveHeight
                   ? window
                   : 0;
    }

    CTestFolders m_folders;
    CSiteSimulator m_sim;
    CChild m_child;
    std::string m_program;
    std::string m_token;
    pid_t m_live = 0;
};

} // namespace

TEST_F(LiveEndToEnd, ChatAndLibraryBesideTheMainWindowAndAPickBecomesASource)
{
    ASSERT_FALSE(m_token.empty());
    ASSERT_TRUE(m_child.Start(m_program, {"NoNeedUpdate"}));
    ASSERT_TRUE(TypeLogin(m_child.Pid(), "host1", "pass1"));
    unsigned long main = 0;
    ASSERT_TRUE(WaitFor([&] {
        main = FindWindowOf(m_child.Pid(), "星澜助手", 0);
        int x, y, w = 0, h;
        return main && WindowGeometry(main, x, y, w, h) && w == 1120;
    }, kBoundMs)) << Log();

    // The link window starts KavroLive, whose chat window docks at the main window.
    ASSERT_TRUE(WaitFor([&] { return (m_live = ChildProcessNamed(m_child.Pid(), "KavroLive")) != 0; }, kBoundMs));
    unsigned long chat = 0;
    ASSERT_TRUE(WaitFor([&] {
        chat = FindWindowOf(m_live, kChatTitle, 0);
        stPoint place = ChatPlaceFor(main);
        return chat && IsAt(chat, place.x, place.y);
    }, kBoundMs)) << "the chat window at the link's placement";
    ASSERT_TRUE(WaitFor([&] { return !m_sim.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));

    // A move of the main window (left by 40 less than the gap to the chat window's
    // edge, and down): the chat window follows, docked.
    int mx, my, mw, mh;
    ASSERT_TRUE(WindowGeometry(main, mx, my, mw, mh));
    stPoint before = ChatPlaceFor(main);
    MoveWindowTo(main, before.x - 40 - mw, my + 60);
    stPoint after = ChatPlaceFor(main);
    ASSERT_EQ(after.x, before.x - 40);
    ASSERT_EQ(after.y, before.y + 60);
    EXPECT_TRUE(WaitFor([&] {
        chat = FindWindowOf(m_live, kChatTitle, 0);
        return chat && IsAt(chat, after.x, after.y);
    }, kBoundMs)) << "the chat window followed the main window";

    // The chat page's picture, once its text is drawn.
    QImage chatShot;
    EXPECT_TRUE(WaitFor([&] {
        chatShot = GrabWindow(chat);
        return !chatShot.isNull() && PageDrawn(chatShot, 31);
    }, kBoundMs)) << "the chat page drew its text";
    chatShot.save(QString::fromStdString(DistDir() + "/../live_chat_window.png"));

    // "直播库" opens the library where the chat window was.
    ASSERT_TRUE(WindowGeometry(main, mx, my, mw, mh));
    ClickAt(mx + kLibraryButton.x, my + kLibraryButton.y);
    unsigned long library = 0;
    ASSERT_TRUE(WaitFor([&] { return (library = LiveWindow(chat)) != 0 && IsAt(library, after.x, after.y); }, kBoundMs))
        << "the library window in the chat window's place";
    EXPECT_EQ(FindWindowOf(m_live, kChatTitle, 0), 0u) << "the chat window hid";
    ASSERT_TRUE(WaitFor([&] { return !m_sim.RequestPaths("/app/tvschedule/getpage/token/" + m_token).empty(); }, kBoundMs));

    // The tokens of the pages stay out of every command line, the browser's helpers included.
    EXPECT_EQ(CommandLinesHolding(m_token), std::vector<std::string>{});

    // A click on the page's first pick, "官方直播一", reaches KavroTVPlus over the link.
    QImage libraryShot;
    stPoint pick{-1, -1};
    ASSERT_TRUE(WaitFor([&] {
        libraryShot = GrabWindow(library);
        pick = libraryShot.isNull() ? stPoint{-1, -1} : FirstPageButton(libraryShot, kLibraryPageOrigin);
        return pick.x >= 0;
    }, kBoundMs)) << "the library page shows its picks";
    libraryShot.save(QString::fromStdString(DistDir() + "/../live_library_window.png"));
    int lx, ly, lw, lh;
    ASSERT_TRUE(WindowGeometry(library, lx, ly, lw, lh));
    ClickAt(lx + pick.x, ly + pick.y);
    // The engine made a type-5 source and took the pick's title as its name.
    EXPECT_TRUE(WaitFor([&] { return Log().find("Rename source old: ") != std::string::npos; }, kBoundMs)) << Log();
    std::string log = Log();
    EXPECT_NE(log.find("Add lib source type:5"), std::string::npos);
    std::smatch added;
    ASSERT_TRUE(std::regex_search(log, added, std::regex("Add source name: (.+)  type: 5"))) << log;
    EXPECT_NE(log.find("Rename source old: " + added[1].str() + "  new: 官方直播一 result:1"), std::string::npos) << log;

    // Closing KavroTVPlus ends KavroLive (and its browser's helpers) and leaves no link object.
    std::vector<pid_t> helpers = ChildProcesses(m_live);
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kBoundMs), 0);
    // The picked stream's address refuses connections; the engine's release does not
    // wait for the stream's next try (10 s by the player's default).
    std::smatch release;
    log = Log();
    ASSERT_TRUE(std::regex_search(log, release, std::regex("m_pObsCore Release -?[0-9]+, ([0-9]+)")));
    EXPECT_LT(std::stoi(release[1].str()), 5000) << "ms by the program's clock";
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(m_live); }, kBoundMs)) << "KavroLive ended";
    for (pid_t helper : helpers) EXPECT_TRUE(WaitFor([&] { return ProcessEnded(helper); }, kBoundMs)) << helper;
    EXPECT_EQ(ScopedObjects(), std::vector<std::string>{});

    std::wstring token = QString::fromStdString(m_token).toStdWString();
    EXPECT_FALSE(ListFolder(m_folders.Talvern() + "/WebData/WebLog").empty());
    EXPECT_FALSE(AnyFileHolds(m_folders.Talvern() + "/WebData/WebLog", token)) << "the browser's log";
    EXPECT_FALSE(AnyFileHolds(m_folders.Talvern() + "/Logs", token)) << "the programs' logs";
}

// The full-screen preview of the real program: KavroLive's chat window leaves the
// screen while the picture fills it and docks again after Esc ended it.
TEST_F(LiveEndToEnd, TheChatWindowLeavesTheFullScreenPreviewAndEscBringsItBack)
{
    ASSERT_FALSE(m_token.empty());
    ASSERT_TRUE(m_child.Start(m_program, {"NoNeedUpdate"}));
    ASSERT_TRUE(TypeLogin(m_child.Pid(), "host1", "pass1"));
    unsigned long main = 0;
    int mx = 0, my = 0, mw = 0, mh = 0;
    ASSERT_TRUE(WaitFor([&] {
        main = FindWindowOf(m_child.Pid(), "星澜助手", 0);
        return main && WindowGeometry(main, mx, my, mw, mh) && mw == 1120;
    }, kBoundMs)) << Log();
    ASSERT_TRUE(WaitFor([&] { return (m_live = ChildProcessNamed(m_child.Pid(), "KavroLive")) != 0; }, kBoundMs));
    stPoint docked = ChatPlaceFor(main);
    ASSERT_TRUE(WaitFor([&] {
        unsigned long chat = FindWindowOf(m_live, kChatTitle, 0);
        return chat && IsAt(chat, docked.x, docked.y);
    }, kBoundMs)) << "the chat window docked";

    // A right click on the empty picture opens its menu; its one item is full screen.
    Display* x = XDisplay();
    stPoint click{mx + 200, my + 200};
    size_t windows = StackingOrder().size();
    PointerTo(click.x, click.y);
    XTestFakeButtonEvent(x, 3, True, CurrentTime);
    XTestFakeButtonEvent(x, 3, False, CurrentTime);
    XSync(x, False);
    ASSERT_TRUE(WaitFor([&] { return StackingOrder().size() > windows; }, kBoundMs)) << "the menu opens";
    ClickAt(click.x + 40, click.y + 15);
    int sw = DisplayWidth(x, 0), sh = DisplayHeight(x, 0);
    ASSERT_TRUE(WaitFor([&] {
        int fx, fy, fw = 0, fh = 0;
        return WindowGeometry(main, fx, fy, fw, fh) && fx == 0 && fy == 0 && fw == sw && fh == sh;
    }, kBoundMs)) << "the window fills the screen";
    EXPECT_TRUE(WaitFor([&] { return FindWindowOf(m_live, kChatTitle, 0) == 0; }, kBoundMs))
        << "the chat window left the picture";
    EXPECT_EQ(StackingOrder().back(), main) << "nothing covers the picture";
    // Once painted the screen is the picture alone: the room's empty scene, dark
    // everywhere (the chat page and the window's controls are light).
    QImage screen;
    EXPECT_TRUE(WaitFor([&] {
        screen = GrabWindow(DefaultRootWindow(x));
        int light = 0;
        for (int sy = 8; sy < screen.height(); sy += 16)
            for (int sx = 8; sx < screen.width(); sx += 16) light += qGray(screen.pixel(sx, sy)) > 60;
        return !screen.isNull() && light == 0;
    }, kBoundMs)) << "the screen shows the picture alone";
    screen.save(QString::fromStdString(DistDir() + "/../live_full_screen.png"));

    // Esc, as the window has the keyboard after its menu: back to its place, the chat
    // window docked beside it again.
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Escape), False, CurrentTime);
    XSync(x, False);
    EXPECT_TRUE(WaitFor([&] {
        int fx, fy, fw = 0, fh = 0;
        return WindowGeometry(main, fx, fy, fw, fh) && fx == mx && fy == my && fw == mw && fh == mh;
    }, kBoundMs)) << "the window is back at its place";
    EXPECT_TRUE(WaitFor([&] {
        unsigned long chat = FindWindowOf(m_live, kChatTitle, 0);
        return chat && IsAt(chat, docked.x, docked.y);
    }, kBoundMs)) << "the chat window docked again at " << docked.x << ", " << docked.y << ": "
                  << [&] {
                         int cx = 0, cy = 0, cw = 0, ch = 0;
                         WindowGeometry(FindWindowOf(m_live, kChatTitle, 0), cx, cy, cw, ch);
                         return std::to_string(cx) + ", " + std::to_string(cy);
                     }();
    GrabWindow(DefaultRootWindow(x)).save(QString::fromStdString(DistDir() + "/../live_after_full_screen.png"));
    // The docked chat window covers the main window's close button: its own close first.
    ClickAt(docked.x + kLiveWidth - 16, docked.y + 15);
    ASSERT_TRUE(WaitFor([&] { return FindWindowOf(m_live, kChatTitle, 0) == 0; }, kBoundMs));
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kBoundMs), 0);
    EXPECT_TRUE(WaitFor([&] { return ProcessEnded(m_live); }, kBoundMs)) << "KavroLive ended";
}

// A host's logout under a window manager, the chat window open: the program, its
// display, the window manager and the site each get SIGTERM at once. Every process
// of the program's tree (KavroLive and its browser's helpers included) ends within
// 15 s, also one that was busy drawing when its display went.
TEST_F(LiveEndToEnd, ALogoutUnderAWindowManagerLeavesNoProcessOfTheProgramBehind)
{
    ASSERT_FALSE(m_token.empty());
    // The desktop's window manager, managing the windows from their start.
    CChild manager;
    ASSERT_TRUE(StartWindowManager(manager)) << "openbox did not come up (scripts/setup.sh installs it)";
    ASSERT_TRUE(m_child.Start(m_program, {"NoNeedUpdate"}));
    ASSERT_TRUE(TypeLogin(m_child.Pid(), "host1", "pass1"));
    ASSERT_TRUE(WaitFor([&] { return FindWindowOf(m_child.Pid(), "星澜助手", 0) != 0; }, kBoundMs)) << Log();
    ASSERT_TRUE(WaitFor([&] { return (m_live = ChildProcessNamed(m_child.Pid(), "KavroLive")) != 0; }, kBoundMs));
    // The chat page drawn: the browser composes on the display when it goes.
    unsigned long chat = 0;
    ASSERT_TRUE(WaitFor([&] {
        chat = FindWindowOf(m_live, kChatTitle, 0);
        QImage shot = chat ? GrabWindow(chat) : QImage();
        return !shot.isNull() && PageDrawn(shot, 31);
    }, kBoundMs)) << "the chat page drew its text";
    ASSERT_TRUE(WaitFor([&] { return !m_sim.RequestPaths("/room/chat/token/" + m_token).empty(); }, kBoundMs));
    ASSERT_TRUE(WaitFor([&] {
        std::vector<unsigned long> managed = ClientStackingOrder();
        return std::find(managed.begin(), managed.end(), chat) != managed.end();
    }, kBoundMs)) << "the window manager manages the chat window";

    // The tree as the program started it, and what it started that another took over.
    std::vector<pid_t> tree = DescendantsOf(m_child.Pid());
    tree.push_back(m_child.Pid());
    std::vector<pid_t> own = ChildProcesses(getpid());
    for (pid_t pid : ProcessesWithEnvironment("KAVRO_APPDATA=" + m_folders.AppData()))
        if (std::find(own.begin(), own.end(), pid) == own.end() && std::find(tree.begin(), tree.end(), pid) == tree.end())
            tree.push_back(pid);
    ASSERT_GT(ChildProcesses(m_live).size(), 0u) << "the browser's helpers run";

    LogOutAtOnce({m_child.Pid(), manager.Pid(), m_sim.Pid()});
    auto left = [&] {
        std::string names;
        for (pid_t pid : tree)
            if (!ProcessEnded(pid)) names += std::to_string(pid) + " " + ReadFile("/proc/" + std::to_string(pid) + "/comm");
        return names;
    };
    bool ended = WaitFor([&] { return left().empty(); }, 15000);
    std::string log = Log();
    EXPECT_TRUE(ended) << "still running: " << left() << "\n" << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    // A failed run leaves nothing behind.
    for (pid_t pid : tree)
        if (!ProcessEnded(pid)) kill(pid, SIGKILL);
}
