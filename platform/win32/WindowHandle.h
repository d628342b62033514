// The toolkit's side of the window layer: making windows and running the loop.
// Programs use Window.h; only the window toolkit includes this.
#pragma once
#include "Window.h"

class QWidget;

// Receives every message of one window, on the UI thread. WM_NCDESTROY is the last;
// after it the handle is stale and the receiver may delete itself.
class IWindowProc {
public:
    virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~IWindowProc() = default;
};

// Toolkit-only extended style: a pop-up that closes when the user clicks elsewhere.
#define WS_EX_POPUPMENU 0x40000000u

// Makes a frameless window: top-level (owned by parent when given) or, with WS_CHILD,
// a child of parent. Qt input becomes WM_ messages. WM_CREATE is sent before return;
// a handler returning -1 to it fails the creation (null).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, IWindowProc* proc);
// WM_CLOSE destroys, SC_CLOSE closes, SC_MINIMIZE/SC_RESTORE/SC_MAXIMIZE act, Alt+F4 closes.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

QWidget* WidgetFromHandle(HWND window);
// The receiver of a live window's messages (the toolkit's window object); UI thread.
IWindowProc* WindowProcOf(HWND window);
HWND HandleFromWidget(const QWidget* widget);

// Runs the UI thread's loop until PostQuitMessage; returns its code.
int RunMessageLoop();
// A nested loop for a modal window: runs until the window is destroyed or the
// program quits. False when it ended by the quit (the caller should unwind).
bool RunModalLoop(HWND window);

// The pixels of the screen (every window on it, of any program) in the rectangle,
// in screen coordinates; false when the display gave none.
class QImage;
bool GrabScreen(const RECT& area, QImage* picture);

// Tests: every monitor's work area becomes this rectangle (null: the real one).
void SetWorkAreaOverride(const RECT* workArea);

// The virtual-key code of a Qt key event (0 when it has none), for widgets that
// take keys before the window does (edit boxes).
class QKeyEvent;
int VirtualKeyOf(const QKeyEvent* event);
