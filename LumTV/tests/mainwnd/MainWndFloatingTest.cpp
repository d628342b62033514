// The windows floating over the preview (the chat tab and the lock) as the X server
// stacks and shows them: just above the main window and under the dialogs opened
// after them, off the screen while the preview cannot be seen (the main window
// hidden, minimised or full screen) and back above it after; Esc ends the full
// screen; the lock leaves the picture's corner free. On a display of the test's own
// without a window manager, where the stacking is the order of the raises.
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "StartupTestSupport.h"
#include "WndSubVideo.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <functional>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kRoom = L"10001";

unsigned long XWindowOf(HWND window)
{
    QWidget* widget = WidgetFromHandle(window);
    return widget ? widget->winId() : 0;
}

// The window's place among the viewable top-level windows, bottom first; -1 when
// the X server does not show it.
int StackPlace(HWND window)
{
    std::vector<unsigned long> order = StackingOrder();
    auto at = std::find(order.begin(), order.end(), XWindowOf(window));
    return at == order.end() ? -1 : (int)(at - order.begin());
}

void PressEscape()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    KeyCode code = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XCloseDisplay(display);
}

class MainWndFloating : public CFakeEngineWindowTest {
protected:
    MainWndFloating() : CFakeEngineWindowTest(kRoom, L"场景一", "token-abc") {}
    void SetUp() override
    {
        if (!UsePrivateDisplay()) GTEST_SKIP() << "needs Xvfb";
        CFakeEngineWindowTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Open());
        m_link = FindWindowW(L"WndCommCtrl", nullptr);
        m_lock = FindWindowW(L"WndLockRes", nullptr);
        ASSERT_TRUE(m_link && m_lock);
        ASSERT_TRUE(HelpersJustAboveMain()) << "as the window opens";
    }

    HWND Main() const { return m_pWnd->GetHWND(); }
    // The full-screen layout: the caption row gives way to the picture.
    bool FullScreen() { return !m_pWnd->GetMainPaintManager()->FindControl(L"ID_MAIN_PANEL_CAPTION")->IsVisible(); }
    // Both helpers shown, above the main window, with nothing of the test's between.
    bool HelpersJustAboveMain()
    {
        return PumpUntil([this] {
            int main = StackPlace(Main()), link = StackPlace(m_link), lock = StackPlace(m_lock);
            return main >= 0 && std::min(link, lock) == main + 1 && std::max(link, lock) == main + 2;
        });
    }
    bool HelpersOffScreen()
    {
        return PumpUntil([this] { return StackPlace(m_link) < 0 && StackPlace(m_lock) < 0; });
    }
    // The whole screen, kept beside the test program for a person to look at.
    void Shot(const char* name)
    {
        PumpUntil([] { return false; }, 300);   // the last paint reaches the server
        QImage shot;
        GrabScreen(RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, &shot);
        shot.save(QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()) + name);
    }

    HWND m_link = nullptr;
    HWND m_lock = nullptr;
};

} // namespace

// The score board and the shop it opens stay above the helpers also when the main
// window rises again (a scene switch brings it to the front).
TEST_F(MainWndFloating, DialogsStayAboveTheHelpersWhenTheMainWindowRises)
{
    HWND dialog = nullptr, shop = nullptr;
    bool checked = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        dialog = FindWindowW(nullptr, L"星澜文字比分");
        if (!dialog || checked || !IsWindowOnScreen(dialog)) return;
        checked = true;
        int tab = 2;
        m_pWnd->ShowShopWindow(dialog, tab);
        shop = FindWindowW(nullptr, L"星澜商城");
        SetForegroundWindow(Main());
        int top = 0;
        EXPECT_TRUE(PumpUntil([&] {
            top = std::max(StackPlace(m_link), StackPlace(m_lock));
            return StackPlace(Main()) >= 0 && top > StackPlace(Main()) && StackPlace(dialog) > top &&
                   StackPlace(shop) > StackPlace(dialog);
        })) << "bottom first: main " << StackPlace(Main()) << ", helpers up to " << top << ", score board "
            << StackPlace(dialog) << ", shop " << StackPlace(shop);
        Shot("floating_under_dialogs.png");
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    watch.start();
    m_pWnd->OpenTextScoreDialog();
    EXPECT_TRUE(checked) << "the score board opened";
    EXPECT_TRUE(HelpersJustAboveMain()) << "after the dialogs";
}

