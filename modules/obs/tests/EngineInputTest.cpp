// The preview pane's mouse and keys select, move and size sources, and registered
// keys reach the main window as WM_OBS_HOTKEY. The pane shows the 1280 x 720 canvas
// at half its size, so pane points are half the canvas points.
#include "EngineTestSupport.h"
#include "tests/UiTestApp.h"
#include "win32/WindowHandle.h"
#include <gtest/gtest.h>
#include <QWidget>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <mutex>

namespace {

constexpr int kF5 = VK_F1 + 4, kF11 = VK_F1 + 10;

class CRecordingWindow final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_OBS_HOTKEY) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hotkeys.push_back({wParam, lParam});
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::vector<std::pair<WPARAM, LPARAM>> Hotkeys()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hotkeys;
    }

private:
    std::mutex m_mutex;
    std::vector<std::pair<WPARAM, LPARAM>> m_hotkeys;
};

// A key pressed and let go as if typed, through the X server's test extension.
bool TypeKey(KeySym symbol)
{
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    if (!library) return false;
    using FakeKey = int (*)(Display*, unsigned, int, unsigned long);
    FakeKey fake = (FakeKey)dlsym(library, "XTestFakeKeyEvent");
    Display* display = XOpenDisplay(nullptr);
    bool ok = fake && display;
    if (ok) {
        KeyCode code = XKeysymToKeycode(display, symbol);
        ok = code && fake(display, code, True, 0) && fake(display, code, False, 0);
        XSync(display, False);
    }
    if (display) XCloseDisplay(display);
    return ok;
}

struct stInputEngine {
    CDllLoader loader;
    IObsCore* core = nullptr;
    HWND main = nullptr, pane = nullptr;
    CRecordingWindow mainProc, paneProc;
    std::string folder;
};

class EngineInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HasDisplay()) return;
        s_pEngine = new stInputEngine;
        s_pEngine->folder = MakeDataFolder();
        setenv("KAVRO_APPDATA", s_pEngine->folder.c_str(), 1);
        EnsureUiTestApp(true);
        s_pEngine->main = CreateWindowExW(0, L"TestMain", L"input test", WS_POPUP | WS_VISIBLE, 0, 0, 800, 400,
                                          nullptr, &s_pEngine->mainProc);
        s_pEngine->pane = CreateWindowExW(0, L"TestPane", L"", WS_CHILD | WS_VISIBLE, 0, 0, 640, 360,
                                          s_pEngine->main, &s_pEngine->paneProc);
        ShowWindow(s_pEngine->main, SW_SHOW);
        PumpUntil([&] { return WidgetFromHandle(s_pEngine->main)->isVisible(); });
        s_pEngine->core = LoadEngine(s_pEngine->loader);
        if (s_pEngine->core && (s_pEngine->core->Init(s_pEngine->pane, L"token", L"2.2.1.1", L"50001") <= 0 ||
                                s_pEngine->core->StartEngine() <= 0)) {
            s_pEngine->core->Release();
            s_pEngine->core = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        if (!s_pEngine) return;
        if (s_pEngine->core) s_pEngine->core->Release();
        DestroyWindow(s_pEngine->main);
        delete s_pEngine;
        s_pEngine = nullptr;
    }
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_NE(s_pEngine->core, nullptr) << "the engine did not start";
        core = s_pEngine->core;
        pane = s_pEngine->pane;
    }
    int Send(UINT message, int x, int y, WPARAM wParam = 0)
    {
        return core->HandlePreviewMessage(pane, message, wParam, MAKELPARAM(x, y));
    }
    std::wstring At(int x, int y)
    {
        wchar_t name[kObsTextChars];
        return core->GetSourceAtPoint(name, x, y) > 0 ? std::wstring(name) : std::wstring();
    }
    // A new scene, selected, holding a red 200 x 100 picture at canvas (400, 200):
    // pane (200, 100) to (300, 150). Empty when the engine refused any step.
    std::wstring RedPictureInNewScene(const wchar_t* scene, const char* file)
    {
        if (core->AddScene(scene) < 0 || core->SelectScene(scene) != 1) return L"";
        std::wstring red = core->AddImageSource(
            WritePicture(s_pEngine->folder, file, 200, 100, QColor(255, 0, 0)).c_str(), 100, false, 0, 0, 0, 0);
        if (red.empty() || core->SetSourcePosition(red.c_str(), 400, 200) != 1) return L"";
        return red;
    }
    std::wstring Selected()
    {
        wchar_t name[kObsTextChars];
        return core->GetSelectedSourceName(name) > 0 ? std::wstring(name) : std::wstring();
    }

    static stInputEngine* s_pEngine;
    IObsCore* core = nullptr;
    HWND pane = nullptr;
};

