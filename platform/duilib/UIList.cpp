/*
 * Keeps a scrolling column of rows with at most one selected. The selection is held twice, as
 * m_iCurSel in the list and m_bSelected in the row, and either side can start a change: a click
 * goes from the row's Select to the list's SelectItem, an arrow key the other way round. Each side
 * stores its new state before calling the other, and the equality tests at the top of both methods
 * end the exchange. Rows also know their own index, so the list renumbers them after adding,
 * moving or removing. Their colours, images and font come from the list's shared TListInfoUI.
 */
#include "UIList.h"
#include "UIManager.h"
#include "UIRender.h"
#include "UIScrollBar.h"

namespace DuiLib {

namespace {

// GetInterface returns a void pointer, so this cast is right only because the rows convert
// themselves to IListItemUI before returning. Null means the control is not a row.
IListItemUI* ItemOf(CControlUI* c)
{
    return c ? static_cast<IListItemUI*>(c->GetInterface(L"ListItem")) : nullptr;
}

// Selected comes before hot, and hot before normal, for both colour and image. The image is drawn
// over the colour, and the line over both.
void PaintItemState(HDC hDC, CControlUI* item, IListOwnerUI* owner, bool selected, bool hot)
{
    if (!owner) return;
    TListInfoUI* info = owner->GetListInfo();
    DWORD color = selected ? info->dwSelectedBkColor : hot ? info->dwHotBkColor : info->dwBkColor;
    CRenderEngine::DrawColor(hDC, item->GetPos(), color);
    const CDuiString& image = selected ? info->sSelectedImage : hot ? info->sHotImage : info->sBkImage;
    if (!image.IsEmpty()) item->DrawImage(hDC, image);
    if (info->dwLineColor) {
        RECT line = item->GetPos();
        // The line is the lowest pixel row inside the item: with a bottom of 40 it covers 39 to
        // 40.
        line.top = line.bottom - 1;
        CRenderEngine::DrawColor(hDC, line, info->dwLineColor);
    }
}

// Element events shared by label and container rows; true when handled.
bool ElementEvent(CControlUI* self, IListItemUI* item, bool& hot, TEventUI& event)
{
    CPaintManagerUI* manager = self->GetManager();
    switch (event.Type) {
    case UIEVENT_DBLCLICK:
        if (self->IsEnabled()) {
            self->Activate();
            if (manager) manager->SendNotify(self, DUI_MSGTYPE_ITEMACTIVATE);
        }
        return true;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (self->IsEnabled()) {
            // The click is announced before Select runs, so a handler still finds the previous
            // selection. The right button selects too. A disabled row does neither, but the event
            // still counts as handled.
            if (manager) manager->SendNotify(self, DUI_MSGTYPE_ITEMCLICK);
            item->Select();
            self->Invalidate();
        }
        return true;
    case UIEVENT_BUTTONUP:
    case UIEVENT_MOUSEMOVE:
        return true;
    case UIEVENT_MOUSEENTER:
        hot = self->IsEnabled();
        self->Invalidate();
        return true;
    case UIEVENT_MOUSELEAVE:
        hot = false;
        self->Invalidate();
        return true;
    case UIEVENT_TIMER:
        if (manager) manager->SendNotify(self, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
        return true;
    case UIEVENT_CONTEXTMENU:
        if (self->IsContextMenuUsed()) {
            if (manager) manager->SendNotify(self, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
            return true;
        }
        // Not handled, so the caller passes the event on to the list.
        return false;
    default:
        return false;
    }
}

} // namespace

CListUI::CListUI()
{
    EnableScrollBar(true, false);
}

void* CListUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"List") == 0) return this;
    if (pstrName && wcscmp(pstrName, L"IListOwner") == 0) return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

// Rows hand their stored index to SelectItem when clicked, so a stale number would select the
// wrong row. Controls that are not rows keep their place in the count but get no number.
void CListUI::Reindex(int from)
{
    for (int i = std::max(0, from); i < GetCount(); ++i)
        if (IListItemUI* item = ItemOf(GetItemAt(i))) item->SetIndex(i);
}

bool CListUI::Add(CControlUI* pControl)
{
    return AddAt(pControl, GetCount());
}

bool CListUI::AddAt(CControlUI* pControl, int iIndex)
{
    if (!CVerticalLayoutUI::AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = ItemOf(pControl)) item->SetOwner(this);
    Reindex(iIndex);
    // The selected row has moved down by one when the new one goes in at or above it: with 2
    // selected, an insert at 1 makes it 3.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    return true;
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iIndex)
{
    // A move can shift the selected row in either direction, so the control is remembered and its
    // index looked up again afterwards.
    CControlUI* selected = GetItemAt(m_iCurSel);
    if (!CVerticalLayoutUI::SetItemIndex(pControl, iIndex)) return false;
    Reindex(0);
    if (selected) m_iCurSel = GetItemIndex(selected);
    return true;
}

bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy)
{
    int index = GetItemIndex(pControl);
    if (index < 0) return false;
    if (!CVerticalLayoutUI::RemoveAt(index, bDoNotDestroy)) return false;
    Reindex(index);
    if (index == m_iCurSel) {
        // Cleared first, because the next row has moved up into the same index and SelectItem
        // would return early as if it were already selected. With row 2 of 5 removed, the search
        // starts at 2, the former row 3. In an emptied list it gives -1 and nothing more happens.
        m_iCurSel = -1;
        SelectItem(FindSelectable(index, false));
    } else if (index < m_iCurSel) {
        // The selected row is the same one as before and only its number drops by one, so no
        // notification is sent.
        --m_iCurSel;
    }
    return true;
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy)
{
    CControlUI* c = GetItemAt(iIndex);
    // Goes through Remove so that selection and row numbers are kept right. Remove in turn calls
    // the layout's RemoveAt by its full name, which keeps the two from calling each other in a
    // circle.
    return c ? CListUI::Remove(c, bDoNotDestroy) : false;
}