// Each way the preview leaves the screen takes the helpers with it; each way back
// brings them back above the main window.
TEST_F(MainWndFloating, HelpersLeaveWithThePreviewAndComeBackAboveIt)
{
    CWndSubVideo* pane = m_pWnd->GetSubVideo();
    struct stCase {
        const char* name;
        std::function<void()> leave, back;
    } cases[] = {
        {"minimised and restored", [&] { ::ShowWindow(Main(), SW_MINIMIZE); },
         [&] { ::SendMessageW(Main(), WM_SYSCOMMAND, SC_RESTORE, 0); }},
        {"hidden and shown", [&] { ::ShowWindow(Main(), SW_HIDE); }, [&] { ::ShowWindow(Main(), SW_SHOW); }},
        {"full screen, left by its menu item",
         [&] { pane->OnMenuCommand(new CDuiString(L"ID_MENU_SCENE_RES_FULLSCREEN"), true); },
         [&] { pane->OnMenuCommand(new CDuiString(L"ID_MENU_SCENE_RES_FULLSCREEN"), false); }},
    };
    for (const stCase& c : cases) {
        c.leave();
        EXPECT_TRUE(HelpersOffScreen()) << c.name;
        if (&c == &cases[0]) Shot("floating_minimised.png");
        // The frame-rate alert asked for meanwhile waits for the preview too.
        m_pWnd->ShowFrameAlert(true);
        PumpUntil([] { return false; }, 200);
        EXPECT_FALSE(IsWindowOnScreen(FindWindowW(L"WndBase", nullptr))) << c.name << ": the alert waits";
        m_pWnd->ShowFrameAlert(false);
        c.back();
        EXPECT_TRUE(HelpersJustAboveMain()) << c.name;
    }
}

// In full screen nothing of the program covers the picture, and Esc ends it as the
// menu item does, from the picture (the pane has the keyboard after its menu) or
// from the window.
TEST_F(MainWndFloating, EscLeavesTheFullScreenPreview)
{
    RECT before{};
    GetWindowRect(Main(), &before);
    for (bool inPane : {true, false}) {
        m_pWnd->SetFullScreenPreview(true);
        ASSERT_TRUE(HelpersOffScreen());
        QWidget* focus = WidgetFromHandle(inPane ? m_pWnd->GetSubVideo()->GetHWND() : Main());
        SetForegroundWindow(Main());
        focus->setFocus();
        ASSERT_TRUE(PumpUntil([&] { return focus->hasFocus() && QApplication::activeWindow(); }));
        if (inPane) Shot("floating_full_screen.png");
        PressEscape();
        EXPECT_TRUE(PumpUntil([&] { return !FullScreen(); })) << (inPane ? "pane" : "window");
        RECT after{};
        EXPECT_TRUE(PumpUntil([&] {
            GetWindowRect(Main(), &after);
            return after.left == before.left && after.top == before.top && after.right == before.right &&
                   after.bottom == before.bottom;
        })) << "back at its place and size";
        EXPECT_TRUE(HelpersJustAboveMain());
        CMenuCheckInfo* checks = CMenuWnd::GetMenuCheckInfo();
        ASSERT_NE(checks, nullptr);
        EXPECT_FALSE((*checks)[L"ID_MENU_SCENE_RES_FULLSCREEN"]) << "the menu's check mark follows";
    }
    PressEscape();   // outside full screen Esc changes nothing
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(FullScreen());
    EXPECT_TRUE(IsWindowOnScreen(Main()));
}

// The lock sits beside the picture: none of the pane, where the engine draws the
// sizing handles, lies under it, at any size of the window.
TEST_F(MainWndFloating, TheLockLeavesThePictureFree)
{
    RECT window{};
    GetWindowRect(Main(), &window);
    for (int grow : {0, 200}) {
        SetWindowPos(Main(), nullptr, 0, 0, window.right - window.left + grow, window.bottom - window.top + grow,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT pane{}, lock{}, seen{};
        int x = 0, y = 0, w = 0, h = 0;
        EXPECT_TRUE(PumpUntil([&] {
            GetWindowRect(m_pWnd->GetSubVideo()->GetHWND(), &pane);
            GetWindowRect(m_lock, &lock);
            WindowGeometry(XWindowOf(m_lock), x, y, w, h);
            return x == lock.left && y == lock.top;
        })) << "the X server has the lock's place";
        seen = RECT{x, y, x + w, y + h};
        EXPECT_GE(seen.left, pane.right) << "grown by " << grow << ": lock from " << seen.left << ", pane to " << pane.right;
        EXPECT_EQ(seen.bottom, pane.bottom) << "level with the picture's bottom";
    }
    Shot("floating_lock_beside_picture.png");
}
