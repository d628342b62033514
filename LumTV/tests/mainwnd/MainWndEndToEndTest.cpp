// KavroTVPlus from the typed login to its end under X, with the real engine and the
// site simulator: the first-start questions, the scene tabs, the room-event login,
// two pictures the engine held before the start (listed in its order, seen in the
// preview), "置于底层" from the scene list's menu, the eye box, the delete button,
// F2, the close with its prompt and a restart; a room-event address on which
// nothing answers; and hostile web pages in the saved scene (dialogs without end,
// memory without end) and a saved camera border grown to a huge picture, which leave
// the program free.
#include "DllLoader.h"
#include "FileHelpers.h"
#include "IObsCore.h"
#include "StartupTestSupport.h"
#include "tests/HostilePages.h"
#include "tests/HugePng.h"
#include "tests/ProcessSignals.h"
#include "tests/ProcessTreeMemory.h"
#include "tests/UiStallMeter.h"
#include "tests/UiTestApp.h"

#include "win32/Profile.h"

#include <gtest/gtest.h>


#include <filesystem>

#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace startup_test;

namespace {

// The bound of the waits on the program's windows and picture: it only ends a
// failure (the program starts a browser and the engine, slow on a loaded machine).
const int kWindowBoundMs = 90000;
const char* const kRoom = "10001";

// From the skin: the main window's controls (1120 x 814: caption 60, preview 502,
// tabs 32, then the scene list with rows of 25); the login window's are shared.
const stPoint kPaneOrigin = {8, 60};
const int kListTop = 60 + 502 + 32;
const stPoint kRowEye = {16, 12};
const stPoint kRowDelete = {481, 12};

void Pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One connection per display: a case may end its display and start another.
Display* XDisplay()
{
    static std::string name;
    static Display* display = nullptr;
    const char* now = getenv("DISPLAY");
    if (!display || name != (now ? now : "")) {
        display = XOpenDisplay(nullptr);
        name = now ? now : "";
    }
    return display;
}

void RightClickAt(int x, int y)
{
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 3, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 3, False, CurrentTime);
    XFlush(XDisplay());
}

// A loopback port that takes connections into its backlog and never answers.
class CSilentListener {
public:
    CSilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || bind(m_fd, (sockaddr*)&address, sizeof address) != 0 || listen(m_fd, 16) != 0 ||
            getsockname(m_fd, (sockaddr*)&address, &length) != 0)
            return;
        m_nPort = ntohs(address.sin_port);
    }
    ~CSilentListener()
    {
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};

void PressKey(KeySym key)
{
    KeyCode code = XKeysymToKeycode(XDisplay(), key);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    XFlush(XDisplay());
}

bool IsNear(QRgb pixel, QRgb colour)
{
    return std::abs(qRed(pixel) - qRed(colour)) < 40 && std::abs(qGreen(pixel) - qGreen(colour)) < 40 &&
           std::abs(qBlue(pixel) - qBlue(colour)) < 40;
}

class MainWndEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        if (!Exists(DistDir() + "/KavroTVPlus") || !Exists(DistDir() + "/OBS.so"))
            GTEST_SKIP() << "this build has no program or engine";
        ASSERT_TRUE(m_folders.Ready());
        // An install of its own: a program started from the build's folder ends the
        // KavroLive it finds in its install, which another test's may be using.
        std::string install = m_folders.Root() + "/install";
        std::error_code error;
        std::filesystem::copy(DistDir(), install,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::create_hard_links, error);
        if (error)
            std::filesystem::copy(DistDir(), install,
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing, error);
        ASSERT_FALSE(error) << error.message();
        m_program = install + "/KavroTVPlus";
        if (!m_sim.Start()) GTEST_SKIP() << "the site simulator needs node";
        m_folders.PointSiteAt(std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        // A recording stand-in for the desktop's opener of pages.
        std::string bin = m_folders.Root() + "/bin";
        mkdir(bin.c_str(), 0700);
        ASSERT_TRUE(WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >> '" + Opened() + "'\n"));
        chmod((bin + "/xdg-open").c_str(), 0700);
        m_env = {{"PATH", bin + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")}};
    }
    std::string Opened() const { return m_folders.Root() + "/opened.txt"; }
    // Starts the program and logs in host1 by typing; gives the main window once its
    // initialisation has been logged (0 when it did not come). The first-start
    // questions are answered when firstStart says so.
    unsigned long StartAndLogIn(bool firstStart, int initBoundMs = kWindowBoundMs, bool keepChat = false)
    {
        size_t inits = Count(L"Init  Frame Alert duration");
        if (!m_child.Start(m_program, {"NoNeedUpdate"}, m_env)) return 0;
        if (!TypeLogin(m_child.Pid(), "host1", "pass1", kWindowBoundMs)) return 0;
        if (firstStart) {
            if (!AnswerMsgBoxOf(m_child.Pid(), 1)) return 0;   // "是否使用主播开播教程？" No
            if (!AnswerMsgBoxOf(m_child.Pid(), 0)) return 0;   // the broadcasting rules notice, OK
        }
        unsigned long main = 0;
        bool shown = WaitFor([&] {
            main = FindWindowOf(m_child.Pid(), "星澜助手", 500);
            int x, y, w = 0, h;
            return main && WindowGeometry(main, x, y, w, h) && w == 1120;
        }, kWindowBoundMs);
        if (!shown || !WaitFor([&] { return Count(L"Init  Frame Alert duration") > inits; }, initBoundMs))
            return 0;
        if (!keepChat) EndChatWindow();
        return main;
    }
    // The link window starts KavroLive, whose chat window lies over the preview's
    // right part and takes the focus as it shows. These checks are about the main
    // window alone: once the chat window is there, its program is ended.
    void EndChatWindow()
    {
        pid_t live = 0;
        WaitFor([&] {
            live = ChildProcessNamed(m_child.Pid(), "KavroLive");
            return live != 0;
        }, kWindowBoundMs);
        if (!live) return;
        FindWindowOf(live, "", kWindowBoundMs);
        kill(live, SIGKILL);
        WaitFor([&] { return ChildProcessNamed(m_child.Pid(), "KavroLive") == 0; }, kWindowBoundMs);
    }
    // The chat program, its browser engine's helpers and every other program the
    // main one started end with it: none of those it had started is left, nor any
    // with this test's data folder (started later, or orphaned). They end within
    // seconds; a browser engine's end on two loaded cores once took past 15 s, and a
    // process left behind is left for good, so the bound is a minute. The simulator
    // and the display are this test's own.
    void ExpectNothingLeft(std::vector<pid_t> started)
    {
        std::vector<pid_t> own = ChildProcesses(getpid());
        for (pid_t pid : ProcessesWithEnvironment("KAVRO_APPDATA=" + m_folders.AppData()))
            if (std::find(own.begin(), own.end(), pid) == own.end()) started.push_back(pid);
        for (pid_t pid : started) {
            std::string name = ReadFile("/proc/" + std::to_string(pid) + "/comm");
            EXPECT_TRUE(WaitFor([&] { return ProcessEnded(pid); }, 60000)) << "still running: " << pid << " " << name;
        }
    }
    // Sets the first-start keys so that no question is asked.
    void SkipFirstStartQuestions()
    {
        startup_test::SkipStartQuestions(m_folders.Talvern(), QString::fromStdString(kRoom).toStdWString());
    }
    std::string TokenOf(const std::string& account)
    {
        Json::Value state = m_sim.Call("GET", "/state");
        for (const Json::Value& a : state["accounts"])
            if (a["account"].asString() == account) return a["token"].asString();
        return std::string();
    }
    // The time of day in ms of the first log line holding the text ("[hh:mm:ss.mmm]|..."); -1 without one.
    int LoggedAt(const std::wstring& text)
    {
        std::wstring log = Log();
        size_t at = log.find(text);
        size_t start = at == std::wstring::npos ? at : log.rfind(L'[', log.rfind(L"]|[TID", at));
        int h, m, sec, ms;
        if (start == std::wstring::npos || swscanf(log.c_str() + start, L"[%d:%d:%d.%d]", &h, &m, &sec, &ms) != 4)
            return -1;
        return ((h * 60 + m) * 60 + sec) * 1000 + ms;
    }
    // How often the logs (one file a program and day, read in no set order) hold the text.
    size_t Count(const std::wstring& text)
    {
        std::wstring log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    void ClickIn(unsigned long window, stPoint at)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(WindowGeometry(window, x, y, w, h));
        ClickAt(x + at.x, y + at.y);
        Pause(200);
    }
    // The engine's scene 1 with two pictures, made before the program starts: a red
    // one over the whole picture and a green one over its top-left quarter, on top.
    void PutPicturesIntoTheEngine(bool withClip = false)
    {
        std::string red = m_folders.Root() + "/red.png", green = m_folders.Root() + "/green.png";
        QImage full(1280, 720, QImage::Format_ARGB32);
        full.fill(QColor(220, 30, 30));
        ASSERT_TRUE(full.save(QString::fromStdString(red)));
        QImage quarter(640, 360, QImage::Format_ARGB32);
        quarter.fill(QColor(30, 200, 40));
        ASSERT_TRUE(quarter.save(QString::fromStdString(green)));
        PrepareEngineScene([&](IObsCore* engine) { AddPictures(engine, red, green, withClip); });
    }
    // The engine's scene 1, filled before the program starts and saved.
    void PrepareEngineScene(const std::function<void(IObsCore*)>& fill)
    {
        CDllLoader loader;
        auto* engine = static_cast<IObsCore*>(loader.LoadAndCreate(QString::fromStdString(DistDir() + "/OBS.so").toStdWString(), "CreateInstance"));
        ASSERT_NE(engine, nullptr);
        ASSERT_GT(engine->Init(nullptr, L"token", L"2.2.1.1", L"10001"), 0);
        engine->StartEngine();
        engine->AddScene(L"场景一");
        engine->SelectScene(L"场景一");
        fill(engine);
        engine->SaveSettings();
        engine->Release();
    }
    void AddPictures(IObsCore* engine, const std::string& red, const std::string& green, bool withClip)
    {
        m_red = engine->AddImageSource(QString::fromStdString(red).toStdWString().c_str(), 100, false, 0, 0, 0, 0);
        m_green = engine->AddImageSource(QString::fromStdString(green).toStdWString().c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_FALSE(m_red.empty());
        ASSERT_FALSE(m_green.empty());
        if (withClip) {
            // A local video file on top: its row carries the play panel.
            std::string clip = m_folders.Root() + "/clip.mp4";
            std::string make = "ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 20 -pix_fmt yuv420p -y '" +
                               clip + "'";
            ASSERT_EQ(system(make.c_str()), 0);
            std::wstring path = QString::fromStdString(clip).toStdWString();
            stVideoListInfo record;
            record.AddItem(path.c_str(), (int)path.size());
            record.nSourceType = 53;
            record.nVolume = 50;
            const wchar_t* media = engine->AddMediaSource(nullptr, &record);
            ASSERT_TRUE(media && *media);
            m_clip = media;
        }
    }
    // The engine's scene 1 with web pages (address, left edge), made before the
    // program starts, each 400 x 300 at the top of the picture.
    // Gives the sources' names.
    std::vector<std::wstring> PutPagesIntoTheEngine(const std::vector<std::pair<std::string, int>>& pages)
    {
        std::vector<std::wstring> names;
        PrepareEngineScene([&](IObsCore* engine) {
            for (const auto& [url, left] : pages) {
                names.push_back(engine->AddBrowserSource(QString::fromStdString(url).toStdWString().c_str(), 400, 300, -1));
                EXPECT_FALSE(names.back().empty()) << url;
                engine->SetSourcePosition(names.back().c_str(), left, 0);
            }
        });
        return names;
    }
    // The longest answer of the program's UI thread to pings, one every 50 ms while
    // watching holds; an unanswered ping counts as its whole bound.
    int LongestPing(unsigned long main, const std::function<bool()>& watching)
    {
        int longest = 0;
        while (watching()) {
            int answered = PingWindow(main, 2000);
            longest = std::max(longest, answered < 0 ? 2000 : answered);
            Pause(50);
        }
        return longest;
    }
    QRgb PanePixel(unsigned long main, int x, int y)
    {
        QImage shot = GrabWindow(main);
        return shot.isNull() ? 0 : shot.pixel(kPaneOrigin.x + x, kPaneOrigin.y + y);
    }
    std::wstring Log() { return LogText(m_folders.AppData()); }

    CTestFolders m_folders;
    CSiteSimulator m_sim;
    CChild m_child;
    std::string m_program;
    std::vector<std::pair<std::string, std::string>> m_env;
    std::wstring m_red, m_green, m_clip;
};

} // namespace

TEST_F(MainWndEndToEnd, TypedLoginFirstStartScenesPreviewAndClose)
{
    PutPicturesIntoTheEngine();
    unsigned long main = StartAndLogIn(true);
    ASSERT_NE(main, 0u) << QString::fromStdWString(Log().substr(Log().size() > 3000 ? Log().size() - 3000 : 0)).toStdString();
    std::wstring log = Log();
    EXPECT_EQ(ReadFile(Opened()), m_sim.Base() + "/news/4352\n") << "only the rules page opened";
    std::wstring roomIni = QString::fromStdString(m_folders.Talvern() + "/" + kRoom + "/global.ini").toStdWString();
    std::wstring programIni = QString::fromStdString(m_folders.Talvern() + "/global.ini").toStdWString();
    EXPECT_EQ(GetProfileString(roomIni, L"General", L"firstStart", L""), L"1");
    EXPECT_EQ(GetProfileString(programIni, L"General", L"showProhibition", L""), L"0");
    for (const char* category : {"5", "6", "7"})
        EXPECT_EQ(m_sim.RequestPaths(std::string("/app/Decoration/list/id/") + category).size(), 1u) << category;
    // The room-event link logged into the room with the account's token.
    std::string token = TokenOf("host1");
    ASSERT_FALSE(token.empty());
    ASSERT_TRUE(WaitFor([&] {
        Json::Value events = m_sim.Call("GET", "/events?service=events&name=login&dir=in");
        for (const Json::Value& event : events["events"])
            if (event["args"][0]["username"].asString() == token && event["args"][0]["roomid"].asString() == kRoom)
                return true;
        return false;
    }, kWindowBoundMs)) << Json::FastWriter().write(m_sim.Call("GET", "/events?service=events"));

    // The preview: green over the top-left quarter, red elsewhere. The engine draws
    // the pictures as they load, one after the other: both are waited for.
    ASSERT_TRUE(WaitFor([&] {
        return IsNear(PanePixel(main, 100, 100), qRgb(30, 200, 40)) && IsNear(PanePixel(main, 700, 400), qRgb(220, 30, 30));
    }, kWindowBoundMs)) << "the upper picture over the lower one in the pane";
    QImage shot = GrabWindow(main);
    shot.save(QString::fromStdString(DistDir() + "/../main_window.png"));

    // "置于底层" from the top row's menu (the green picture): the red one covers all.
    const stPoint row = {200, kListTop + 12};
    ClickIn(main, row);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(WindowGeometry(main, x, y, w, h));
    size_t windows = StackingOrder().size();
    RightClickAt(x + row.x, y + row.y);
    ASSERT_TRUE(WaitFor([&] { return StackingOrder().size() > windows; }, kWindowBoundMs)) << "the menu opens";
    // The menu opens at the pointer: "置于底层" is its sixth entry (inset 2, rows of 26,
    // a line of 5 after the third).
    ClickAt(x + row.x + 60, y + row.y + 2 + 26 * 4 + 5 + 13);
    EXPECT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(220, 30, 30)); }, kWindowBoundMs))
        << "the green picture went under the red one";
    // The list follows the engine: its top row is now the red picture, whose eye box
    // hides it.
    ClickIn(main, {kRowEye.x, kListTop + kRowEye.y});
    EXPECT_TRUE(WaitFor([&] {
        return IsNear(PanePixel(main, 100, 100), qRgb(30, 200, 40)) && IsNear(PanePixel(main, 700, 400), qRgb(0, 0, 0));
    }, kWindowBoundMs)) << "red hidden";
    // Its delete button removes it; the green one stays.
    ClickIn(main, {kRowDelete.x, kListTop + kRowDelete.y});
    EXPECT_TRUE(WaitFor([&] { return Log().find(L"click btn to delete source") != std::wstring::npos; }, kWindowBoundMs));
    EXPECT_NE(Log().find(L"Delete source :" + m_red), std::wstring::npos);

    // F2 selects the second scene, empty: the pane goes black.
    PressKey(XK_F2);
    EXPECT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(0, 0, 0)); }, kWindowBoundMs)) << "scene 2 is empty";

    // Close, the prompt's OK, and the program's end.
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(10000), 0) << "ends within 10 s with 0";
    log = Log();
    size_t at = 0;
    for (const wchar_t* line : {L" start Exit : ", L"Close all sub windows ", L"Barrage Close ", L"StopLiveNotify Tick:",
                                L"RemoveOfficalSource ", L"m_pObsCore Release ", L"SubVideo Window Close Tick:",
                                L"CLumTVWnd::OnClose End", L"CLumTVWnd::OnDestroy PostQuitMessage",
                                L"CPaintManagerUI MessageLoop Exit :", L"CPaintManagerUI Term :", L"CLumTVWnd Release Start",
                                L"CLumTVWnd Release End", L"g_pMainWnd Destroy :", L"curl_global_cleanup :", L"All Exit :"}) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::wstring::npos) << "in order: " << QString::fromStdWString(line).toStdString();
        at = found;
    }

    // A restart lists the picture that stayed, and only it. The saved account is
    // forgotten so that the login is typed as before.
    DeleteFolderTree(QString::fromStdString(m_folders.Talvern() + "/user").toStdWString());
    // The names end where the type begins ("图片" is also the start of "图片 2").
    size_t greens = Count(L"Add source name: " + m_green + L"  type");
    size_t reds = Count(L"Add source name: " + m_red + L"  type");
    main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(30, 200, 40)); }, kWindowBoundMs));
    EXPECT_TRUE(IsNear(PanePixel(main, 700, 400), qRgb(0, 0, 0)));
    EXPECT_EQ(Count(L"Add source name: " + m_green + L"  type"), greens + 1);
    EXPECT_EQ(Count(L"Add source name: " + m_red + L"  type"), reds);
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}

