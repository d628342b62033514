#include "UIMenu.h"
#include "UIRender.h"

namespace DuiLib {

namespace {

CMenuCheckInfo* g_pCheckInfo = nullptr;
const int kItemHeight = 28;
const int kLineHeight = 7;

CMenuWnd* MenuOf(CControlUI* control)
{
    CPaintManagerUI* manager = control ? control->GetManager() : nullptr;
    if (!manager) return nullptr;
    // A menu window's manager belongs to it alone; find the window by handle.
    return reinterpret_cast<CMenuWnd*>(manager->GetRoot() ? manager->GetRoot()->GetTag() : 0);
}

} // namespace

void* CMenuUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Menu") == 0) return this;
    return CListUI::GetInterface(pstrName);
}

CMenuElementUI::CMenuElementUI()
{
    m_cxyFixed.cy = kItemHeight;
}

void* CMenuElementUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"MenuElement") == 0) return this;
    return CListContainerElementUI::GetInterface(pstrName);
}

bool CMenuElementUI::GetChecked() const
{
    if (!m_bCheckItem || !g_pCheckInfo) return false;
    auto it = g_pCheckInfo->find(m_sName);
    return it != g_pCheckInfo->end() && it->second;
}

SIZE CMenuElementUI::EstimateSize(SIZE)
{
    if (m_bLine) return SIZE{m_cxyFixed.cx, kLineHeight};
    return m_cxyFixed;
}

void CMenuElementUI::DoEvent(TEventUI& event)
{
    if (m_bLine) return;
    if (event.Type == UIEVENT_BUTTONUP) {
        const RECT& rc = m_rcItem;
        bool inside = event.ptMouse.x >= rc.left && event.ptMouse.x < rc.right && event.ptMouse.y >= rc.top && event.ptMouse.y < rc.bottom;
        if (inside && IsEnabled())
            if (CMenuWnd* menu = MenuOf(this)) menu->Choose(this);
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN && IsEnabled()) {
        if (CMenuWnd* menu = MenuOf(this)) menu->Choose(this);
        return;
    }
    CListContainerElementUI::DoEvent(event);
}

void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"checkitem") m_bCheckItem = ParseBool(pstrValue);
    else if (name == L"line") {
        m_bLine = ParseBool(pstrValue);
        if (m_bLine) SetEnabled(false);
    } else CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

void CMenuElementUI::PaintStatusImage(HDC hDC)
{
    if (m_bLine) {
        int y = (m_rcItem.top + m_rcItem.bottom) / 2;
        CRenderEngine::DrawColor(hDC, RECT{m_rcItem.left + 6, y, m_rcItem.right - 6, y + 1}, 0xFFD0D0D0);
        return;
    }
    CListContainerElementUI::PaintStatusImage(hDC);
    if (GetChecked()) {
        int y = (m_rcItem.top + m_rcItem.bottom) / 2;
        CRenderEngine::DrawColor(hDC, RECT{m_rcItem.left + 9, y - 3, m_rcItem.left + 15, y + 3}, 0xFF3C8CE6);
    }
}

void CMenuElementUI::PaintText(HDC hDC)
{
    if (m_bLine || m_sText.IsEmpty()) return;
    RECT rc = m_rcItem;
    rc.left += 24;
    rc.right -= 8;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, IsEnabled() ? 0xFF202020 : 0xFFA0A0A0, -1,
                            DT_SINGLELINE | DT_VCENTER);
}

CMenuCheckInfo* CMenuWnd::GetMenuCheckInfo() { return g_pCheckInfo; }

void CMenuWnd::SetMenuCheckInfo(CMenuCheckInfo* pInfo) { g_pCheckInfo = pInfo; }

CMenuWnd* CMenuWnd::CreateMenu(CMenuElementUI*, LPCTSTR xml, POINT point, CPaintManagerUI* pMainPaintManager,
                               CMenuCheckInfo* pMenuCheckInfo, DWORD dwAlignment)
{
    if (!xml || !pMainPaintManager) return nullptr;
    if (pMenuCheckInfo) g_pCheckInfo = pMenuCheckInfo;
    auto* menu = new CMenuWnd;
    menu->m_sXml = xml;
    menu->m_hOwner = pMainPaintManager->GetPaintWindow();
    menu->m_ptBase = point;
    menu->m_dwAlignment = dwAlignment;
    // A menu whose window is not made got its final message and deleted itself.
    if (!menu->Create(menu->m_hOwner, L"", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_POPUPMENU, point.x, point.y, 0, 0))
        return nullptr;
    menu->ShowWindow(true, true);
    return menu;
}

LRESULT CMenuWnd::OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    LRESULT r = WindowImplBase::OnCreate(uMsg, wParam, lParam, bHandled);
    if (r == -1) return r;
    CControlUI* root = m_PaintManager.GetRoot();
    root->SetTag((UINT_PTR)this);
    auto* list = static_cast<CMenuUI*>(root->GetInterface(L"Menu"));
    // The size follows the items: the widest text and the sum of the heights.
    int width = root->GetFixedWidth(), height = 0;
    if (list) {
        RECT inset = list->GetInset();
        height = inset.top + inset.bottom + 2;
        for (int i = 0; i < list->GetCount(); ++i) {
            CControlUI* item = list->GetItemAt(i);
            if (!item->IsVisible()) continue;
            height += item->EstimateSize(SIZE{0, 0}).cy;
            SIZE text = CRenderEngine::GetTextSize(&m_PaintManager, item->GetText(), -1);
            width = std::max<int>(width, text.cx + 48);
        }
    }
    if (width <= 0) width = 120;
    if (height <= 0) height = root->GetFixedHeight();
    POINT pt = m_ptBase;
    if (m_dwAlignment & eMenuAlignment_Right) pt.x -= width;
    if (m_dwAlignment & eMenuAlignment_Bottom) pt.y -= height;
    MONITORINFO monitor{sizeof(monitor), {}, {}, 0};
    if (GetMonitorInfoW(MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST), &monitor)) {
        if (pt.x + width > monitor.rcWork.right) pt.x = monitor.rcWork.right - width;
        if (pt.y + height > monitor.rcWork.bottom) pt.y = pt.y - height;
        if (pt.x < monitor.rcWork.left) pt.x = monitor.rcWork.left;
        if (pt.y < monitor.rcWork.top) pt.y = monitor.rcWork.top;
    }
    SetWindowPos(m_hWnd, nullptr, pt.x, pt.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return r;
}

void CMenuWnd::Choose(CMenuElementUI* pItem)
{
    bool checked = false;
    if (pItem->IsCheckItem() && g_pCheckInfo) {
        checked = !pItem->GetChecked();
        (*g_pCheckInfo)[pItem->GetName()] = checked;
    }
    // The owner frees the name when it reads the command; an owner that closes first
    // leaves it to the drop.
    auto* name = new CDuiString(pItem->GetName());
    auto drop = [](WPARAM wParam, LPARAM) { delete reinterpret_cast<CDuiString*>(wParam); };
    if (!::PostMessageDroppable(m_hOwner, WM_MENU_COMMAND, (WPARAM)name, checked ? 1 : 0, drop)) delete name;
    Close();
}

LRESULT CMenuWnd::ResponseDefaultKeyEvent(WPARAM wParam)
{
    if (wParam == VK_ESCAPE) Close();
    return TRUE;
}

void CMenuWnd::OnFinalMessage(HWND hWnd)
{
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

} // namespace DuiLib
