// Windows over Qt widgets: the handle registry, the message pump, timers, the
// loops and the placement calls.
#include "win32/WindowHandle.h"
#include "private/HostWidget.h"
#include "private/MessagePump.h"
#include "private/Screen.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

RECT ToRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

bool g_hasWorkAreaOverride = false;
RECT g_workAreaOverride{};

struct stLoop {
    QEventLoop* loop;
    HWND window;   // null for the outer loop
};
std::vector<stLoop> g_loops;
bool g_quit = false;
int g_quitCode = 0;

void ExitLoopsOf(HWND window)
{
    for (auto& l : g_loops)
        if (l.window == window) l.loop->exit(0);
}

// Screens are numbered from 1 so that a handle is never null.
QScreen* ScreenOf(HMONITOR monitor)
{
    auto screens = QGuiApplication::screens();
    intptr_t index = (intptr_t)monitor - 1;
    if (index < 0 || index >= screens.size()) return nullptr;
    return screens[(int)index];
}

HMONITOR MonitorOf(QScreen* screen)
{
    int index = QGuiApplication::screens().indexOf(screen);
    return index < 0 ? nullptr : (HMONITOR)(intptr_t)(index + 1);
}

unsigned long long g_raiseCount = 0;

void Raise(stWindowEntry* entry)
{
    entry->widget->raise();
    entry->raisedAt = ++g_raiseCount;
}

// An owned window stays above its owner, as on Windows: once the owner went up, its
// shown owned windows (and theirs) go up again. Without a window manager nothing
// else keeps a menu or a message box over the window that raised itself. They go up
// in the order they were stacked in, so a window floating over its owner stays
// under a dialog opened after it.
void RaiseOwnedAbove(HWND owner)
{
    CMessagePump* pump = CMessagePump::Instance();
    if (!pump) return;
    std::vector<std::pair<unsigned long long, HWND>> shown;
    for (HWND dependent : pump->DependentsOf(owner)) {
        stWindowEntry* entry = pump->Find(dependent);
        if (entry && entry->widget && entry->widget->isVisible()) shown.emplace_back(entry->raisedAt, dependent);
    }
    std::sort(shown.begin(), shown.end());
    for (const auto& [raisedAt, dependent] : shown) {
        stWindowEntry* entry = pump->Find(dependent);
        if (!entry || !entry->widget) continue;
        // A child's owned windows (the preview pane's menus) belong to its top level too.
        if (entry->owner == owner) Raise(entry);
        RaiseOwnedAbove(dependent);
    }
}

// An owned window is a dialog (or a tool window): only those tell the window
// manager their owner (WM_TRANSIENT_FOR), which then keeps them in front of it, as
// Windows keeps owned windows. A plain window is left to the manager's focus rules:
// a message box could open behind the modal dialog that asked it, or go behind it
// at the host's click there, and the dialog then seems frozen.
void ApplyStyleFlags(QWidget* widget, DWORD style, DWORD exStyle, bool child, bool owned)
{
    if (child) return;
    Qt::WindowFlags flags = Qt::FramelessWindowHint;
    if (exStyle & WS_EX_POPUPMENU) flags |= Qt::Popup;
    else if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::Tool;
    else flags |= owned ? Qt::Dialog : Qt::Window;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    if (exStyle & WS_EX_TRANSPARENT) flags |= Qt::WindowTransparentForInput;
    if (exStyle & WS_EX_NOACTIVATE) flags |= Qt::WindowDoesNotAcceptFocus;
    widget->setWindowFlags(flags);
    widget->setAttribute(Qt::WA_ShowWithoutActivating, (exStyle & WS_EX_NOACTIVATE) != 0);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents, (exStyle & WS_EX_TRANSPARENT) != 0);
}

} // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, IWindowProc* proc)
{
    CMessagePump* pump = CMessagePump::Instance();
    if (!pump || !proc) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    QWidget* parentWidget = WidgetFromHandle(parent);
    if (child && !parentWidget) return nullptr;
    auto* widget = new CHostWidget(parentWidget);
    ApplyStyleFlags(widget, style, exStyle, child, parentWidget != nullptr);
    // Qt hands a widget's "no updates" on to what it owns, windows too: a menu owned
    // by the preview pane (which the engine paints) would never draw itself.
    if (!child) widget->setUpdatesEnabled(true);
    widget->setWindowTitle(QString::fromWCharArray(title ? title : L""));
    if (x == CW_USEDEFAULT) x = 0;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT || width <= 0) width = 1;
    if (height == CW_USEDEFAULT || height <= 0) height = 1;
    widget->setGeometry(x, y, width, height);

    stWindowEntry entry;
    entry.widget = widget;
    entry.proc = proc;
    entry.className = className ? className : L"";
    entry.title = title ? title : L"";
    entry.owner = child ? nullptr : parent;
    entry.parent = child ? parent : nullptr;
    entry.style = style & ~WS_VISIBLE;
    entry.exStyle = exStyle;
    HWND window = pump->Register(entry);
    widget->SetHandle(window);
    if (proc->WindowProc(window, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    if (style & WS_DISABLED) widget->setEnabled(false);
    if ((style & WS_VISIBLE) && IsWindow(window)) ShowWindow(window, SW_SHOW);
    return IsWindow(window) ? window : nullptr;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4) PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: return SendMessageW(window, WM_CLOSE, 0, 0);
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(window, SW_SHOWMAXIMIZED); return 0;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
        default: return 0;
        }
    default:
        return 0;
    }
}