// The session ends under the logged-in program by a termination request: it ends as
// its close does, without questions, with 0; the scenes are saved and the engine
// released.
TEST_F(MainWndEndToEnd, TheSessionsEndClosesTheProgramAsItsCloseDoes)
{
    const struct {
        const char* why;
        std::function<void(pid_t)> end;
    } cases[] = {
        {"SIGTERM", [](pid_t pid) { kill(pid, SIGTERM); }},
        {"SIGINT", [](pid_t pid) { kill(pid, SIGINT); }},
    };
    SkipFirstStartQuestions();
    std::string scenes = m_folders.Talvern() + "/" + kRoom + "/scenes.xconfig";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        size_t ends = Count(L"CLumTVWnd::OnClose End");
        // The account a run saved is forgotten, so that the login is typed again.
        DeleteFolderTree(QString::fromStdString(m_folders.Talvern() + "/user").toStdWString());
        ASSERT_NE(StartAndLogIn(false, kWindowBoundMs, true), 0u);
        ASSERT_TRUE(WaitFor([&] { return ChildProcessNamed(m_child.Pid(), "KavroLive") != 0; }, kWindowBoundMs));
        unlink(scenes.c_str());   // what an earlier end saved
        ASSERT_FALSE(Exists(scenes));
        std::vector<pid_t> started = DescendantsOf(m_child.Pid());
        c.end(m_child.Pid());
        EXPECT_EQ(m_child.Wait(60000), 0) << "ends, with 0";
        EXPECT_TRUE(Exists(scenes)) << "the scenes are saved";
        EXPECT_EQ(Count(L"CLumTVWnd::OnClose End"), ends + 1) << "the close's steps ran";
        EXPECT_NE(Log().find(L"m_pObsCore Release "), std::wstring::npos);
        ExpectNothingLeft(started);
        if (HasFailure()) {
            std::wstring log = Log();
            ADD_FAILURE() << QString::fromStdWString(log.substr(log.size() > 4000 ? log.size() - 4000 : 0)).toStdString();
            return;
        }
    }
}

