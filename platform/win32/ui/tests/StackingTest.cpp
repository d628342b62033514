// Stacking of owned windows and the owner's state messages, as the X server of the
// test's own display shows them (no window manager: the stacking is the order of
// the raises).
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Keeps the WM_SIZE kinds a window hears.
class CSizeRecorder final : public IWindowProc {
public:
    LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_SIZE) kinds.push_back(wParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::vector<WPARAM> kinds;
};

class Stacking : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureUiTestApp(true);
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    }
    void TearDown() override
    {
        for (HWND window : m_windows)
            if (IsWindow(window)) DestroyWindow(window);
    }
    HWND Make(const wchar_t* title, HWND owner, RECT at)
    {
        m_procs.emplace_back(new CSizeRecorder);
        HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, L"Test", title, WS_POPUP | WS_VISIBLE, at.left, at.top,
                                      at.right - at.left, at.bottom - at.top, owner, m_procs.back().get());
        m_windows.push_back(window);
        return window;
    }
    // The window on top at the point, by the X server's stacking order.
    static bool OnTopAt(HWND window, POINT point)
    {
        RECT top{}, own{};
        GetWindowRect(window, &own);
        return WindowRectFromPoint(point, nullptr, &top) && top.left == own.left && top.top == own.top &&
               top.right == own.right && top.bottom == own.bottom;
    }

    std::vector<std::unique_ptr<CSizeRecorder>> m_procs;
    std::vector<HWND> m_windows;
};

} // namespace

// A window floating over its owner, made first, and a dialog made after it: however
// often the owner comes to the front, the dialog stays above the floating window.
TEST_F(Stacking, OwnedWindowsRiseWithTheirOwnerInTheOrderTheyWereStacked)
{
    HWND owner = Make(L"owner", nullptr, RECT{0, 0, 400, 300});
    HWND floating = Make(L"floating", owner, RECT{100, 100, 160, 160});
    HWND dialog = Make(L"dialog", owner, RECT{120, 120, 320, 260});
    POINT both{130, 130};
    ASSERT_TRUE(PumpUntil([&] { return OnTopAt(dialog, both) && OnTopAt(floating, POINT{105, 105}); }));
    for (int round = 0; round < 3; ++round) {
        SetForegroundWindow(owner);
        PumpUntil([] { return false; }, 100);   // the raises reach the server
        EXPECT_TRUE(PumpUntil([&] { return OnTopAt(dialog, both); })) << "round " << round;
        EXPECT_TRUE(OnTopAt(floating, POINT{105, 105})) << "round " << round << ": still above its owner";
    }
}

// As on Windows, a window hears that it was minimised and that it came back.
TEST_F(Stacking, AMinimisedWindowHearsItWentAndCameBack)
{
    HWND window = Make(L"window", nullptr, RECT{0, 0, 200, 100});
    CSizeRecorder* heard = m_procs.back().get();
    heard->kinds.clear();
    ShowWindow(window, SW_MINIMIZE);
    ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return heard->kinds.size() >= 2; }));
    EXPECT_EQ(heard->kinds.front(), (WPARAM)SIZE_MINIMIZED);
    EXPECT_EQ(heard->kinds.back(), (WPARAM)SIZE_RESTORED);
}