stInputEngine* EngineInput::s_pEngine = nullptr;

TEST_F(EngineInput, TheMouseSelectsMovesAndSizesAndTheArrowsNudge)
{
    std::wstring red = RedPictureInNewScene(L"输入一", "red.png");
    ASSERT_FALSE(red.empty());
    ASSERT_EQ(core->ClearSelection(), 1);

    // Press inside, drag by (50, 25) pane pixels: (100, 50) on the canvas.
    EXPECT_EQ(Send(WM_LBUTTONDOWN, 250, 125, MK_LBUTTON), 1);
    EXPECT_EQ(Selected(), red);
    EXPECT_EQ(Send(WM_MOUSEMOVE, 300, 150, MK_LBUTTON), 1);
    EXPECT_EQ(Send(WM_LBUTTONUP, 300, 150), 1);
    EXPECT_EQ(At(340, 170), red);
    EXPECT_EQ(At(210, 110), L"");

    // The bottom-right corner (pane 350, 175) sizes: 50 pane pixels wider is 1.5 times.
    EXPECT_EQ(Send(WM_LBUTTONDOWN, 351, 176, MK_LBUTTON), 1);
    EXPECT_EQ(Send(WM_MOUSEMOVE, 401, 201, MK_LBUTTON), 1);
    EXPECT_EQ(Send(WM_LBUTTONUP, 401, 201), 1);
    EXPECT_EQ(At(395, 195), red);
    EXPECT_EQ(At(405, 195), L"");

    // Ten presses of the right arrow: ten canvas pixels.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(core->HandlePreviewMessage(pane, WM_KEYDOWN, VK_RIGHT, 0), 1);
    EXPECT_EQ(core->HandlePreviewMessage(pane, WM_KEYDOWN, 'Q', 0), 0);
    std::string report;
    EXPECT_TRUE(WaitForPixels(core, {{805, 300, QColor(255, 0, 0)}, {505, 300, QColor(0, 0, 0)}}, &report))
        << report;

    // A press on the empty canvas clears the selection; moving without a drag is the program's.
    EXPECT_EQ(Send(WM_LBUTTONDOWN, 50, 50, MK_LBUTTON), 1);
    EXPECT_EQ(Selected(), L"");
    EXPECT_EQ(Send(WM_LBUTTONUP, 50, 50), 0);
    EXPECT_EQ(Send(WM_MOUSEMOVE, 60, 60, 0), 0);
    EXPECT_EQ(core->HandlePreviewMessage(pane, WM_KEYDOWN, VK_LEFT, 0), 0);   // nothing selected

    // The right button selects without dragging.
    EXPECT_EQ(Send(WM_RBUTTONDOWN, 300, 160, MK_RBUTTON), 1);
    EXPECT_EQ(Selected(), red);
    EXPECT_EQ(Send(WM_MOUSEMOVE, 200, 100, MK_LBUTTON), 0);

    // Locked sources are selected but stay where they are.
    ASSERT_EQ(core->SetSourcesLocked(true), 1);
    EXPECT_EQ(Send(WM_LBUTTONDOWN, 300, 160, MK_LBUTTON), 1);
    EXPECT_EQ(Selected(), red);
    EXPECT_EQ(Send(WM_MOUSEMOVE, 100, 60, MK_LBUTTON), 0);
    Send(WM_LBUTTONUP, 100, 60);
    EXPECT_EQ(At(300, 160), red);
    ASSERT_EQ(core->SetSourcesLocked(false), 1);

    // Another window's messages are not the engine's.
    EXPECT_EQ(core->HandlePreviewMessage(s_pEngine->main, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50)), 0);
    EXPECT_EQ(Selected(), red);
    EXPECT_EQ(core->HandlePreviewMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50)), 0);
    EXPECT_EQ(Send(WM_RBUTTONUP, 300, 160), 0);
    EXPECT_EQ(core->RemoveSource(red.c_str(), nullptr), 1);
}