// The display goes under the logged-in program (the host logs out, the X server
// ends): the program ends by itself as its close does, without a signal, with the
// settings and scenes written and no program it started left behind.
TEST_F(MainWndEndToEnd, TheDisplaysLossEndsTheProgramAsItsCloseDoes)
{
    SkipFirstStartQuestions();
    std::string room = m_folders.Talvern() + "/" + kRoom;
    std::string scenes = room + "/scenes.xconfig", settings = room + "/profiles/Untitled.ini";
    ASSERT_NE(StartAndLogIn(false, kWindowBoundMs, true), 0u);
    // The chat window shows: its program is on the display too (unless a main window
    // another test starts meanwhile ends it as a stale one).
    pid_t live = 0;
    ASSERT_TRUE(WaitFor([&] { return (live = ChildProcessNamed(m_child.Pid(), "KavroLive")) != 0; }, kWindowBoundMs));
    WaitFor([&] { return FindWindowOf(live, "", 0) != 0 || ProcessEnded(live); }, kWindowBoundMs);
    // A write to the lost display's socket must fail where it is made, not end the
    // program by SIGPIPE before its close's steps.
    EXPECT_TRUE(process_signals::Ignores(m_child.Pid(), SIGPIPE)) << "KavroTVPlus";
    if (!ProcessEnded(live)) EXPECT_TRUE(process_signals::Ignores(live, SIGPIPE)) << "KavroLive";
    // Only the end's save can bring these.
    unlink(scenes.c_str());
    unlink(settings.c_str());
    ASSERT_FALSE(Exists(scenes) || Exists(settings));
    std::vector<pid_t> started = DescendantsOf(m_child.Pid());

    EndPrivateDisplay();
    int code = m_child.Wait(60000);
    EXPECT_EQ(code, 0) << "ends by itself (-1: still running; above 128: by a signal)";
    if (code == -1) m_child.Kill();
    Json::Value index;
    EXPECT_TRUE(Json::Reader().parse(ReadFile(scenes), index)) << "the scenes are saved";
    EXPECT_EQ(index["current"].asString(), "场景一");
    EXPECT_EQ(index["scenes"][0]["name"].asString(), "场景一");
    EXPECT_NE(ReadFile(settings).find("[Video]"), std::string::npos) << "the settings are saved";
    EXPECT_NE(Log().find(L"CLumTVWnd::OnClose End"), std::wstring::npos) << "the close's steps ran";
    EXPECT_NE(Log().find(L"m_pObsCore Release "), std::wstring::npos);
    ExpectNothingLeft(started);
    if (HasFailure()) {
        std::wstring log = Log();
        ADD_FAILURE() << QString::fromStdWString(log.substr(log.size() > 4000 ? log.size() - 4000 : 0)).toStdString();
    }
}

