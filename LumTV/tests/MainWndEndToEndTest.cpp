// KavroTVPlus from the typed login to its end under X, with the real engine and the
// site simulator: the first-start questions, the scene tabs, two pictures the engine
// held before the start (listed in its order, seen in the preview), the eye box, the
// delete button, F2, and the close with its prompt.
#include "DllLoader.h"
#include "IObsCore.h"
#include "StartupTestSupport.h"

#include "win32/Profile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace startup_test;

namespace {

const int kWindowBoundMs = 30000;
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

bool WaitFor(const std::function<bool()>& condition, int boundMs)
{
    for (int waited = 0; waited < boundMs; waited += 50) {
        if (condition()) return true;
        Pause(50);
    }
    return condition();
}

Display* XDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// The window's pixels as the X server holds them.
QImage GrabWindow(unsigned long window)
{
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(XDisplay(), window, &attributes)) return QImage();
    XImage* image = XGetImage(XDisplay(), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return QImage();
    QImage shot(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) shot.setPixel(x, y, (QRgb)XGetPixel(image, x, y) | 0xFF000000u);
    XDestroyImage(image);
    return shot;
}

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
        m_program = DistDir() + "/KavroTVPlus";
        if (!Exists(m_program) || !Exists(DistDir() + "/OBS.so")) GTEST_SKIP() << "this build has no program or engine";
        ASSERT_TRUE(m_folders.Ready());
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
    void ClickIn(unsigned long window, stPoint at)
    {
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(WindowGeometry(window, x, y, w, h));
        ClickAt(x + at.x, y + at.y);
        Pause(200);
    }
    // The engine's scene 1 with two pictures, made before the program starts: a red
    // one over the whole picture and a green one over its top-left quarter, on top.
    void PutPicturesIntoTheEngine()
    {
        std::string red = m_folders.Root() + "/red.png", green = m_folders.Root() + "/green.png";
        QImage full(1280, 720, QImage::Format_ARGB32);
        full.fill(QColor(220, 30, 30));
        ASSERT_TRUE(full.save(QString::fromStdString(red)));
        QImage quarter(640, 360, QImage::Format_ARGB32);
        quarter.fill(QColor(30, 200, 40));
        ASSERT_TRUE(quarter.save(QString::fromStdString(green)));
        CDllLoader loader;
        auto* engine = static_cast<IObsCore*>(loader.LoadAndCreate(QString::fromStdString(DistDir() + "/OBS.so").toStdWString(), "CreateInstance"));
        ASSERT_NE(engine, nullptr);
        ASSERT_GT(engine->Init(nullptr, L"token", L"2.2.1.1", L"10001"), 0);
        engine->StartEngine();
        engine->AddScene(L"场景一");
        engine->SelectScene(L"场景一");
        m_red = engine->AddImageSource(QString::fromStdString(red).toStdWString().c_str(), 100, false, 0, 0, 0, 0);
        m_green = engine->AddImageSource(QString::fromStdString(green).toStdWString().c_str(), 100, false, 0, 0, 0, 0);
        ASSERT_FALSE(m_red.empty());
        ASSERT_FALSE(m_green.empty());
        engine->SaveSettings();
        engine->Release();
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
    std::wstring m_red, m_green;
};

} // namespace

TEST_F(MainWndEndToEnd, TypedLoginFirstStartScenesPreviewAndClose)
{
    PutPicturesIntoTheEngine();
    ASSERT_TRUE(m_child.Start(m_program, {"NoNeedUpdate"}, m_env));
    unsigned long login = FindWindowOf(m_child.Pid(), "星澜登录", kWindowBoundMs);
    ASSERT_NE(login, 0u);
    ClickIn(login, kAccountEdit);
    ASSERT_TRUE(TypeAscii("host1"));
    ClickIn(login, kPasswordEdit);
    ASSERT_TRUE(TypeAscii("pass1"));
    ClickIn(login, kLoginButton);

    ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 1));   // "是否使用主播开播教程？" No
    ASSERT_TRUE(AnswerMsgBoxOf(m_child.Pid(), 0));   // the broadcasting rules notice, OK
    unsigned long main = 0;
    ASSERT_TRUE(WaitFor([&] {
        main = FindWindowOf(m_child.Pid(), "星澜助手", 500);
        int x, y, w = 0, h;
        return main && WindowGeometry(main, x, y, w, h) && w == 1120;
    }, kWindowBoundMs));
    ASSERT_TRUE(WaitFor([&] { return Log().find(L"Init  Frame Alert duration") != std::wstring::npos; }, kWindowBoundMs))
        << QString::fromStdWString(Log().substr(Log().size() > 3000 ? Log().size() - 3000 : 0)).toStdString();
    std::wstring log = Log();
    EXPECT_EQ(ReadFile(Opened()), m_sim.Base() + "/news/4352\n") << "only the rules page opened";
    std::wstring roomIni = QString::fromStdString(m_folders.Talvern() + "/" + kRoom + "/global.ini").toStdWString();
    std::wstring programIni = QString::fromStdString(m_folders.Talvern() + "/global.ini").toStdWString();
    EXPECT_EQ(GetProfileString(roomIni, L"General", L"firstStart", L""), L"1");
    EXPECT_EQ(GetProfileString(programIni, L"General", L"showProhibition", L""), L"0");
    for (const char* category : {"5", "6", "7"})
        EXPECT_EQ(m_sim.RequestPaths(std::string("/app/Decoration/list/id/") + category).size(), 1u) << category;

    // The preview: green over the top-left quarter, red elsewhere.
    ASSERT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(30, 200, 40)); }, 10000))
        << "the upper picture is drawn into the pane";
    EXPECT_TRUE(IsNear(PanePixel(main, 700, 400), qRgb(220, 30, 30)));
    QImage shot = GrabWindow(main);
    shot.save(QString::fromStdString(DistDir() + "/../main_window.png"));

    // The eye box of the top row (the green picture) hides it.
    ClickIn(main, {kRowEye.x, kListTop + kRowEye.y});
    EXPECT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 100, 100), qRgb(220, 30, 30)); }, 5000)) << "hidden";
    // Its delete button removes it; the red one stays.
    ClickIn(main, {kRowDelete.x, kListTop + kRowDelete.y});
    EXPECT_TRUE(WaitFor([&] { return Log().find(L"click btn to delete source") != std::wstring::npos; }, 5000));
    EXPECT_NE(Log().find(L"Delete source :" + m_green), std::wstring::npos);

    // F2 selects the second scene, empty: the pane goes black.
    PressKey(XK_F2);
    EXPECT_TRUE(WaitFor([&] { return IsNear(PanePixel(main, 700, 400), qRgb(0, 0, 0)); }, 5000)) << "scene 2 is empty";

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
}
