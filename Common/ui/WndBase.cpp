#include "WndBase.h"

using namespace DuiLib;

CWndBase::CWndBase(CDuiString skinFile, CDuiString skinFolder, void* pWndMain, bool deleteOnFinalMessage)
    : m_pWndMain(pWndMain), m_strSkinFile(skinFile), m_strSkinFolder(skinFolder), m_bDeleteOnFinalMessage(deleteOnFinalMessage)
{
}

CWndBase::~CWndBase() = default;

bool CWndBase::CreateWnd(HWND parent, LPCTSTR title, DWORD style, DWORD exStyle)
{
    return Create(parent, title, style & 0xEFFEFFFFu, exStyle, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT) != nullptr;
}

LRESULT CWndBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_LBUTTONDOWN) DUI__Trace(L"CWndBase::HandleMessage  %d", uMsg);
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndBase::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    if (m_bDeleteOnFinalMessage) delete this;
}

void CWndBase::OnClick(TNotifyUI& msg)
{
    WindowImplBase::OnClick(msg);
}

LRESULT CWndBase::ResponseDefaultKeyEvent(WPARAM wParam)
{
    return wParam == VK_RETURN || wParam == VK_ESCAPE;
}

LRESULT CWndBase::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
{
    m_nWidth = (SHORT)LOWORD(lParam);
    m_nHeight = (SHORT)HIWORD(lParam);
    bHandled = FALSE;
    return 0;
}

// A close from the window system would otherwise destroy the dialog without what
// its Cancel undoes (a source it made, a mode it set).
LRESULT CWndBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if ((wParam & 0xFFF0) != SC_CLOSE) return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    OnCancel();
    return 0;
}

void CWndBase::Notify(TNotifyUI& msg)
{
    DUI__Trace(L"CWndBase::Notify:   %ls", msg.sType.GetData());
    const CDuiString& type = msg.sType;
    if (type.CompareNoCase(L"click") == 0) OnClick(msg);
    else if (type.CompareNoCase(L"valuechanged") == 0) OnValueChange(msg);
    else if (type.CompareNoCase(L"selectchanged") == 0) OnSelectChange(msg);
    else if (type.CompareNoCase(L"windowinit") == 0) OnPrepar();
    else if (type.CompareNoCase(L"itemselect") == 0) OnItemSelect(msg);
    else if (type.CompareNoCase(L"tabselect") == 0) OnTabSelect(msg);
    else if (type.CompareNoCase(L"menu") == 0) OnMenu(msg);
    else if (type.CompareNoCase(L"killfocus") == 0) OnKillFocusNotify(msg);
    else if (type.CompareNoCase(L"setfocus") == 0) OnSetFocusNotify(msg);
    else if (type.CompareNoCase(L"textchanged") == 0) OnTextChange(msg);
}

POINT PlaceBesideRect(SIZE window, const RECT* ownerRect, const RECT& workArea)
{
    const RECT& ref = ownerRect ? *ownerRect : workArea;
    int x = ref.right;
    int y = (ref.top + ref.bottom) / 2 - window.cy / 2;
    if (x < workArea.left) x = workArea.left;
    else if (x + window.cx > workArea.right) x = workArea.right - window.cx;
    if (y < workArea.top) y = workArea.top;
    else if (y + window.cy > workArea.bottom) y = workArea.bottom - window.cy;
    return POINT{x, y};
}

void CWndBase::PlaceBesideOwner(HWND owner)
{
    RECT self{};
    if (!GetWindowRect(m_hWnd, &self)) return;
    if (!owner) owner = GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO monitor{sizeof(monitor), {}, {}, 0};
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    RECT ownerRect{};
    bool hasOwner = owner && GetWindowRect(owner, &ownerRect);
    POINT at = PlaceBesideRect(SIZE{self.right - self.left, self.bottom - self.top}, hasOwner ? &ownerRect : nullptr, monitor.rcWork);
    SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