// The login names a room-event address where a listener takes the connection and
// never answers: the bounded connect lets the window finish its start all the same.
TEST_F(MainWndEndToEnd, ASilentRoomEventServiceStillLetsTheWindowStartWithinFiveSeconds)
{
    CSilentListener silent;
    ASSERT_NE(silent.Port(), 0);
    // The site's own reply for host1, with the room-event address replaced.
    httplib::Client site("127.0.0.1", std::stoi(m_sim.Base().substr(m_sim.Base().rfind(':') + 1)));
    auto login = site.Post("/app/user/login", "email=host1&password=pass1", "application/x-www-form-urlencoded");
    ASSERT_TRUE(login && login->status == 200);
    Json::Value body;
    ASSERT_TRUE(Json::Reader().parse(login->body, body));
    ASSERT_EQ(body["status"].asInt(), 200);
    body["data"]["socketUrl"] = "http://127.0.0.1:" + std::to_string(silent.Port());
    Json::Value script;
    script["path"] = "/app/user/login";
    script["body"] = body;
    ASSERT_TRUE(m_sim.Script(script));
    SkipFirstStartQuestions();

    unsigned long main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    // By the program's own clock: from the room-event connect to the end of the
    // initialisation (the engine's start, which load slows, comes before it).
    int connect = LoggedAt(L"CSocketIO  connect url"), done = LoggedAt(L"Init  Frame Alert duration");
    ASSERT_GE(connect, 0);
    ASSERT_GE(done, connect);
    EXPECT_LE(done - connect, 5000) << "the silent listener holds the start at most 3 s";
    EXPECT_NE(Log().find(L"Init socket.io duration"), std::wstring::npos);
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}

// Three heavy texts in the saved scene (the largest size and more, a million
// characters, the thickest outline, an area far beyond the canvas, in columns): the
// program logs in, loading them within 100 ms of its UI thread, and paints them while
// its main window answers pings within 100 ms (both asserted with room for a busy
// machine), until their picture is in the preview.
TEST_F(MainWndEndToEnd, ThreeHeavyTextsInTheSavedSceneLeaveTheMainWindowFree)
{
    EnsureUiTestApp(true);   // the engine draws text through the host's Qt application
    PrepareEngineScene([&](IObsCore* engine) {
        std::wstring text(1000000, L'重'), face = L"微软雅黑";
        for (int i = 0; i < 3; ++i) {
            stTextInfo info;
            info.pText = text.data();
            info.pFontFace = face.data();
            info.nFontSize = 2000;
            info.dwColor = 0xFFFFFFFF;
            info.bOutline = true;
            info.fOutlineSize = 50;
            info.dwOutlineColor = 0xFFFF00FF;
            info.bCustomExtent = true;
            info.nExtentWidth = info.nExtentHeight = 100000;
            info.bVertical = true;
            info.nAlign = 2;                 // the column at the area's far right, beyond the canvas
            info.dwBackColor = 0xFF1EC828;   // green over the whole canvas once painted
            info.nBackOpacity = 100;
            EXPECT_FALSE(std::wstring(engine->AddTextSource(&info, nullptr, 0)).empty());
        }
    });
    SkipFirstStartQuestions();
    unsigned long main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    // The load itself, on the UI thread inside the engine's start: by the program's own
    // clock, from libobs' start to the scenes loaded.
    int started = LoggedAt(L"OBS started"), loaded = LoggedAt(L"OBS loaded");
    ASSERT_GE(started, 0);
    ASSERT_GE(loaded, started);
    std::cout << "the saved scene loaded in " << loaded - started << " ms\n";
    EXPECT_LT(loaded - started, kUiWaitCeilingMs) << "ms on the UI thread (100 is the aim; the margin is for a busy machine)";
    // Then the painting, watched until the texts show and for three seconds at least.
    auto since = std::chrono::steady_clock::now();
    bool painted = false;
    int longest = LongestPing(main, [&] {
        painted = painted || IsNear(PanePixel(main, 200, 200), qRgb(30, 200, 40));
        auto elapsed = std::chrono::steady_clock::now() - since;
        return elapsed < std::chrono::milliseconds(kWindowBoundMs) && (!painted || elapsed < std::chrono::seconds(3));
    });
    std::cout << "longest ping answer while the heavy texts were painted: " << longest << " ms\n";
    RecordProperty("longest_ui_wait_ms", longest);
    EXPECT_TRUE(painted) << "the texts' area shows in the preview";
    EXPECT_LT(longest, kUiWaitCeilingMs) << "the UI thread's longest wait, ms (100 is the aim; the margin is for a busy machine)";
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}