BOOL DestroyWindow(HWND window)
{
    CMessagePump* pump = CMessagePump::Instance();
    if (!pump || !pump->Find(window)) return FALSE;
    if (!pump->BeginDestroy(window)) return TRUE;   // already on its way
    // Owned and child windows go first, as on Windows.
    for (HWND dependent : pump->DependentsOf(window)) DestroyWindow(dependent);
    pump->KillTimers(window);
    stWindowEntry* entry = pump->Find(window);
    IWindowProc* proc = entry->proc;
    QPointer<QWidget> widget = entry->widget;
    proc->WindowProc(window, WM_DESTROY, 0, 0);
    // After WM_DESTROY a window hears only WM_NCDESTROY: its widget is cut off before
    // it is hidden (as on Windows, where destruction hides without WM_SHOWWINDOW), so
    // no handler runs against the owned windows already gone.
    if (widget) {
        static_cast<CHostWidget*>(widget.data())->SetHandle(nullptr);
        widget->hide();
    }
    pump->Unregister(window);
    ExitLoopsOf(window);
    proc->WindowProc(window, WM_NCDESTROY, 0, 0);
    if (widget) widget->deleteLater();
    return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump && pump->Post(window, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostMessageDroppable(HWND window, UINT message, WPARAM wParam, LPARAM lParam, PostDropFn drop)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump && pump->Post(window, message, wParam, lParam, drop) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump ? pump->Send(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode)
{
    CMessagePump* pump = CMessagePump::Instance();
    if (!pump) return;
    pump->PostCall([exitCode] {
        g_quit = true;
        g_quitCode = exitCode;
        for (auto& l : g_loops) l.loop->exit(exitCode);
    });
}

void ResetQuitForTest()
{
    if (CMessagePump* pump = CMessagePump::Instance()) pump->PostCall([] { g_quit = false; });
}

int RunMessageLoop()
{
    if (!CMessagePump::Instance()) return -1;
    g_quit = false;
    QEventLoop loop;
    g_loops.push_back({&loop, nullptr});
    loop.exec();
    g_loops.pop_back();
    return g_quitCode;
}

bool RunModalLoop(HWND window)
{
    if (g_quit || !IsWindow(window)) return !g_quit;
    QEventLoop loop;
    g_loops.push_back({&loop, window});
    loop.exec();
    g_loops.erase(std::find_if(g_loops.begin(), g_loops.end(), [&](const stLoop& l) { return l.loop == &loop; }));
    return !g_quit;
}

HWND GetModalWindow()
{
    for (auto l = g_loops.rbegin(); l != g_loops.rend(); ++l)
        if (l->window && IsWindow(l->window)) return l->window;
    return nullptr;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds, void*)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump && pump->SetTimer(window, id, milliseconds) ? id : 0;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump && pump->KillTimer(window, id) ? TRUE : FALSE;
}

HWND FindWindowW(LPCWSTR className, LPCWSTR title)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump ? pump->FindByName(className, title) : nullptr;
}

BOOL IsWindow(HWND window)
{
    CMessagePump* pump = CMessagePump::Instance();
    return pump && pump->Exists(window) ? TRUE : FALSE;
}

QWidget* WidgetFromHandle(HWND window)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    return entry ? entry->widget.data() : nullptr;
}

IWindowProc* WindowProcOf(HWND window)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    return entry ? entry->proc : nullptr;
}

HWND HandleFromWidget(const QWidget* widget)
{
    auto* host = dynamic_cast<const CHostWidget*>(widget);
    return host ? host->Handle() : nullptr;
}

BOOL IsWindowVisible(HWND window)
{
    QWidget* w = WidgetFromHandle(window);
    return w && w->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND window)
{
    QWidget* w = WidgetFromHandle(window);
    return w && w->isMinimized() ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window)
{
    QWidget* w = WidgetFromHandle(window);
    return w && w->isEnabled() ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w) return FALSE;
    BOOL wasDisabled = !w->isEnabled();
    w->setEnabled(enable != FALSE);
    return wasDisabled;
}

