// Stacking of owned windows and the owner's state messages, as the X server of the
// test's own display shows them (no window manager: the stacking is the order of
// the raises).
#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    HWND Make(const wchar_t* title, HWND owner, RECT at, DWORD exStyle = WS_EX_TOOLWINDOW)
    {
        m_procs.emplace_back(new CSizeRecorder);
        HWND window = CreateWindowExW(exStyle, L"Test", title, WS_POPUP | WS_VISIBLE, at.left, at.top,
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

    // The X window a window's WM_TRANSIENT_FOR names for the window manager; 0: none.
    static unsigned long TransientFor(QWidget* widget)
    {
        Display* display = XOpenDisplay(nullptr);
        if (!display || !widget) return 0;
        Window owner = 0;
        if (!XGetTransientForHint(display, widget->winId(), &owner)) owner = 0;
        XCloseDisplay(display);
        return owner;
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

// The window manager keeps a window in front of the owner that WM_TRANSIENT_FOR
// names: every owned window names its owner, a plain one (a message box) as well as
// a tool window; a window without an owner names none.
TEST_F(Stacking, AnOwnedWindowNamesItsOwnerToTheWindowManager)
{
    HWND owner = Make(L"owner", nullptr, RECT{0, 0, 400, 300});
    struct stCase {
        const char* why;
        bool owned;
        DWORD exStyle;
    } cases[] = {
        {"a plain owned window (a message box)", true, WS_EX_APPWINDOW},
        {"an owned tool window", true, WS_EX_TOOLWINDOW},
        {"a plain window without an owner", false, 0},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        HWND window = Make(L"window", c.owned ? owner : nullptr, RECT{50, 50, 150, 150}, c.exStyle);
        QWidget* widget = WidgetFromHandle(window);
        ASSERT_TRUE(PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }));
        EXPECT_EQ(TransientFor(widget), c.owned ? WidgetFromHandle(owner)->winId() : 0ul);
    }
}

// The layer's message box asked without an owner while a modal window runs belongs
// to that window.
TEST_F(Stacking, AMessageBoxWithoutAnOwnerBelongsToTheModalWindow)
{
    HWND modal = Make(L"modal", nullptr, RECT{0, 0, 400, 300});
    QWidget* modalWidget = WidgetFromHandle(modal);
    QWidget* parent = nullptr;
    int answer = 0;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            parent = box ? box->parentWidget() : nullptr;
            // The box answers through its stand-in window, as the layer's callers do.
            PostMessageW(FindWindowW(L"#32770", L"没有主人"), WM_COMMAND, IDOK, 0);
        });
        answer = MessageBoxW(nullptr, L"要继续吗？", L"没有主人", MB_OK);
        DestroyWindow(modal);
    });
    RunModalLoop(modal);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(parent, modalWidget) << "owned by the modal window";
}