// Remote mode: the program finds the remote-control service through the site and
// shakes hands with the remote token, which only the service's "new connect" gives:
// before it the token is empty, the service refuses it, and the command schedule
// stays off.
TEST_F(MainWndEndToEnd, RemoteModeShakesHandsWithTheLoginTokenAndRunsTheSchedule)
{
    SkipFirstStartQuestions();
    std::wstring userInfo = QString::fromStdString(m_folders.Talvern() + "/user/userInfo.ini").toStdWString();
    CreateDirectoryChain(userInfo.substr(0, userInfo.rfind(L'/') + 1));
    WritePrivateProfileStringW(L"General", L"remotemode", L"1", userInfo.c_str());
    unsigned long main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(m_sim.RequestPaths("/app/tvu/gethost").size(), 1u);
    Json::Value handshake;
    EXPECT_TRUE(WaitFor([&] {
        Json::Value events = m_sim.Call("GET", "/events?service=remote&name=handshake");
        for (const Json::Value& event : events["events"])
            if (event["dir"].asString() == "out") {
                handshake = events;
                return true;
            }
        return false;
    }, kWindowBoundMs));
    ASSERT_EQ(handshake["events"].size(), 2u);
    EXPECT_EQ(handshake["events"][0]["args"][0]["username"].asString(),
              TokenOf("host1"));
    EXPECT_EQ(handshake["events"][1]["args"][0]["ret"].asString(), "success");
    // The accepted handshake arms the command schedule (timer 32).
    EXPECT_TRUE(WaitFor([&] { return Log().find(L"Remote login accepted") != std::wstring::npos; }, kWindowBoundMs));
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}

// The main window with a media row (its play panel) over two picture rows, and the
// preview the engine draws: a picture of it under the build folder.
TEST_F(MainWndEndToEnd, ScreenshotOfPictureAndMediaRowsAndThePreview)
{
    PutPicturesIntoTheEngine(true);
    SkipFirstStartQuestions();
    unsigned long main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(Count(L"Add source name: " + m_clip + L"  type"), 1u);
    // The clip (320 x 240, drawn at 224 x 168 on the 892-wide pane) over the green
    // picture's top-left: its colour bars across one line.
    ASSERT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 300, 200), qRgb(30, 200, 40)); }, kWindowBoundMs));
    ASSERT_TRUE(WaitFor([&] {
        QImage pane = GrabWindow(main);
        std::set<QRgb> colours;
        for (int x = kPaneOrigin.x + 10; x < kPaneOrigin.x + 200; ++x)
            colours.insert(pane.pixel(x, kPaneOrigin.y + 60) & 0xFFE0E0E0u);
        return colours.size() >= 5;
    }, kWindowBoundMs)) << "the clip plays in the preview";
    // The media row's play panel: its volume bar, blue, beside the name.
    QImage shot;
    int blue = 0;
    EXPECT_TRUE(WaitFor([&] {
        shot = GrabWindow(main);
        blue = 0;
        for (int x = 380; x < 480 && !shot.isNull(); ++x) blue += IsNear(shot.pixel(x, kListTop + 12), qRgb(30, 111, 209));
        return blue > 20;
    }, kWindowBoundMs)) << blue << " blue pixels";
    EXPECT_TRUE(shot.save(QString::fromStdString(DistDir() + "/../main_window_media.png")));
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}

namespace {

bool AnyJavaScriptWindow(pid_t pid)
{
    for (const std::string& title : WindowTitlesOf(pid))
        if (title.find("JavaScript") != std::string::npos) return true;
    return false;
}

} // namespace

