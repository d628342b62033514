// Windows, messages and timers. Every window lives on the one UI thread; only
// PostMessageW, SendMessageW, IsWindow and FindWindowW may be called from others.
//
// A handle is never reused: once its window is destroyed it maps to nothing, so
// IsWindow is false and posting to it fails safely.
//
// Payloads: a posted heap payload belongs to the receiver once PostMessageW has
// returned TRUE. When it returns FALSE (no such window) the sender still owns it
// and must free it. A message still queued when its window is destroyed is
// dropped unread, as on Windows: a sender whose receiver may close first posts
// with PostMessageDroppable, whose drop function frees such a message's payload.
#pragma once
#include "WinTypes.h"
#include "WinUser.h"

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Called on the UI thread with a posted message's parameters when it is dropped
// unread: its window was destroyed first, or the loop ended with it queued.
using PostDropFn = void (*)(WPARAM wParam, LPARAM lParam);
BOOL PostMessageDroppable(HWND window, UINT message, WPARAM wParam, LPARAM lParam, PostDropFn drop);
// On the UI thread the handler runs at once; from another thread the call waits
// until the UI thread has handled it (never from a thread the UI thread waits for).
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define PostMessage PostMessageW
#define SendMessage SendMessageW
// Ends the message loop (and every modal loop inside it) with this code.
void PostQuitMessage(int exitCode);
// Tests: forgets a quit that was asked, so that windows made afterwards in the same
// process run their modal loops again.
void ResetQuitForTest();

// WM_TIMER with the id in wParam, every milliseconds, until killed or destroyed.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void* unused);
BOOL KillTimer(HWND window, UINT_PTR id);

// Null class or title matches any; titles and classes compare exactly.
HWND FindWindowW(LPCWSTR className, LPCWSTR title);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL DestroyWindow(HWND window);
HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);   // GW_OWNER only
// The window whose modal loop runs innermost (a modal dialog or message box), or
// null: the owner of a message box asked without one, so it comes in front of it.
HWND GetModalWindow();
LONG GetWindowLongW(HWND window, int index);  // GWL_STYLE, GWL_EXSTYLE
LONG SetWindowLongW(HWND window, int index, LONG value);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int size);
#define FindWindow FindWindowW

BOOL ShowWindow(HWND window, int command);
BOOL SetForegroundWindow(HWND window);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Screen coordinates; the client area of a top-level window is the whole window.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);

typedef struct HMONITOR__* HMONITOR;
struct MONITORINFO { DWORD cbSize; RECT rcMonitor; RECT rcWork; DWORD dwFlags; };
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
#define GetMonitorInfo GetMonitorInfoW

BOOL GetCursorPos(POINT* point);
// Mouse capture: while a shown window holds it, every mouse event of the display
// (presses over other windows and programs included) comes to that window, in its
// client coordinates. It ends with ReleaseCapture or when the window goes.
HWND SetCapture(HWND window);   // gives the window that held it before
HWND GetCapture();
BOOL ReleaseCapture();

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// SM_CXSCREEN, SM_CYSCREEN: the primary screen's size in pixels; SM_XVIRTUALSCREEN,
// SM_YVIRTUALSCREEN, SM_CXVIRTUALSCREEN, SM_CYVIRTUALSCREEN: the rectangle around
// every monitor; other indexes give 0.
int GetSystemMetrics(int index);
// The outer rectangle of the topmost viewable top-level window of the display at the
// point, from the X server's stacking order, so windows of other programs count too.
// The window exclude (an overlay that covers the screen) is passed over. FALSE when
// no window is there.
BOOL WindowRectFromPoint(POINT point, HWND exclude, RECT* rect);
// Whether the X server shows the window now. A minimised window stays "visible" for
// IsWindowVisible but leaves the screen a moment later.
BOOL IsWindowOnScreen(HWND window);

// Window shapes: a window shows and takes input only inside its region. The window
// owns a region once SetWindowRgn has accepted it; other regions are freed with
// DeleteObject.
typedef struct HRGN__* HRGN;
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
// RGN_OR or RGN_DIFF of a and b into destination; NULLREGION, SIMPLEREGION,
// COMPLEXREGION, or RGN_ERROR.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
BOOL DeleteObject(HRGN region);
// Null: the whole window again.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);
// Bit 15: the key is down now; bit 0: it was pressed since the previous call.
SHORT GetAsyncKeyState(int key);
