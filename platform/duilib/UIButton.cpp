/*
 * Push buttons, and on top of them options that keep a selected state. Mouse and key events change
 * the state bits in DoEvent, and a finished press or a space or return key ends in the virtual
 * Activate, which sends the click and, for an option, then changes the selection. Painting reads
 * the same bits to choose colours and pictures, each class trying its own before the base's.
 * Grouped options are registered with the paint manager under the group's name, and selecting one
 * walks that list to clear the others.
 */
#include "UIButton.h"
#include "UIManager.h"
#include "UIRender.h"

namespace DuiLib {

CButtonUI::CButtonUI()
{
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

// The untyped result holds a CButtonUI pointer, so the caller must cast it to exactly that type.
// Other names, and null, go on to the label.
void* CButtonUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Button") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const
{
    return (IsKeyboardEnabled() ? UIFLAG_TABSTOP : 0) | (IsEnabled() ? UIFLAG_SETCURSOR : 0);
}

// When the base refuses, no click is sent, and the false result also keeps COptionUI::Activate
// from touching the selection.
bool CButtonUI::Activate()
{
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

void CButtonUI::SetEnabled(bool bEnable)
{
    CControlUI::SetEnabled(bEnable);
    // Dropping the captured bit too means that a button disabled in mid-press does not click when
    // the mouse is released.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CLabelUI::DoEvent(event);
        return;
    }
    auto inside = [&](POINT pt) {
        // Right and bottom are exclusive: with left 10 and right 20, x = 19 is inside and x = 20
        // is not.
        return pt.x >= m_rcItem.left && pt.x < m_rcItem.right && pt.y >= m_rcItem.top && pt.y < m_rcItem.bottom;
    };
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        Invalidate();
        return;
    case UIEVENT_KEYDOWN:
        if (IsKeyboardEnabled() && IsEnabled() && (event.chKey == VK_SPACE || event.chKey == VK_RETURN)) {
            Activate();
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    // The second press of a quick pair comes as a double click and must count as a press, or its
    // release would not click.
    case UIEVENT_DBLCLICK:
        if (inside(event.ptMouse) && IsEnabled()) {
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        // Captured outlasts leaving the rectangle: dragging out only lifts the pushed look, and
        // dragging back in restores it.
        if (m_uButtonState & UISTATE_CAPTURED) {
            if (inside(event.ptMouse)) m_uButtonState |= UISTATE_PUSHED;
            else m_uButtonState &= ~UISTATE_PUSHED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            // Both bits are cleared before Activate, so whoever handles the click finds the button
            // already up. A release outside ends the press without a click.
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (inside(event.ptMouse)) Activate();
        }
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uButtonState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    default:
        break;
    }
    CLabelUI::DoEvent(event);
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"normalimage") SetNormalImage(pstrValue);
    else if (name == L"hotimage") SetHotImage(pstrValue);
    else if (name == L"pushedimage") SetPushedImage(pstrValue);
    else if (name == L"focusedimage") m_sFocusedImage = pstrValue;
    else if (name == L"disabledimage") SetDisabledImage(pstrValue);
    else if (name == L"foreimage") m_sForeImage = pstrValue;
    else if (name == L"hottextcolor") m_dwHotTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"pushedtextcolor") m_dwPushedTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"focusedtextcolor") m_dwFocusedTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"hotbkcolor") m_dwHotBkColor = CRenderEngine::ParseColor(pstrValue);
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CButtonUI::PaintText(HDC hDC)
{
    // The state's colour is lent to m_dwTextColor for the base call and then taken back. A colour
    // of 0 counts as unset: pushed and hot with no pushed colour gives the hot one.
    DWORD saved = m_dwTextColor;
    if ((m_uButtonState & UISTATE_PUSHED) && m_dwPushedTextColor) m_dwTextColor = m_dwPushedTextColor;
    else if ((m_uButtonState & UISTATE_HOT) && m_dwHotTextColor) m_dwTextColor = m_dwHotTextColor;
    else if (m_bFocused && m_dwFocusedTextColor) m_dwTextColor = m_dwFocusedTextColor;
    CLabelUI::PaintText(hDC);
    m_dwTextColor = saved;
}