// A web page in the saved scene asks alert, confirm and prompt without end: the
// engine answers them (the page turns green), no window opens, the main window's UI
// thread answers pings within 100 ms (asserted with room for a busy machine) and a
// click on the page's eye box hides it; all the same after a restart, which brings
// the page back right after the login.
TEST_F(MainWndEndToEnd, APageAskingDialogsWithoutEndLeavesTheMainWindowFree)
{
    std::string page = m_folders.Root() + "/dialogs.html";
    ASSERT_TRUE(WriteFile(page, hostile_pages::DialogsPage("#1ec828")));
    PutPagesIntoTheEngine({{page, 0}});
    SkipFirstStartQuestions();
    const std::wstring answered = L"answered without a window";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "after the restart" : "first start");
        if (run) DeleteFolderTree(QString::fromStdString(m_folders.Talvern() + "/user").toStdWString());
        size_t answeredBefore = Count(answered);
        unsigned long main = StartAndLogIn(false);
        ASSERT_NE(main, 0u) << "windows: " << WindowTitlesOf(m_child.Pid()).size()
                            << (AnyJavaScriptWindow(m_child.Pid()) ? ", a JavaScript box among them" : "");
        // The page's 400 x 300 at the picture's top-left: 278 x 209 of the 892-wide pane.
        ASSERT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(30, 200, 40)); }, kWindowBoundMs))
            << "confirm false and prompt empty turn the page green";
        ASSERT_TRUE(WaitFor([&] { return Count(answered) >= answeredBefore + 5; }, kWindowBoundMs)) << "the page asks";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int longest = LongestPing(main, [&] { return std::chrono::steady_clock::now() < until; });
        std::cout << "longest ping answer while the page asked: " << longest << " ms\n";
        EXPECT_LT(longest, 500) << "the UI thread's longest wait, ms (100 is the aim; the margin is for a busy machine)";
        EXPECT_FALSE(AnyJavaScriptWindow(m_child.Pid()));
        if (run == 0) GrabWindow(main).save(QString::fromStdString(DistDir() + "/../main_window_asking_page.png"));
        // The page's row is the scene list's only one; its eye box hides and shows it.
        ClickIn(main, {kRowEye.x, kListTop + kRowEye.y});
        EXPECT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(0, 0, 0)); }, kWindowBoundMs)) << "hidden";
        ClickIn(main, {kRowEye.x, kListTop + kRowEye.y});
        EXPECT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(30, 200, 40)); }, kWindowBoundMs)) << "shown";
        EXPECT_FALSE(AnyJavaScriptWindow(m_child.Pid()));
        EXPECT_LE(Count(answered), answeredBefore + 6) << "a few lines for hundreds of dialogs";
        ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
        EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
    }
}

// Three pages in the saved scene fill their renderers (buffers, canvases, document
// nodes) past the bound the environment sets: each is stopped and logged, the
// program's whole tree stays under 3 GB (its start and three bounds of 300 MB with
// room for load), and the main window answers pings within 100 ms all along (room
// again for a busy machine). With KAVRO_PAGE_SOAK_S the watch goes on that many
// seconds at least (with the shipped bound when KAVRO_PAGE_MEMORY_MB is 0, and
// KAVRO_HANG_REPORT_S past the run's length).
TEST_F(MainWndEndToEnd, PagesFillingTheirMemoryAreStoppedAndTheProgramStaysBounded)
{
    const char* fills[] = {hostile_pages::kFillBuffers, hostile_pages::kFillCanvases, hostile_pages::kFillNodes};
    const char* names[] = {"buffers", "canvases", "nodes"};
    std::vector<std::pair<std::string, int>> pages;
    for (int i = 0; i < 3; ++i) {
        std::string page = m_folders.Root() + "/" + names[i] + ".html";
        ASSERT_TRUE(WriteFile(page, hostile_pages::FillingPage("#1ec828", fills[i])));
        pages.emplace_back(page, 440 * i);
    }
    std::vector<std::wstring> sources = PutPagesIntoTheEngine(pages);
    ASSERT_EQ(sources.size(), 3u);
    SkipFirstStartQuestions();
    const char* given = getenv("KAVRO_PAGE_MEMORY_MB");
    m_env.emplace_back("KAVRO_PAGE_MEMORY_MB", given ? given : "300");
    const char* soak = getenv("KAVRO_PAGE_SOAK_S");
    const int soakSeconds = soak ? std::max(0, atoi(soak)) : 0;
    const long long mb = 1024 * 1024, ceiling = 3072 * mb;
    unsigned long main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    // A line of the source's, which names the page's origin only (for files, none).
    auto stopped = [&](size_t i) {
        std::wstring log = Log(), start = L"OBS web page source " + sources[i] + L": web page ";
        for (size_t at = log.find(start); at != std::wstring::npos; at = log.find(start, at + 1))
            if (log.substr(at, log.find(L'\n', at) - at).find(L" stopped: its renderer held") != std::wstring::npos)
                return true;
        return false;
    };
    long long highest = 0;
    auto started = std::chrono::steady_clock::now();
    auto watching = [&] {
        highest = std::max(highest, process_tree::TreeBytes(m_child.Pid()));
        if (highest > ceiling) {
            m_child.Kill();   // spare the machine
            return false;
        }
        bool all = stopped(0) && stopped(1) && stopped(2);
        auto elapsed = std::chrono::steady_clock::now() - started;
        return elapsed < std::chrono::seconds(soakSeconds) || (!all && elapsed < std::chrono::seconds(soakSeconds + 120));
    };
    int longest = LongestPing(main, watching);
    long long after = process_tree::TreeBytes(m_child.Pid());
    std::cout << "tree MB: highest " << highest / mb << ", at the end " << after / mb << "; longest ping answer "
              << longest << " ms over "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
    ASSERT_LE(highest, ceiling) << "MB";
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(stopped(i)) << names[i];
    EXPECT_LT(longest, 500) << "the UI thread's longest wait, ms (100 is the aim; the margin is for a busy machine)";
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}

