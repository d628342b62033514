#include "UIContainer.h"
#include "UIDlgBuilder.h"
#include "UIManager.h"
#include "UIRender.h"
#include "UIScrollBar.h"

#include <QWidget>

#include <algorithm>

namespace DuiLib {

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI()
{
    m_bDelayedDestroy = false;
    RemoveAll();
    delete m_pVerticalScrollBar;
}

void* CContainerUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"IContainer") == 0) return static_cast<IContainerUI*>(this);
    if (pstrName && wcscmp(pstrName, L"Container") == 0) return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const
{
    return iIndex >= 0 && iIndex < (int)m_items.size() ? m_items[iIndex] : nullptr;
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const
{
    auto it = std::find(m_items.begin(), m_items.end(), pControl);
    return it == m_items.end() ? -1 : (int)(it - m_items.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    int from = GetItemIndex(pControl);
    if (from < 0 || iIndex < 0 || iIndex >= (int)m_items.size()) return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + iIndex, pControl);
    NeedUpdate();
    return true;
}

bool CContainerUI::Add(CControlUI* pControl)
{
    return AddAt(pControl, (int)m_items.size());
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!pControl || iIndex < 0 || iIndex > (int)m_items.size()) return false;
    m_items.insert(m_items.begin() + iIndex, pControl);
    if (m_pManager) m_pManager->InitControls(pControl, this);
    else pControl->SetManager(nullptr, this, false);
    if (QWidget* w = pControl->GetWidget()) {
        // Later items lie above earlier ones; the scroll bar above all.
        for (int i = iIndex + 1; i < (int)m_items.size(); ++i)
            if (QWidget* next = m_items[i]->GetWidget()) {
                w->stackUnder(next);
                break;
            }
    }
    if (IsVisible()) NeedUpdate();
    return true;
}

void CContainerUI::Release(CControlUI* pControl, bool bDoNotDestroy)
{
    if (bDoNotDestroy || !m_bAutoDestroy) {
        if (m_pManager) m_pManager->ReapTree(pControl);
        pControl->SetManager(nullptr, nullptr, false);
        return;
    }
    if (m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(pControl);
    else delete pControl;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    int index = GetItemIndex(pControl);
    if (index < 0) return false;
    m_items.erase(m_items.begin() + index);
    NeedUpdate();
    Release(pControl, bDoNotDestroy);
    return true;
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* pControl = GetItemAt(iIndex);
    return pControl ? CContainerUI::Remove(pControl, bDoNotDestroy) : false;
}

void CContainerUI::RemoveAll()
{
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* c : items) Release(c, false);
    NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset)
{
    m_rcInset = rcInset;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding)
{
    m_iChildPadding = iPadding;
    NeedUpdate();
}

CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName)
{
    return m_pManager ? m_pManager->FindSubControlByName(this, pstrSubControlName) : nullptr;
}

SIZE CContainerUI::GetScrollPos() const
{
    return SIZE{0, m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0};
}

SIZE CContainerUI::GetScrollRange() const
{
    return SIZE{0, m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollRange() : 0};
}

void CContainerUI::SetScrollPos(SIZE szPos)
{
    if (!m_pVerticalScrollBar) return;
    int old = m_pVerticalScrollBar->GetScrollPos();
    m_pVerticalScrollBar->SetScrollPos(szPos.cy);
    int cy = m_pVerticalScrollBar->GetScrollPos() - old;
    if (cy == 0) return;
    for (CControlUI* c : m_items) {
        if (!c->IsVisible() || c->IsFloat()) continue;
        RECT rc = c->GetPos();
        rc.top -= cy;
        rc.bottom -= cy;
        c->SetPos(rc);
    }
    Invalidate();
}

void CContainerUI::LineUp()
{
    SIZE pos = GetScrollPos();
    pos.cy -= m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8;
    SetScrollPos(pos);
}

void CContainerUI::LineDown()
{
    SIZE pos = GetScrollPos();
    pos.cy += m_pVerticalScrollBar ? m_pVerticalScrollBar->GetLineSize() : 8;
    SetScrollPos(pos);
}

