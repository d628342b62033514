// The windows that float over the preview (the chat tab, the lock, the live
// statistics and the frame-rate alert) and the full-screen preview that sends them
// away. They are owned by the main window, so they stack just above it and under
// any dialog opened after them; they leave the screen with the preview and come
// back with it.
#include "LumTVWnd.h"
#include "WndCommCtrl.h"
#include "WndLockRes.h"
#include "WndObsOnLineInfo.h"
#include "win32/Window.h"

using namespace DuiLib;

namespace {

const wchar_t* const kFullScreenItem = L"ID_MENU_SCENE_RES_FULLSCREEN";

bool HasWindow(CWindowWnd* window) { return window && IsWindow(window->GetHWND()); }

} // namespace

std::vector<CWindowWnd*> CLumTVWnd::FloatingWindows()
{
    return {m_pWndCommCtrl, m_pWndLockRes, m_pWndObsOnLineInfo, m_pWndFrameAlert};
}

bool CLumTVWnd::IsPreviewSeen()
{
    return IsWindowVisible(m_hWnd) && !IsIconic(m_hWnd) && !m_bFullScreen;
}

void CLumTVWnd::ShowFloatingWindow(CWindowWnd* window, bool show, bool takeFocus)
{
    if (!HasWindow(window)) return;
    if (show) m_floatingShown.insert(window->GetHWND());
    else m_floatingShown.erase(window->GetHWND());
    window->ShowWindow(show && IsPreviewSeen(), takeFocus);
}

// After this window was shown, hidden, minimised, restored, or entered or left full
// screen. Those that come back go above it again, under the dialogs opened since.
void CLumTVWnd::UpdateFloatingWindows()
{
    bool previewSeen = IsPreviewSeen();
    bool cameBack = false;
    for (CWindowWnd* window : FloatingWindows()) {
        if (!HasWindow(window)) continue;
        HWND handle = window->GetHWND();
        bool wanted = previewSeen && m_floatingShown.count(handle) != 0;
        if (wanted == (IsWindowVisible(handle) != FALSE)) continue;
        if (wanted) PlaceFloatingWindow(window, RECT{});
        ::ShowWindow(handle, wanted ? SW_SHOWNA : SW_HIDE);
        cameBack = cameBack || wanted;
    }
    // While they were away this window may have gone above them.
    if (cameBack) SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool CLumTVWnd::AreFloatingWindowsOffScreen()
{
    for (CWindowWnd* window : FloatingWindows())
        if (HasWindow(window) && IsWindowOnScreen(window->GetHWND())) return false;
    return true;
}

// Everything of the program leaves the preview in full screen: the floating windows
// and KavroLive's chat window go and come back after. The menu's check mark follows
// also when Esc ends it.
void CLumTVWnd::SetFullScreenPreview(bool on)
{
    if (!m_pMenuCheckInfo) m_pMenuCheckInfo = new CMenuCheckInfo();
    CMenuWnd::SetMenuCheckInfo(m_pMenuCheckInfo);   // the map the menus read
    (*m_pMenuCheckInfo)[kFullScreenItem] = on;
    if (on == m_bFullScreen) return;
    m_bFullScreen = on;
    if (on) {
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        GetMonitorInfoW(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info);
        GetWindowRect(m_hWnd, &m_rcWindow);
        UpdateFloatingWindows();
        if (HasWindow(m_pWndCommCtrl)) m_pWndCommCtrl->StepChatAside(true);
        LayOutFullScreenPreview(true);
        RECT caption{0, 0, 0, 600};
        m_PaintManager.SetCaptionRect(caption);
        const RECT& r = info.rcMonitor;
        SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        PlacePreviewPane();   // the layout changed even where the size did not
    } else {
        LayOutFullScreenPreview(false);
        RECT caption{0, 0, 0, m_pCaption ? m_pCaption->GetFixedHeight() : 60};
        m_PaintManager.SetCaptionRect(caption);
        const RECT& r = m_rcWindow;
        SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        PlacePreviewPane();
        UpdateFloatingWindows();
        if (HasWindow(m_pWndCommCtrl)) m_pWndCommCtrl->StepChatAside(false);
    }
}