void CListUI::RemoveAll()
{
    // The selection is dropped without a notification, and before the rows go.
    m_iCurSel = -1;
    CVerticalLayoutUI::RemoveAll();
    SetScrollPos(SIZE{0, 0});
}

int CListUI::FindSelectable(int iIndex, bool bForward) const
{
    if (GetCount() == 0) return -1;
    // Clamping lets callers pass one step beyond either end. Up on row 0 asks for -1 and gets row
    // 0 again, so the selection stays.
    iIndex = std::clamp(iIndex, 0, GetCount() - 1);
    auto selectable = [&](int i) {
        CControlUI* c = GetItemAt(i);
        return c && c->IsVisible() && c->IsEnabled() && ItemOf(c);
    };
    if (bForward) {
        for (int i = iIndex; i < GetCount(); ++i)
            if (selectable(i)) return i;
        return -1;
    }
    // The backward search turns round at the top: from index 2 it tries 2, 1, 0 and then 3
    // onwards. Remove relies on this to find a row below when none above can be selected. The
    // forward search does not turn round.
    for (int i = iIndex; i >= 0; --i)
        if (selectable(i)) return i;
    for (int i = iIndex + 1; i < GetCount(); ++i)
        if (selectable(i)) return i;
    return -1;
}

// Returns true when the row is selected at the end, also if it already was. The old row is let go
// before the new one is checked, so a failed call leaves no selection and sends no "itemselect". A
// negative index clears the selection and returns false.
bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent)
{
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    if (m_iCurSel >= 0) {
        if (IListItemUI* item = ItemOf(GetItemAt(m_iCurSel))) item->Select(false, bTriggerEvent);
        m_iCurSel = -1;
    }
    if (iIndex < 0) return false;
    CControlUI* c = GetItemAt(iIndex);
    if (!c || !c->IsVisible() || !c->IsEnabled()) return false;
    IListItemUI* item = ItemOf(c);
    if (!item) return false;
    // Set before Select, because the row may call SelectItem with this same index, and the test at
    // the top has to stop that call.
    m_iCurSel = iIndex;
    if (!item->Select(true, bTriggerEvent)) {
        m_iCurSel = -1;
        return false;
    }
    EnsureVisible(m_iCurSel);
    if (bTakeFocus) c->SetFocus();
    // Sends the new index and the one before it, which is -1 if nothing was selected.
    if (m_pManager && bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, m_iCurSel, old);
    return true;
}