HWND GetParent(HWND window)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry) return nullptr;
    return entry->parent ? entry->parent : entry->owner;
}

HWND GetWindow(HWND window, UINT relation)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry || relation != GW_OWNER) return nullptr;
    return IsWindow(entry->owner) ? entry->owner : nullptr;
}

LONG GetWindowLongW(HWND window, int index)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry) return 0;
    DWORD style = entry->style;
    if (entry->widget && entry->widget->isVisible()) style |= WS_VISIBLE;
    if (entry->widget && !entry->widget->isEnabled()) style |= WS_DISABLED;
    return (LONG)(index == GWL_EXSTYLE ? entry->exStyle : index == GWL_STYLE ? style : 0);
}

LONG SetWindowLongW(HWND window, int index, LONG value)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry || (index != GWL_STYLE && index != GWL_EXSTYLE)) return 0;
    LONG old = GetWindowLongW(window, index);
    if (index == GWL_STYLE) {
        entry->style = (DWORD)value & ~WS_VISIBLE;
        return old;
    }
    entry->exStyle = (DWORD)value;
    // Input transparency can change on a shown window without recreating it.
    if (entry->widget)
        entry->widget->setAttribute(Qt::WA_TransparentForMouseEvents, (value & WS_EX_TRANSPARENT) != 0);
    return old;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry) return FALSE;
    pump->SetTitle(window, text ? text : L"");
    if (entry->widget) entry->widget->setWindowTitle(QString::fromWCharArray(text ? text : L""));
    return TRUE;
}

int GetWindowTextW(HWND window, LPWSTR text, int size)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry || !text || size <= 0) return 0;
    size_t n = std::min(entry->title.size(), (size_t)size - 1);
    wmemcpy(text, entry->title.c_str(), n);
    text[n] = 0;
    return (int)n;
}

// A top-level window being shown (or growing) fits the screen it opens on: moved into the
// screen's work area and, when larger, shrunk to it. FALSE, with the place it
// fits, when it does not; windows covering a whole screen on purpose (full
// screen, the region-capture overlay) and windows in a state stay as they are.
static BOOL FitsOnItsScreen(HWND window, QWidget* w, RECT* fitted)
{
    MONITORINFO info{sizeof(info), {}, {}, 0};
    RECT r{};
    if (!w->isWindow() || (w->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) ||
        !GetWindowRect(window, &r) || !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return TRUE;
    const RECT& screen = info.rcMonitor;
    if (r.left <= screen.left && r.top <= screen.top && r.right >= screen.right && r.bottom >= screen.bottom) return TRUE;
    const RECT& area = info.rcWork;
    LONG width = std::min<LONG>(r.right - r.left, area.right - area.left);
    LONG height = std::min<LONG>(r.bottom - r.top, area.bottom - area.top);
    LONG left = std::clamp<LONG>(r.left, area.left, area.right - width);
    LONG top = std::clamp<LONG>(r.top, area.top, area.bottom - height);
    *fitted = RECT{left, top, left + width, top + height};
    return fitted->left == r.left && fitted->top == r.top && fitted->right == r.right && fitted->bottom == r.bottom;
}

BOOL ShowWindow(HWND window, int command)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w) return FALSE;
    BOOL wasVisible = w->isVisible();
    // The X server makes a window at its first showing, on top of the others.
    bool madeNow = w->isWindow() && !w->internalWinId() && command != SW_HIDE;
    bool placedByState = command == SW_HIDE || command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMAXIMIZED;
    if (!wasVisible && !placedByState) {
        RECT fitted{};
        if (FitsOnItsScreen(window, w, &fitted) == FALSE)
            SetWindowPos(window, nullptr, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    switch (command) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->showMinimized();
        UnmapWhenNoWindowManager(w);
        break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        w->showNormal();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA: {
        bool old = w->testAttribute(Qt::WA_ShowWithoutActivating);
        w->setAttribute(Qt::WA_ShowWithoutActivating, true);
        w->show();
        w->setAttribute(Qt::WA_ShowWithoutActivating, old);
        break;
    }
    default:
        if (w->isMinimized()) w->showNormal();
        else w->show();
        break;
    }
    if (madeNow)
        if (stWindowEntry* entry = CMessagePump::Instance()->Find(window)) entry->raisedAt = ++g_raiseCount;
    if (command != SW_HIDE && w->isWindow()) RaiseOwnedAbove(window);
    return wasVisible;
}

