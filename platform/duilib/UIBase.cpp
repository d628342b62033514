#include "UIBase.h"
#include "private/SkinStore.h"
#include "UIManager.h"
#include "win32/LogSink.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <map>

namespace DuiLib {

namespace {

// The object whose Create is under way on this thread until its WM_CREATE arrives.
thread_local const CWindowWnd* t_pCreating = nullptr;

// The close code of each window, kept outside the object, which may be gone by
// the time its modal loop returns.
std::map<HWND, UINT>& CloseCodes()
{
    static std::map<HWND, UINT> codes;
    return codes;
}

bool IsKeyMessage(UINT uMsg)
{
    return uMsg == WM_KEYDOWN || uMsg == WM_KEYUP || uMsg == WM_CHAR || uMsg == WM_SYSKEYDOWN || uMsg == WM_SYSKEYUP;
}

} // namespace

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx, int cy, void*)
{
    if (m_hWnd) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"window %ls not made: this object has a window already",
                                   GetWindowClassName());
        return nullptr;
    }
    // A window that is not made always ends with the final message: refused by
    // WM_CREATE it is destroyed at once, and one refused before WM_CREATE gets the
    // message here. A self-deleting object is then gone, so its caller forgets the
    // pointer; nothing of the object is used after the call.
    std::wstring className = GetWindowClassName();
    const CWindowWnd* outer = t_pCreating;
    t_pCreating = this;
    HWND window = CreateWindowExW(dwExStyle, className.c_str(), pstrName, dwStyle, x, y, cx, cy, hwndParent, this);
    bool createSeen = t_pCreating != this;
    t_pCreating = outer;
    // A refusal by WM_CREATE logs its own reason first.
    if (!window)
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"window %ls \"%ls\" not made%ls", className.c_str(),
                                   pstrName ? pstrName : L"",
                                   QCoreApplication::instance() ? L"" : L": no application object");
    if (!window && !createSeen) OnFinalMessage(nullptr);   // may delete this
    return window;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc)
{
    return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus)
{
    if (!IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal()
{
    HWND self = m_hWnd;
    if (!IsWindow(self)) return 0;
    if (QWidget* w = WidgetFromHandle(self)) {
        bool visible = w->isVisible();
        if (visible) w->hide();
        w->setWindowModality(Qt::ApplicationModal);
    }
    CloseCodes()[self] = 0;
    ShowWindow(true, true);
    RunModalLoop(self);
    UINT result = CloseCodes()[self];
    CloseCodes().erase(self);
    return result;
}

void CWindowWnd::Close(UINT nRet)
{
    if (IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, (WPARAM)nRet, 0);
}

void CWindowWnd::CenterWindow()
{
    if (!IsWindow(m_hWnd)) return;
    RECT dlg{};
    GetWindowRect(m_hWnd, &dlg);
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor{sizeof(monitor), {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT area = monitor.rcWork;
    RECT center = area;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &center);
    int w = dlg.right - dlg.left, h = dlg.bottom - dlg.top;
    int x = (center.left + center.right) / 2 - w / 2;
    int y = (center.top + center.bottom) / 2 - h / 2;
    if (x < area.left) x = area.left;
    else if (x + w > area.right) x = area.right - w;
    if (y < area.top) y = area.top;
    else if (y + h > area.bottom) y = area.bottom - h;
    SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes)
{
    QWidget* w = WidgetFromHandle(m_hWnd);
    SharedPicture image = CSkinStore::Instance().Image(L"ICON_" + std::to_wstring(nRes) + L".png");
    if (w && image) w->setWindowIcon(QIcon(QPixmap::fromImage(*image)));
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(m_hWnd, uMsg, wParam, lParam); }

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) { return ::PostMessageW(m_hWnd, uMsg, wParam, lParam); }

void CWindowWnd::ResizeClient(int cx, int cy)
{
    RECT rc{};
    if (!GetClientRect(m_hWnd, &rc)) return;
    if (cx != -1) rc.right = cx;
    if (cy != -1) rc.bottom = cy;
    SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right, rc.bottom, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_CREATE && t_pCreating == this) t_pCreating = nullptr;
    if (!m_hWnd && uMsg == WM_CREATE) m_hWnd = hWnd;
    if (uMsg == WM_CLOSE) {
        auto it = CloseCodes().find(hWnd);
        if (it != CloseCodes().end()) it->second = (UINT)wParam;
    }
    if (IsKeyMessage(uMsg) && CPaintManagerUI::TranslateMessage(hWnd, uMsg, wParam, lParam)) return 0;
    if (uMsg == WM_NCDESTROY) {
        LRESULT result = HandleMessage(uMsg, wParam, lParam);
        m_hWnd = nullptr;
        OnFinalMessage(hWnd);   // may delete this
        return result;
    }
    return HandleMessage(uMsg, wParam, lParam);
}

} // namespace DuiLib