// A saved scene whose pictures became PNGs declaring 16384 x 16384 (a host's files,
// changed after the scene was saved): the camera's border, a picture, a logo and a
// picture-folder animation. The border decoded on the UI thread held the main window
// 64 s and took 1 GB; now the program logs in, the camera shows whole, the grown
// pictures are refused (logged) and left out: the scene's load takes milliseconds of
// the window's start, and the main window answers pings at once afterwards (both
// asserted far below the border's decode, with room for a loaded machine).
TEST_F(MainWndEndToEnd, ASavedSceneOfHugePicturesLogsInWhileTheWindowAnswers)
{
    const QRgb red = qRgb(220, 30, 30), green = qRgb(30, 200, 40);
    std::string root = m_folders.Root(), standIn = root + "/stand-in.png", border = root + "/border.png",
                picture = root + "/picture.png", logo = root + "/logo.png", frames = root + "/frames";
    auto save = [](const std::string& path, int width, int height, QRgb colour) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(QColor(colour));
        return image.save(QString::fromStdString(path), "PNG");
    };
    std::filesystem::create_directories(frames);
    ASSERT_TRUE(save(standIn, 320, 240, red) && save(border, 320, 240, qRgb(30, 30, 220)) &&
                save(picture, 200, 200, green) && save(logo, 100, 100, green) && save(frames + "/0.png", 200, 200, green));
    auto wide = [](const std::string& path) { return QString::fromStdString(path).toStdWString(); };
    // The engine lists the stand-in picture as the machine's camera, here and in the program.
    setenv("KAVRO_CAMERA_STAND_IN", standIn.c_str(), 1);
    m_env.emplace_back("KAVRO_CAMERA_STAND_IN", standIn);
    PrepareEngineScene([&](IObsCore* engine) {
        const wchar_t* camera = engine->AddCameraSource(L"Stand-in camera", wide(standIn).c_str(), 320, 240, false,
                                                        0xFFFFFFFF, 20, 20, 0, 1.0f, 100, false, false, true,
                                                        wide(border).c_str(), 40, 30);
        EXPECT_TRUE(camera && *camera);
        std::wstring still = engine->AddImageSource(wide(picture).c_str(), 100, false, 0, 0, 0, 0);
        EXPECT_FALSE(still.empty());
        engine->SetSourcePosition(still.c_str(), 400, 0);
        EXPECT_TRUE(*engine->AddLogoSource(wide(logo).c_str(), 0, 0, 11, 0, false, nullptr, 3));
        std::wstring folder = wide(frames);
        const wchar_t* folders[] = {folder.c_str()};
        std::wstring animation = engine->AddAnimSource(folders, 1, true, 0, 0);
        EXPECT_FALSE(animation.empty());
        engine->SetSourcePosition(animation.c_str(), 700, 0);
    });
    for (const std::string& grown : {border, picture, logo, frames + "/0.png"})
        ASSERT_TRUE(huge_png::WriteBlankPng(grown, 16384, 16384, 200));
    SkipFirstStartQuestions();

    unsigned long main = StartAndLogIn(false);
    ASSERT_NE(main, 0u);
    // The engine loads the saved scene within the window's start, on its UI thread
    // (after the engine's own start, which no scene changes).
    int started = LoggedAt(L"OBS started"), loaded = LoggedAt(L"OBS loaded");
    ASSERT_TRUE(started >= 0 && loaded >= 0);
    std::cout << "the saved scene loaded in " << loaded - started << " ms\n";
    EXPECT_LT(loaded - started, kUiHangCeilingMs) << "ms on the UI thread (decoding the border took 51 s)";
    // Then the window answers while whatever the scene asked for comes: the camera at
    // the picture's top-left (320 x 240 of 1280 x 720: 223 x 167 of the 892 x 502
    // pane) without the border's blue frame, nothing where the picture, the animation
    // (from 400 and 700 across) and the logo (bottom right) were.
    bool shown = false;
    auto least = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWindowBoundMs);
    int longest = LongestPing(main, [&] {
        shown = shown || (IsNear(PanePixel(main, 5, 5), red) && IsNear(PanePixel(main, 100, 100), red));
        auto now = std::chrono::steady_clock::now();
        return (!shown || now < least) && now < until;
    });
    std::cout << "longest ping answer after the start: " << longest << " ms\n";
    EXPECT_TRUE(shown) << "the camera, whole";
    for (QRgb left : {PanePixel(main, 320, 40), PanePixel(main, 530, 40), PanePixel(main, 870, 480)})
        EXPECT_TRUE(IsNear(left, qRgb(0, 0, 0))) << "a grown picture shows: " << std::hex << left;
    EXPECT_LT(longest, kUiHangCeilingMs) << "the UI thread's longest wait, ms (the border's decode held it 64 s)";
    EXPECT_NE(Log().find(L"OBS picture refused"), std::wstring::npos);
    ASSERT_TRUE(CloseMainWindowOf(m_child.Pid()));
    EXPECT_EQ(m_child.Wait(kWindowBoundMs), 0);
}