// Every side and corner of the selected source sizes it; the opposite side stays.
TEST_F(EngineInput, TheSidesAndCornersOfTheSelectionSizeIt)
{
    std::wstring red = RedPictureInNewScene(L"输入二", "red2.png");
    ASSERT_FALSE(red.empty());
    ASSERT_EQ(core->SelectSource(red.c_str()), 1);
    auto drag = [&](int x0, int y0, int x1, int y1) {
        EXPECT_EQ(Send(WM_LBUTTONDOWN, x0, y0, MK_LBUTTON), 1);
        EXPECT_EQ(Send(WM_MOUSEMOVE, x1, y1, MK_LBUTTON), 1);
        EXPECT_EQ(Send(WM_LBUTTONUP, x1, y1), 1);
    };
    // The left side, 50 pane pixels out: wider to the left only.
    drag(200, 125, 150, 125);
    EXPECT_EQ(At(155, 125), red);
    EXPECT_EQ(At(305, 125), L"") << "the right side stayed";
    EXPECT_EQ(At(250, 155), L"") << "the height stayed";
    // The top side, 20 up: taller upwards only.
    drag(250, 100, 250, 80);
    EXPECT_EQ(At(250, 85), red);
    EXPECT_EQ(At(250, 155), L"") << "the bottom stayed";
    EXPECT_EQ(At(145, 90), L"") << "the width stayed";
    // The top-left corner, 30 in: smaller towards the bottom-right corner, in proportion.
    drag(150, 80, 180, 95);
    EXPECT_EQ(At(175, 125), L"");
    EXPECT_EQ(At(185, 145), red);
    EXPECT_EQ(At(295, 145), red) << "the bottom-right corner stayed";
    EXPECT_EQ(core->RemoveSource(red.c_str(), nullptr), 1);
}

TEST_F(EngineInput, RegisteredKeysArePostedToTheMainWindow)
{
    for (int bad : {0, -1, 0x1234, VK_SPACE, VK_F12 + 1}) EXPECT_EQ(core->RegisterHotkey(bad), -1) << bad;
    EXPECT_EQ(core->RegisterHotkey(kF5), 1);
    EXPECT_EQ(core->RegisterHotkey(kF11), 1);   // F11

    ASSERT_TRUE(TypeKey(XK_F6));   // not registered
    ASSERT_TRUE(TypeKey(XK_F5));
    ASSERT_TRUE(TypeKey(XK_F11));
    auto both = [&] { return s_pEngine->mainProc.Hotkeys().size() >= 2; };
    EXPECT_TRUE(PumpUntil(both, 5000));
    std::vector<std::pair<WPARAM, LPARAM>> got = s_pEngine->mainProc.Hotkeys();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair((WPARAM)1, (LPARAM)kF5));
    EXPECT_EQ(got[1], std::make_pair((WPARAM)1, (LPARAM)(kF11)));
    EXPECT_TRUE(s_pEngine->paneProc.Hotkeys().empty());
}

} // namespace