void CContainerUI::EnableScrollBar(bool bEnableVertical, bool)
{
    if (bEnableVertical && !m_pVerticalScrollBar) {
        m_pVerticalScrollBar = new CScrollBarUI;
        m_pVerticalScrollBar->SetOwner(this);
        m_pVerticalScrollBar->SetVisible(false);
        if (m_pManager) m_pVerticalScrollBar->SetManager(m_pManager, this, false);
        NeedUpdate();
    } else if (!bEnableVertical && m_pVerticalScrollBar) {
        delete m_pVerticalScrollBar;
        m_pVerticalScrollBar = nullptr;
        NeedUpdate();
    }
}

void CContainerUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible)
{
    CControlUI::SetInternVisible(bVisible);
    for (CControlUI* c : m_items) c->SetInternVisible(IsVisible());
}

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    CControlUI::SetManager(pManager, pParent, bInit);
    for (CControlUI* c : m_items) {
        c->SetManager(pManager, this, bInit);
        c->SetInternVisible(IsVisible());
    }
    if (m_pVerticalScrollBar) {
        m_pVerticalScrollBar->SetManager(pManager, this, bInit);
        if (QWidget* w = m_pVerticalScrollBar->GetWidget()) w->raise();
    }
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags)
{
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    const POINT* pt = static_cast<const POINT*>(pData);
    auto inside = [&](const RECT& r) { return pt->x >= r.left && pt->x < r.right && pt->y >= r.top && pt->y < r.bottom; };
    if (uFlags & UIFIND_HITTEST) {
        if (!inside(m_rcItem)) return nullptr;
        if (!m_bMouseChildEnabled) {
            CControlUI* result = m_pVerticalScrollBar ? m_pVerticalScrollBar->FindControl(Proc, pData, uFlags) : nullptr;
            return result ? result : CControlUI::FindControl(Proc, pData, uFlags);
        }
    }
    if (m_pVerticalScrollBar) {
        if (CControlUI* c = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags)) return c;
    }
    if ((uFlags & UIFIND_ME_FIRST)) {
        if (CControlUI* c = CControlUI::FindControl(Proc, pData, uFlags)) return c;
    }
    RECT inner = InnerRect();
    auto visit = [&](CControlUI* item) -> CControlUI* {
        CControlUI* c = item->FindControl(Proc, pData, uFlags);
        if (!c) return nullptr;
        if ((uFlags & UIFIND_HITTEST) && !c->IsFloat() && !inside(inner)) return nullptr;
        return c;
    };
    if (uFlags & UIFIND_TOP_FIRST) {
        for (int i = (int)m_items.size() - 1; i >= 0; --i)
            if (CControlUI* c = visit(m_items[i])) return c;
    } else {
        for (CControlUI* item : m_items)
            if (CControlUI* c = visit(item)) return c;
    }
    if (uFlags & UIFIND_ME_FIRST) return nullptr;
    return CControlUI::FindControl(Proc, pData, uFlags);
}

void CContainerUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CControlUI::DoEvent(event);
        return;
    }
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        return;
    }
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled() &&
        event.Type == UIEVENT_SCROLLWHEEL) {
        switch (LOWORD(event.wParam)) {
        case SB_LINEUP: LineUp(); return;
        case SB_LINEDOWN: LineDown(); return;
        default: return;
        }
    }
    CControlUI::DoEvent(event);
}

RECT CContainerUI::InnerRect() const
{
    RECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) rc.right -= m_pVerticalScrollBar->GetFixedWidth();
    return rc;
}

void CContainerUI::SetFloatPos(int iIndex)
{
    CControlUI* c = GetItemAt(iIndex);
    if (!c) return;
    SIZE xy = c->GetFixedXY();
    RECT rc{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + c->GetFixedWidth(),
            m_rcItem.top + xy.cy + c->GetFixedHeight()};
    c->SetPos(rc);
}

