// The engine draws the composed picture into a program's preview pane, and points
// of the pane map to the canvas. The program (this test) exports its window layer,
// which the module binds to at load time.
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class CPlainWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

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

TEST(EnginePreview, DrawsThePictureIntoThePaneAndMapsItsPoints)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    EnsureUiTestApp(true);

    CPlainWindow mainProc, paneProc;
    HWND main = CreateWindowExW(0, L"TestMain", L"preview test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 360, nullptr,
                                &mainProc);
    ASSERT_NE(main, nullptr);
    // The pane shows the 1280 x 720 canvas at a quarter of its size.
    HWND pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 320, 180, main, &paneProc);
    ASSERT_NE(pane, nullptr);
    ShowWindow(main, SW_SHOW);
    PumpUntil([&] { return WidgetFromHandle(main)->isVisible(); });

    CDllLoader loader;
    IObsCore* core = LoadEngine(loader);
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->Init(pane, L"token", L"2.2.1.1", L"40001"), 1);
    ASSERT_EQ(core->StartEngine(), 1);
    ASSERT_EQ(core->AddScene(L"场景一"), 1);
    ASSERT_EQ(core->SelectScene(L"场景一"), 1);
    std::wstring red = core->AddImageSource(WritePicture(folder, "red.png", 200, 100, QColor(255, 0, 0)).c_str(),
                                            100, false, 0, 20, 20, 0);
    ASSERT_FALSE(red.empty());
    ASSERT_EQ(core->SetSourcePosition(red.c_str(), 400, 200), 1);

    // Canvas (400, 200) to (600, 300) is pane (100, 50) to (150, 75).
    unsigned long window = WidgetFromHandle(pane)->winId();
    QColor inside, outside;
    bool drawn = PumpUntil(
        [&] {
            return ReadWindowPixel(window, 125, 62, &inside) && ReadWindowPixel(window, 20, 20, &outside) &&
                   inside.red() > 200 && inside.green() < 40 && outside.red() < 40;
        },
        8000);
    EXPECT_TRUE(drawn) << "inside " << inside.red() << "," << inside.green() << "," << inside.blue() << " outside "
                       << outside.red() << "," << outside.green() << "," << outside.blue();

    wchar_t hit[kObsTextChars];
    EXPECT_EQ(core->GetSourceAtPoint(hit, 125, 62), 1);
    EXPECT_EQ(std::wstring(hit), red);
    EXPECT_EQ(core->GetSourceAtPoint(hit, 450, 250), 0);   // a canvas point, outside the pane's picture

    core->Release();
    DestroyWindow(main);
}

} // namespace
