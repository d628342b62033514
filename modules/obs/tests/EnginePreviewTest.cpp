// The engine draws the composed picture into a program's preview pane, and points
// of the pane map to the canvas; while the pane is not seen (hidden, or its window
// hidden or unmapped by the X server, as a window manager's minimise does) nothing is
// drawn there, though the picture is still composed.
// The program (this test) exports its window layer, which the module binds to at
// load time.
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <QWidget>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <atomic>
#include <dlfcn.h>
#include <pthread.h>
#include <string>
#include <functional>

// The preview takes the composed picture with this libobs call on libobs' graphics
// thread, and nothing else of the engine does there (a picture read for a caller is
// taken on the caller's thread): this program's own definition, which the module
// binds to before libobs's, counts the preview's draws and passes each on.
std::atomic<long> g_previewDraws{0};
struct gs_texture;
extern "C" gs_texture* obs_get_main_texture(void)
{
    static gs_texture* (*const libobs)() = reinterpret_cast<gs_texture* (*)()>(
        dlsym(dlopen("libobs.so.0", RTLD_LAZY | RTLD_NOLOAD), "obs_get_main_texture"));
    char thread[16] = {};
    pthread_getname_np(pthread_self(), thread, sizeof thread);
    if (std::string(thread).rfind("libobs: graph", 0) == 0) ++g_previewDraws;
    return libobs ? libobs() : nullptr;
}

namespace {

class CPlainWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

// A main window with a 320 x 180 pane, which shows the 1280 x 720 canvas at a quarter
// of its size, and the engine drawing there; one for the program.
struct stPreviewRig {
    std::string folder, failure;
    CPlainWindow mainProc, paneProc;
    HWND main = nullptr, pane = nullptr;
    CDllLoader loader;
    IObsCore* core = nullptr;
};

stPreviewRig* g_pRig = nullptr;

class PreviewEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        g_pRig = new stPreviewRig;
        if (!HasDisplay()) return;
        g_pRig->folder = MakeDataFolder();
        setenv("KAVRO_APPDATA", g_pRig->folder.c_str(), 1);
        EnsureUiTestApp(true);
        g_pRig->main = CreateWindowExW(0, L"TestMain", L"preview test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr,
                                       &g_pRig->mainProc);
        g_pRig->pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 180, g_pRig->main,
                                       &g_pRig->paneProc);
        if (!g_pRig->pane) {
            g_pRig->failure = "no windows";
            return;
        }
        ShowWindow(g_pRig->main, SW_SHOW);
        PumpUntil([] { return WidgetFromHandle(g_pRig->main)->isVisible(); });
        g_pRig->core = LoadEngine(g_pRig->loader);
        if (!g_pRig->core || g_pRig->core->Init(g_pRig->pane, L"token", L"2.2.1.1", L"40001") != 1 ||
            g_pRig->core->StartEngine() != 1)
            g_pRig->failure = "the engine did not start";
    }
    void TearDown() override
    {
        if (g_pRig->core) g_pRig->core->Release();
        if (g_pRig->main) DestroyWindow(g_pRig->main);
    }
};

const ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new PreviewEnvironment);

// The colour of one pixel of an X window, read from the X server.
bool ReadWindowPixel(unsigned long window, int x, int y, QColor* color)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XImage* image = XGetImage(display, (Window)window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image) {
        unsigned long pixel = XGetPixel(image, 0, 0);
        *color = QColor((int)((pixel >> 16) & 0xFF), (int)((pixel >> 8) & 0xFF), (int)(pixel & 0xFF));
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return image != nullptr;
}

// Maps or unmaps a top-level X window from another client, as a window manager does
// when it iconifies and restores a window.
void MapFromOutside(HWND window, bool map)
{
    QWidget* widget = WidgetFromHandle(window);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    if (map) XMapWindow(display, (Window)widget->winId());
    else XUnmapWindow(display, (Window)widget->winId());
    XSync(display, False);
    XCloseDisplay(display);
    // The program learns it from the X server, in its event loop.
    PumpUntil([&] { return widget->windowHandle()->isExposed() == map; }, 60000);
}

class EnginePreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(g_pRig->core, nullptr) << g_pRig->failure;
        core = g_pRig->core;
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(core->AddScene(Widen(name).c_str()), 1);
        ASSERT_EQ(core->SelectScene(Widen(name).c_str()), 1);
    }
    std::wstring AddPicture(const char* file, int width, int height, QColor colour, int x, int y)
    {
        std::wstring name = core->AddImageSource(WritePicture(g_pRig->folder, file, width, height, colour).c_str(),
                                                 100, false, 0, 20, 20, 0);
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(core->SetSourcePosition(name.c_str(), x, y), 1);
        return name;
    }
    // The pane's pixel, while the UI thread's loop keeps running.
    bool PaneShows(int x, int y, QColor colour, QColor* seen)
    {
        unsigned long window = WidgetFromHandle(g_pRig->pane)->winId();
        return PumpUntil([&] { return ReadWindowPixel(window, x, y, seen) && Near({seen->blue(), seen->green(),
                                          seen->red(), 255}, colour, 40); },
                         60000);
    }

    IObsCore* core = nullptr;
};

TEST_F(EnginePreview, DrawsThePictureIntoThePaneAndMapsItsPoints)
{
    std::wstring red = AddPicture("red.png", 200, 100, QColor(255, 0, 0), 400, 200);

    // Canvas (400, 200) to (600, 300) is pane (100, 50) to (150, 75).
    QColor inside, outside;
    EXPECT_TRUE(PaneShows(125, 62, QColor(255, 0, 0), &inside))
        << "inside " << inside.red() << "," << inside.green() << "," << inside.blue();
    EXPECT_TRUE(PaneShows(20, 20, QColor(0, 0, 0), &outside))
        << "outside " << outside.red() << "," << outside.green() << "," << outside.blue();

    wchar_t hit[kObsTextChars];
    EXPECT_EQ(core->GetSourceAtPoint(hit, 125, 62), 1);
    EXPECT_EQ(std::wstring(hit), red);
    EXPECT_EQ(core->GetSourceAtPoint(hit, 450, 250), 0);   // a canvas point, outside the pane's picture
}

// The pane resized by its window: the picture fills the new size at once, and points
// of the pane map through it.
TEST_F(EnginePreview, FollowsThePanesSize)
{
    AddPicture("whole.png", 1280, 720, QColor(0, 0, 255), 0, 0);
    std::wstring red = AddPicture("corner.png", 320, 180, QColor(255, 0, 0), 960, 540);
    HWND pane = g_pRig->pane;
    QColor seen;
    ASSERT_TRUE(PaneShows(300, 170, QColor(255, 0, 0), &seen)) << "the corner at 320 x 180";
    ASSERT_TRUE(MoveWindow(pane, 0, 0, 480, 270, TRUE));
    EXPECT_TRUE(PaneShows(460, 260, QColor(255, 0, 0), &seen))
        << "the corner at 480 x 270: " << seen.red() << "," << seen.green() << "," << seen.blue();
    EXPECT_TRUE(PaneShows(300, 170, QColor(0, 0, 255), &seen)) << "the picture beside the corner";
    wchar_t hit[kObsTextChars];
    EXPECT_EQ(core->GetSourceAtPoint(hit, 460, 260), 1);
    EXPECT_EQ(std::wstring(hit), red);
    ASSERT_TRUE(MoveWindow(pane, 0, 0, 320, 180, TRUE));
    EXPECT_TRUE(PaneShows(300, 170, QColor(255, 0, 0), &seen)) << "back at 320 x 180";
}