BOOL SetForegroundWindow(HWND window)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry || !entry->widget) return FALSE;
    Raise(entry);
    entry->widget->activateWindow();
    RaiseOwnedAbove(window);
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    CMessagePump* pump = CMessagePump::Instance();
    stWindowEntry* entry = pump ? pump->Find(window) : nullptr;
    if (!entry || !entry->widget) return FALSE;
    QWidget* w = entry->widget;
    if (!(flags & SWP_NOZORDER) && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) && !entry->parent) {
        bool top = insertAfter == HWND_TOPMOST;
        entry->exStyle = top ? (entry->exStyle | WS_EX_TOPMOST) : (entry->exStyle & ~WS_EX_TOPMOST);
        bool visible = w->isVisible();
        w->setWindowFlag(Qt::WindowStaysOnTopHint, top);   // hides the widget
        if (visible) {
            w->show();
            Raise(entry);   // the top of the band it joined or left
        }
    }
    QRect g = w->geometry();
    QSize oldSize = g.size();
    if (!(flags & SWP_NOMOVE)) g.moveTo(x, y);
    if (!(flags & SWP_NOSIZE)) g.setSize(QSize(std::max(cx, 0), std::max(cy, 0)));
    w->setGeometry(g);
    // A shown window that grows (a dialog widening to a second page) stays on its screen.
    RECT fitted{};
    if (w->isVisible() && w->size() != oldSize && FitsOnItsScreen(window, w, &fitted) == FALSE)
        w->setGeometry(fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top);
    // Qt holds back resize events of hidden widgets; windows hear of their size at once.
    if (!w->isVisible() && w->size() != oldSize) SendMessageW(window, WM_SIZE, 0, MAKELPARAM(w->width(), w->height()));
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP) {
        Raise(entry);
        RaiseOwnedAbove(window);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) w->hide();
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w || !rect) return FALSE;
    QPoint origin = w->isWindow() ? w->pos() : w->mapToGlobal(QPoint(0, 0));
    *rect = RECT{origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->width(), w->height()};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w || !point) return FALSE;
    QPoint origin = w->isWindow() ? w->pos() : w->mapToGlobal(QPoint(0, 0));
    point->x += origin.x();
    point->y += origin.y();
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    QWidget* w = WidgetFromHandle(window);
    if (!w || !point) return FALSE;
    QPoint origin = w->isWindow() ? w->pos() : w->mapToGlobal(QPoint(0, 0));
    point->x -= origin.x();
    point->y -= origin.y();
    return TRUE;
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags)
{
    if (!qApp) return nullptr;
    QScreen* screen = QGuiApplication::screenAt(QPoint(point.x, point.y));
    if (!screen && flags != MONITOR_DEFAULTTONULL) {
        // The nearest screen by distance to its geometry.
        long best = -1;
        for (QScreen* s : QGuiApplication::screens()) {
            QRect g = s->geometry();
            long dx = std::max({0L, (long)g.left() - point.x, (long)point.x - g.right()});
            long dy = std::max({0L, (long)g.top() - point.y, (long)point.y - g.bottom()});
            long d = dx * dx + dy * dy;
            if (best < 0 || d < best) best = d, screen = s;
        }
        if (flags == MONITOR_DEFAULTTOPRIMARY) screen = QGuiApplication::primaryScreen();
    }
    return MonitorOf(screen);
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags)
{
    RECT r{};
    if (!GetWindowRect(window, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorOf(QGuiApplication::primaryScreen());
    return MonitorFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info)
{
    QScreen* screen = ScreenOf(monitor);
    if (!screen || !info) return FALSE;
    info->rcMonitor = ToRect(screen->geometry());
    info->rcWork = g_hasWorkAreaOverride ? g_workAreaOverride : ToRect(screen->availableGeometry());
    info->dwFlags = screen == QGuiApplication::primaryScreen() ? 1 : 0;
    return TRUE;
}

void SetWorkAreaOverride(const RECT* workArea)
{
    g_hasWorkAreaOverride = workArea != nullptr;
    if (workArea) g_workAreaOverride = *workArea;
}


BOOL GetCursorPos(POINT* point)
{
    if (!point || !qApp) return FALSE;
    QPoint p = QCursor::pos();
    *point = POINT{p.x(), p.y()};
    return TRUE;
}

HWND GetCapture()
{
    QWidget* grabber = qApp ? QWidget::mouseGrabber() : nullptr;
    return grabber ? HandleFromWidget(grabber) : nullptr;
}

HWND SetCapture(HWND window)
{
    HWND before = GetCapture();
    QWidget* widget = WidgetFromHandle(window);
    if (widget && widget->isVisible()) widget->grabMouse();
    return before;
}

BOOL ReleaseCapture()
{
    QWidget* grabber = qApp ? QWidget::mouseGrabber() : nullptr;
    if (grabber) grabber->releaseMouse();
    return TRUE;
}

SHORT GetAsyncKeyState(int key)
{
    CMessagePump* pump = CMessagePump::Instance();
    if (!pump) return 0;
    return pump->AsyncKeyState(key);
}