void CButtonUI::PaintStatusImage(HDC hDC)
{
    // The first state picture that draws ends the search; one that is unset or fails to draw lets
    // the next state try.
    if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && IsEnabled()) {
        // The fill goes under whatever follows, so without a hot picture the normal one is drawn
        // over it.
        if (m_dwHotBkColor) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwHotBkColor);
        if (!m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    }
    if (m_bFocused && !m_sFocusedImage.IsEmpty() && DrawImage(hDC, m_sFocusedImage)) return;
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
    if (!m_sForeImage.IsEmpty()) DrawImage(hDC, m_sForeImage);
}

COptionUI::~COptionUI()
{
    // The group list holds plain pointers, so the option must leave it before it is gone.
    if (!m_sGroupName.IsEmpty() && m_pManager) m_pManager->RemoveOptionGroup(m_sGroupName, this);
}

void* COptionUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Option") == 0) return this;
    return CButtonUI::GetInterface(pstrName);
}

void COptionUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    // Leaving must come before the base call, while m_pManager is still the manager that holds the
    // registration.
    if (m_pManager && m_pManager != pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    CButtonUI::SetManager(pManager, pParent, bInit);
    if (bInit && !m_sGroupName.IsEmpty() && m_pManager) m_pManager->AddOptionGroup(m_sGroupName, this);
}

void COptionUI::SetGroup(LPCTSTR pStrGroupName)
{
    // The list is found by name, so the option leaves under the old name before it is overwritten.
    // Null or empty means no group.
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->RemoveOptionGroup(m_sGroupName, this);
    m_sGroupName = pStrGroupName ? pStrGroupName : L"";
    if (m_pManager && !m_sGroupName.IsEmpty()) m_pManager->AddOptionGroup(m_sGroupName, this);
    Selected(m_bSelected, false);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent)
{
    // Setting the same value again neither repaints nor notifies.
    if (m_bSelected == bSelected) return;
    m_bSelected = bSelected;
    if (m_pManager) {
        if (!m_sGroupName.IsEmpty()) {
            if (m_bSelected) {
                if (auto* group = m_pManager->GetOptionGroup(m_sGroupName)) {
                    // A copy is walked, so a change to the group's list meanwhile cannot upset the
                    // loop. The cast relies on groups holding nothing but options.
                    std::vector<CControlUI*> members = *group;
                    for (CControlUI* c : members)
                        if (c != this) static_cast<COptionUI*>(c)->Selected(false, bTriggerEvent);
                }
                // In a group only the newly selected option notifies: going from A to B sends one
                // message, from B.
                if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
            }
        } else if (bTriggerEvent) {
            m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
        }
    }
    Invalidate();
}

bool COptionUI::Activate()
{
    if (!CButtonUI::Activate()) return false;
    // Clicking the selected member of a group leaves it selected; without a group each click
    // toggles.
    if (!m_sGroupName.IsEmpty()) Selected(true);
    else Selected(!m_bSelected);
    return true;
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"group") SetGroup(pstrValue);
    else if (name == L"selected") Selected(ParseBool(pstrValue), false);
    else if (name == L"selectedimage") SetSelectedImage(pstrValue);
    else if (name == L"selectedhotimage") m_sSelectedHotImage = pstrValue;
    else if (name == L"selectedtextcolor") m_dwSelectedTextColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"selectedbkcolor") m_dwSelectedBkColor = CRenderEngine::ParseColor(pstrValue);
    else CButtonUI::SetAttribute(pstrName, pstrValue);
}

void COptionUI::PaintStatusImage(HDC hDC)
{
    if (m_bSelected) {
        // This fill stays even when no selected picture draws and the button's own pictures
        // follow.
        if (m_dwSelectedBkColor) CRenderEngine::DrawColor(hDC, m_rcItem, m_dwSelectedBkColor);
        if ((m_uButtonState & UISTATE_HOT) && !m_sSelectedHotImage.IsEmpty() && DrawImage(hDC, m_sSelectedHotImage)) return;
        if (!m_sSelectedImage.IsEmpty() && DrawImage(hDC, m_sSelectedImage)) return;
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintText(HDC hDC)
{
    DWORD saved = m_dwTextColor;
    // The selected colour stands in as the plain text colour, so the button's pushed, hot and
    // focused colours still win over it.
    if (m_bSelected && m_dwSelectedTextColor) m_dwTextColor = m_dwSelectedTextColor;
    CButtonUI::PaintText(hDC);
    m_dwTextColor = saved;
}

void* CCheckBoxUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"CheckBox") == 0) return this;
    return COptionUI::GetInterface(pstrName);
}

} // namespace DuiLib
