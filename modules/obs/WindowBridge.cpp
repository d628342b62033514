#include "WindowBridge.h"
#include "EngineLog.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include <QWidget>

// Weak: resolved against the program that loaded the module (it must export them).
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) __attribute__((weak));
HWND GetParent(HWND window) __attribute__((weak));
QWidget* WidgetFromHandle(HWND window) __attribute__((weak));

namespace {

bool HasWindowLayer()
{
    static const bool present = PostMessageW && GetParent && WidgetFromHandle;
    static bool logged = false;
    if (!present && !logged) {
        logged = true;
        ENGINE_LOG(kEngineWarning, L"OBS: the program exports no window layer; no posting, no preview");
    }
    return present;
}

} // namespace

HWND TopLevelOf(HWND pane)
{
    if (!pane || !HasWindowLayer()) return pane;
    HWND window = pane;
    for (HWND parent = GetParent(window); parent; parent = GetParent(window)) window = parent;
    return window;
}

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!window || !HasWindowLayer()) return false;
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

uint64_t NativeWindowOf(HWND pane)
{
    if (!pane || !HasWindowLayer()) return 0;
    QWidget* widget = WidgetFromHandle(pane);
    if (!widget) return 0;
    // The engine draws into the pane's own X window, so the pane must have one; Qt
    // stops painting it so that its background does not flicker over the picture.
    widget->setAttribute(Qt::WA_NativeWindow);
    widget->setUpdatesEnabled(false);
    return (uint64_t)widget->winId();
}