bool CContainerUI::ProcessScrollBar(RECT rc, int, int cyRequired)
{
    if (!m_pVerticalScrollBar) return false;
    int height = rc.bottom - rc.top;
    bool wasVisible = m_pVerticalScrollBar->IsVisible();
    if (cyRequired > height) {
        m_pVerticalScrollBar->SetScrollRange(cyRequired - height);
        if (!wasVisible) m_pVerticalScrollBar->SetVisible(true);
        int width = m_pVerticalScrollBar->GetFixedWidth();
        RECT inner{m_rcItem.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right, m_rcItem.bottom - m_rcInset.bottom};
        m_pVerticalScrollBar->SetPos(RECT{inner.right - width, inner.top, inner.right, inner.bottom});
        if (QWidget* w = m_pVerticalScrollBar->GetWidget()) w->raise();
    } else {
        m_pVerticalScrollBar->SetScrollRange(0);
        m_pVerticalScrollBar->SetScrollPos(0);
        if (wasVisible) m_pVerticalScrollBar->SetVisible(false);
    }
    return wasVisible != m_pVerticalScrollBar->IsVisible();
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    for (int i = 0; i < (int)m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT p = c->GetPadding();
        c->SetPos(RECT{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom});
    }
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"inset") SetInset(ParseRect(pstrValue));
    else if (name == L"childpadding") SetChildPadding((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"mousechild") SetMouseChildEnabled(ParseBool(pstrValue));
    else if (name == L"vscrollbar") EnableScrollBar(ParseBool(pstrValue), false);
    else if (name == L"autodestroy") SetAutoDestroy(ParseBool(pstrValue));
    else if (name == L"delayeddestroy") SetDelayedDestroy(ParseBool(pstrValue));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

void* CVerticalLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"VerticalLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    for (int pass = 0; pass < 2; ++pass) {
        RECT inner = InnerRect();
        SIZE available{inner.right - inner.left, inner.bottom - inner.top};
        int adjustables = 0, cyFixed = 0, estimated = 0;
        for (CControlUI* c : m_items) {
            if (!c->IsVisible() || c->IsFloat()) continue;
            SIZE sz = c->EstimateSize(available);
            if (sz.cy == 0) ++adjustables;
            else sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
            cyFixed += sz.cy + c->GetPadding().top + c->GetPadding().bottom;
            ++estimated;
        }
        cyFixed += std::max(0, estimated - 1) * m_iChildPadding;
        int cyExpand = adjustables > 0 ? std::max(0, (available.cy - cyFixed) / adjustables) : 0;
        int y = inner.top - (m_pVerticalScrollBar ? m_pVerticalScrollBar->GetScrollPos() : 0);
        int remaining = available.cy, adjusted = 0, needed = 0;
        for (int i = 0; i < (int)m_items.size(); ++i) {
            CControlUI* c = m_items[i];
            if (!c->IsVisible()) continue;
            if (c->IsFloat()) {
                SetFloatPos(i);
                continue;
            }
            RECT p = c->GetPadding();
            remaining -= p.top;
            SIZE sz = c->EstimateSize(SIZE{available.cx, remaining});
            if (sz.cy == 0) {
                ++adjusted;
                // The last stretching item also takes what the division left over.
                sz.cy = cyExpand + (adjusted == adjustables ? std::max(0, available.cy - cyFixed - cyExpand * adjustables) : 0);
                sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
            } else {
                sz.cy = Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
            }
            sz.cx = c->GetFixedWidth();
            if (sz.cx == 0) sz.cx = available.cx - p.left - p.right;
            sz.cx = Clamp(std::max<int>(0, sz.cx), c->GetMinWidth(), c->GetMaxWidth());
            c->SetPos(RECT{inner.left + p.left, y + p.top, inner.left + p.left + sz.cx, y + p.top + sz.cy});
            y += sz.cy + m_iChildPadding + p.top + p.bottom;
            needed += sz.cy + p.top + p.bottom;
            remaining -= sz.cy + m_iChildPadding + p.bottom;
        }
        needed += std::max(0, estimated - 1) * m_iChildPadding;
        if (!ProcessScrollBar(inner, 0, needed)) break;
    }
}

void* CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"HorizontalLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    SIZE available{inner.right - inner.left, inner.bottom - inner.top};
    int adjustables = 0, cxFixed = 0, estimated = 0;
    for (CControlUI* c : m_items) {
        if (!c->IsVisible() || c->IsFloat()) continue;
        SIZE sz = c->EstimateSize(available);
        if (sz.cx == 0) ++adjustables;
        else sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
        cxFixed += sz.cx + c->GetPadding().left + c->GetPadding().right;
        ++estimated;
    }
    cxFixed += std::max(0, estimated - 1) * m_iChildPadding;
    int cxExpand = adjustables > 0 ? std::max(0, (available.cx - cxFixed) / adjustables) : 0;
    int x = inner.left, remaining = available.cx, adjusted = 0;
    for (int i = 0; i < (int)m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible()) continue;
        if (c->IsFloat()) {
            SetFloatPos(i);
            continue;
        }
        RECT p = c->GetPadding();
        remaining -= p.left;
        SIZE sz = c->EstimateSize(SIZE{remaining, available.cy});
        if (sz.cx == 0) {
            ++adjusted;
            sz.cx = cxExpand + (adjusted == adjustables ? std::max(0, available.cx - cxFixed - cxExpand * adjustables) : 0);
            sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
        } else {
            sz.cx = Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
        }
        sz.cy = c->GetFixedHeight();
        if (sz.cy == 0) sz.cy = available.cy - p.top - p.bottom;
        sz.cy = Clamp(std::max<int>(0, sz.cy), c->GetMinHeight(), c->GetMaxHeight());
        c->SetPos(RECT{x + p.left, inner.top + p.top, x + p.left + sz.cx, inner.top + p.top + sz.cy});
        x += sz.cx + m_iChildPadding + p.left + p.right;
        remaining -= sz.cx + m_iChildPadding + p.right;
    }
}

void* CTabLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"TabLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl)
{
    return AddAt(pControl, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = iIndex;
    } else {
        if (m_iCurSel >= iIndex) ++m_iCurSel;
        pControl->SetVisible(false);
    }
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    int index = GetItemIndex(pControl);
    if (!CContainerUI::Remove(pControl, bDoNotDestroy)) return false;
    if (m_iCurSel == index) {
        m_iCurSel = -1;
        if (GetCount() > 0) SelectItem(0);
    } else if (m_iCurSel > index) {
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent)
{
    if (iIndex < 0 || iIndex >= GetCount()) return false;
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    m_iCurSel = iIndex;
    for (int i = 0; i < GetCount(); ++i) m_items[i]->SetVisible(i == iIndex);
    NeedParentUpdate();
    NeedUpdate();
    if (m_pManager && bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, m_iCurSel, old);
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent)
{
    int index = GetItemIndex(pControl);
    return index >= 0 && SelectItem(index, bTriggerEvent);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect();
    for (CControlUI* c : m_items) {
        if (!c->IsVisible()) continue;
        RECT p = c->GetPadding();
        c->SetPos(RECT{inner.left + p.left, inner.top + p.top, inner.right - p.right, inner.bottom - p.bottom});
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (wcscmp(pstrName, L"selectedid") == 0) SelectItem((int)wcstol(pstrValue, nullptr, 10), false);
    else CContainerUI::SetAttribute(pstrName, pstrValue);
}

void* CChildLayoutUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"ChildLayout") == 0) return this;
    return CContainerUI::GetInterface(pstrName);
}

void CChildLayoutUI::Init()
{
    if (!m_pstrXMLFile.IsEmpty() && GetCount() == 0 && m_pManager) {
        CDialogBuilder builder;
        CControlUI* child = builder.Create(m_pstrXMLFile.GetData(), nullptr, nullptr, m_pManager);
        if (child) Add(child);
    }
    CContainerUI::Init();
}

void CChildLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (wcscmp(pstrName, L"xmlfile") == 0) SetChildLayoutXML(pstrValue);
    else CContainerUI::SetAttribute(pstrName, pstrValue);
}

} // namespace DuiLib