void CListUI::EnsureVisible(int iIndex)
{
    CControlUI* c = GetItemAt(iIndex);
    if (!c || !m_pVerticalScrollBar || !m_pVerticalScrollBar->IsVisible()) return;
    RECT inner = InnerRect();
    RECT item = c->GetPos();
    SIZE pos = GetScrollPos();
    // Item positions already include the scrolling, so the overhang is the distance to scroll.
    // With an inner area of 0 to 100, a row at 110 to 130 scrolls 30 further; a row whose top is
    // at -20 scrolls 20 back.
    if (item.top < inner.top) pos.cy -= inner.top - item.top;
    else if (item.bottom > inner.bottom) pos.cy += item.bottom - inner.bottom;
    else return;
    SetScrollPos(pos);
}

void CListUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_KEYDOWN && IsKeyboardEnabled()) {
        if (event.chKey == VK_UP) {
            // Taking the focus moves it to the new row. The next arrow key then arrives at that
            // row, which passes it back to this method through its owner. With nothing selected,
            // both keys begin at row 0.
            SelectItem(FindSelectable(m_iCurSel - 1, false), true);
            return;
        }
        if (event.chKey == VK_DOWN) {
            SelectItem(FindSelectable(m_iCurSel + 1, true), true);
            return;
        }
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    TListInfoUI& i = m_ListInfo;
    if (name == L"itemfont") i.nFont = (int)wcstol(pstrValue, nullptr, 10);
    else if (name == L"itemalign") {
        std::wstring v = pstrValue;
        // Left has no bit of its own, so clearing the other two is what selects it.
        i.uTextStyle &= ~(DT_CENTER | DT_RIGHT);
        if (v.find(L"center") != std::wstring::npos) i.uTextStyle |= DT_CENTER;
        if (v.find(L"right") != std::wstring::npos) i.uTextStyle |= DT_RIGHT;
    } else if (name == L"itemtextpadding") i.rcTextPadding = ParseRect(pstrValue);
    else if (name == L"itemtextcolor") i.dwTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itembkcolor") i.dwBkColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itembkimage") i.sBkImage = pstrValue;
    else if (name == L"itemselectedtextcolor") i.dwSelectedTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemselectedbkcolor") i.dwSelectedBkColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemselectedimage") i.sSelectedImage = pstrValue;
    else if (name == L"itemhottextcolor") i.dwHotTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemhotbkcolor") i.dwHotBkColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemhotimage") i.sHotImage = pstrValue;
    else if (name == L"itemdisabledtextcolor") i.dwDisabledTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"itemlinecolor") i.dwLineColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"header" || name == L"itemshowhtml" || name == L"multiexpanding") {
        // No column header here; the rows are the whole list.
    } else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

void* CListElementUI::GetInterface(LPCTSTR pstrName)
{
    // The explicit cast matters: the interface is a base at its own place in the object, and
    // ItemOf casts the void pointer back to exactly this type. A plain "this" could point
    // elsewhere.
    if (pstrName && wcscmp(pstrName, L"ListItem") == 0) return static_cast<IListItemUI*>(this);
    if (pstrName && wcscmp(pstrName, L"ListElement") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

void CListElementUI::SetOwner(CControlUI* pOwner)
{
    // Stays null when the parent is not a list owner; the row then paints no state and handles
    // events by itself.
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner")) : nullptr;
}

bool CListElementUI::Select(bool bSelect, bool)
{
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    // Stored before the owner is called, since SelectItem calls Select(true) on this row again,
    // and the test above has to answer that with true. Deselecting does not call the owner.
    m_bSelected = bSelect;
    if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex);
    Invalidate();
    return true;
}

void CListElementUI::SetVisible(bool bVisible)
{
    CControlUI::SetVisible(bVisible);
    if (!IsVisible() && m_bSelected) {
        // Cleared first, so the Select(false) that comes back from SelectItem finds nothing to
        // change. Hiding the selected row clears the selection and does not move it to a
        // neighbour.
        m_bSelected = false;
        if (m_pOwner) m_pOwner->SelectItem(-1);
    }
}

void CListElementUI::DoEvent(TEventUI& event)
{
    // A row with the mouse turned off lets mouse events through to the list, so it can be neither
    // clicked nor made hot.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner) m_pOwner->DoEvent(event);
        else CControlUI::DoEvent(event);
        return;
    }
    if (ElementEvent(this, this, m_bHot, event)) return;
    // What the row does not handle goes to the list, which is how arrow keys work while a row has
    // the focus.
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CControlUI::DoEvent(event);
}