// Each way of not being seen stops the preview's drawing while the composed picture
// goes on following the scene; seen again, the pane shows what changed meanwhile.
TEST_F(EnginePreview, IsNotDrawnWhileNotSeenAndShowsTheSceneAgainAfter)
{
    const QColor kRed(255, 0, 0), kGreen(0, 255, 0);
    AddPicture("under.png", 1280, 720, kRed, 0, 0);
    std::wstring top = AddPicture("over.png", 1280, 720, kGreen, 0, 0);
    HWND main = g_pRig->main, pane = g_pRig->pane;
    struct stWay {
        const char* name;
        std::function<void()> hide, show;
    } ways[] = {
        {"window unmapped", [main] { MapFromOutside(main, false); }, [main] { MapFromOutside(main, true); }},
        {"pane hidden", [pane] { ShowWindow(pane, SW_HIDE); }, [pane] { ShowWindow(pane, SW_SHOW); }},
        {"window hidden", [main] { ShowWindow(main, SW_HIDE); }, [main] { ShowWindow(main, SW_SHOW); }},
    };
    bool greenOnTop = true;
    for (const stWay& way : ways) {
        SCOPED_TRACE(way.name);
        QColor seen;
        QColor shown = greenOnTop ? kGreen : kRed;
        ASSERT_TRUE(PaneShows(160, 90, shown, &seen)) << seen.red() << "," << seen.green() << "," << seen.blue();
        long before = g_previewDraws;
        ASSERT_TRUE(PumpUntil([&] { return g_previewDraws > before + 2; }, 60000)) << "drawn while seen";

        way.hide();
        // The first change composed lets a draw begun before the hide end; from the
        // second on, no draw may come. An odd number of changes leaves the pane's last
        // picture out of date.
        std::string report;
        for (int change = 0; change < 3; ++change) {
            greenOnTop = !greenOnTop;
            ASSERT_EQ(core->SetSourceVisible(top.c_str(), greenOnTop), 1);
            ASSERT_TRUE(WaitForPixels(core, {{640, 360, greenOnTop ? kGreen : kRed}}, &report)) << report;
            if (change == 0) before = g_previewDraws;
        }
        EXPECT_EQ(g_previewDraws, before) << "drawn while not seen";

        way.show();
        shown = greenOnTop ? kGreen : kRed;
        EXPECT_TRUE(PaneShows(160, 90, shown, &seen)) << seen.red() << "," << seen.green() << "," << seen.blue();
        EXPECT_GT(g_previewDraws, before);
    }
}

// Claims (or stops claiming) that a window manager runs, as one that leaves minimise
// requests unanswered does: the window layer then leaves the window to it.
void ClaimWindowManager(bool claim)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    Window root = DefaultRootWindow(display);
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    if (claim)
        XChangeProperty(display, root, check, XA_WINDOW, 32, PropModeReplace, (const unsigned char*)&root, 1);
    else XDeleteProperty(display, root, check);
    XSync(display, False);
    XCloseDisplay(display);
}

// A minimise request that no window manager honours changes nothing on the screen: the
// window stays there, and so must a preview that follows the scene.
TEST_F(EnginePreview, AMinimiseNoWindowManagerHonoursLeavesThePreviewDrawing)
{
    ClaimWindowManager(true);
    const QColor kRed(255, 0, 0), kGreen(0, 255, 0);
    AddPicture("under2.png", 1280, 720, kRed, 0, 0);
    std::wstring top = AddPicture("over2.png", 1280, 720, kGreen, 0, 0);
    QColor seen;
    ASSERT_TRUE(PaneShows(160, 90, kGreen, &seen));
    ShowWindow(g_pRig->main, SW_MINIMIZE);
    ASSERT_EQ(core->SetSourceVisible(top.c_str(), false), 1);
    EXPECT_TRUE(PaneShows(160, 90, kRed, &seen)) << seen.red() << "," << seen.green() << "," << seen.blue();
    ASSERT_EQ(core->SetSourceVisible(top.c_str(), true), 1);
    EXPECT_TRUE(PaneShows(160, 90, kGreen, &seen)) << seen.red() << "," << seen.green() << "," << seen.blue();
    ShowWindow(g_pRig->main, SW_RESTORE);
    ClaimWindowManager(false);
}

} // namespace