void CListElementUI::PaintStatusImage(HDC hDC)
{
    PaintItemState(hDC, this, m_pOwner, m_bSelected, m_bHot);
}

void* CListLabelElementUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"ListLabelElement") == 0) return this;
    return CListElementUI::GetInterface(pstrName);
}

SIZE CListLabelElementUI::EstimateSize(SIZE)
{
    // A fixed height wins. Otherwise the row is as high as its text in the list's font plus 8, so
    // text 14 high gives 22.
    if (m_cxyFixed.cy > 0 || !m_pOwner) return m_cxyFixed;
    SIZE text = CRenderEngine::GetTextSize(m_pManager, m_sText, m_pOwner->GetListInfo()->nFont);
    return SIZE{m_cxyFixed.cx, text.cy + 8};
}

void CListLabelElementUI::PaintText(HDC hDC)
{
    if (!m_pOwner || m_sText.IsEmpty()) return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    // Disabled comes first, then selected, then hot. A selected or hot colour of 0 counts as not
    // set and falls through to the next choice.
    DWORD color = !IsEnabled() ? info->dwDisabledTextColor
                  : (m_bSelected && info->dwSelectedTextColor) ? info->dwSelectedTextColor
                  : (m_bHot && info->dwHotTextColor) ? info->dwHotTextColor
                                                     : info->dwTextColor;
    RECT rc = m_rcItem;
    rc.left += info->rcTextPadding.left;
    rc.right -= info->rcTextPadding.right;
    rc.top += info->rcTextPadding.top;
    rc.bottom -= info->rcTextPadding.bottom;
    // Font, padding and alignment are the list's, so the label settings of a single row have no
    // part here.
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, info->nFont, info->uTextStyle);
}

void* CListContainerElementUI::GetInterface(LPCTSTR pstrName)
{
    // A row built on a layout instead of a label, so it can hold child controls. It answers to
    // "ListItem" in the same way, which is what makes the list treat it as a row.
    if (pstrName && wcscmp(pstrName, L"ListItem") == 0) return static_cast<IListItemUI*>(this);
    if (pstrName && wcscmp(pstrName, L"ListContainerElement") == 0) return this;
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

void CListContainerElementUI::SetOwner(CControlUI* pOwner)
{
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface(L"IListOwner")) : nullptr;
}

bool CListContainerElementUI::Select(bool bSelect, bool)
{
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    // The same order as in the label row: the flag is stored before the owner is called, so the
    // call coming back ends at the test above.
    m_bSelected = bSelect;
    if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex);
    Invalidate();
    return true;
}

void CListContainerElementUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pOwner) m_pOwner->DoEvent(event);
        else CHorizontalLayoutUI::DoEvent(event);
        return;
    }
    // Shares the click, hover and menu handling with label rows; the rest goes to the list, or to
    // the layout when there is no owner.
    if (ElementEvent(this, this, m_bHot, event)) return;
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CHorizontalLayoutUI::DoEvent(event);
}

void CListContainerElementUI::PaintStatusImage(HDC hDC)
{
    PaintItemState(hDC, this, m_pOwner, m_bSelected, m_bHot);
}

} // namespace DuiLib
