/*
 * Gives controls their common state, layout requests, event routing, attribute parsing and
 * painting, and keeps a Qt widget in step with each attached control. SetManager joins a control
 * to a window and makes its widget, SetPos stores the rectangle and moves that widget, and
 * painting comes back in through PaintFromWidget. Setters that affect only the look call
 * Invalidate, while those that affect size or place go through NeedParentUpdate, which flags the
 * parent and tells the manager. Rectangles are in window client coordinates and become
 * parent-relative only in PlaceWidget.
 */
#include "UIControl.h"
#include "private/ControlWidget.h"
#include "UIManager.h"
#include "UIRender.h"

#include <QPainter>

#include <cwchar>
#include <string>
#include <utility>

namespace DuiLib {

namespace {

// One string shared by all controls and not locked, hence the UI thread rule. As a function-local
// static it is built on first use, so it is ready whenever a control first needs it.
std::wstring& UnknownAttribute()
{
    static std::wstring name;
    return name;
}

} // namespace

std::wstring TakeUnknownAttribute()
{
    return std::exchange(UnknownAttribute(), std::wstring());
}

CControlUI::CControlUI() = default;

// The manager is told first, while the base fields are still intact. m_pWidget is a QPointer, so
// if Qt has already deleted the widget along with its parent it reads null and the delete does
// nothing. The cast gives null for widgets of another kind from an overridden MakeWidget, which
// then skip Detach.
CControlUI::~CControlUI()
{
    if (m_pManager) m_pManager->ReapObjects(this);
    if (auto* w = dynamic_cast<CControlWidget*>(m_pWidget.data())) w->Detach();
    delete m_pWidget.data();
}

void* CControlUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Control") == 0) return this;
    return nullptr;
}

bool CControlUI::Activate()
{
    return IsVisible() && IsEnabled();
}

QWidget* CControlUI::MakeWidget(QWidget* parent)
{
    return new CControlWidget(this, parent);
}

// The parent must already have its widget, or none is made here, so a tree is attached from the
// top down. A null manager takes the control out of its window but keeps the widget for a later
// attach.
void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit)
{
    m_pManager = pManager;
    m_pParent = pParent;
    // Widgets exist only for controls of an attached tree; the builder's passing
    // assignment of a manager (for default attributes) makes none.
    QWidget* parentWidget = nullptr;
    // Without a parent, only the manager's root goes straight into the host widget; another
    // parentless control gets no widget.
    if (pManager) parentWidget = pParent ? pParent->GetWidget() : (pManager->GetRoot() == this ? pManager->GetHostWidget() : nullptr);
    if (parentWidget) {
        if (!m_pWidget) m_pWidget = MakeWidget(parentWidget);
        else if (m_pWidget->parentWidget() != parentWidget) m_pWidget->setParent(parentWidget);
        // Qt hides a widget when its parent changes and does not show a child added to a visible
        // parent, so visibility is set again each time.
        m_pWidget->setVisible(m_bVisible);
        PlaceWidget();
    } else if (m_pWidget && !pManager) {
        m_pWidget->setParent(nullptr);   // out of any window: hidden
    }
    // Runs last so that DoInit can use the manager, parent and widget. A control without a parent
    // gets no Init from here.
    if (bInit && m_pParent) Init();
}

void CControlUI::PlaceWidget()
{
    if (!m_pWidget) return;
    POINT origin{0, 0};
    // Qt wants geometry relative to the parent widget. With the parent at 100,50 and this item at
    // 120,60,180,90 the widget gets x 20, y 10, width 60, height 30. A root sits in the host
    // widget and keeps the origin 0,0.
    if (m_pParent && m_pParent->GetWidget() == m_pWidget->parentWidget()) origin = POINT{m_pParent->GetPos().left, m_pParent->GetPos().top};
    m_pWidget->setGeometry(m_rcItem.left - origin.x, m_rcItem.top - origin.y, std::max<LONG>(0, m_rcItem.right - m_rcItem.left),
                           std::max<LONG>(0, m_rcItem.bottom - m_rcItem.top));
}

void CControlUI::SetText(LPCTSTR pstrText)
{
    if (m_sText == pstrText) return;
    m_sText = pstrText;
    Invalidate();
}

// Lets a one-line attribute hold a line break: "a<n>b" shows as two lines.
void CControlUI::SetToolTip(LPCTSTR pstrText)
{
    m_sToolTip = pstrText;
    m_sToolTip.Replace(L"<n>", L"\n");
}

void CControlUI::SetBkColor(DWORD dwBackColor)
{
    m_dwBackColor = dwBackColor;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage)
{
    if (m_sBkImage == pStrImage) return;
    m_sBkImage = pStrImage;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD dwBorderColor)
{
    m_dwBorderColor = dwBorderColor;
    Invalidate();
}

void CControlUI::SetBorderSize(int nSize)
{
    m_nBorderSize = nSize;
    Invalidate();
}

void CControlUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    // An inverted rectangle collapses to zero size at its left or top edge: left 50, right 20
    // becomes 50 to 50.
    if (rc.right < rc.left) rc.right = rc.left;
    if (rc.bottom < rc.top) rc.bottom = rc.top;
    m_rcItem = rc;
    // Being placed counts as laid out. No layout is requested here, so a parent can call SetPos on
    // its children without starting another pass.
    m_bUpdateNeeded = false;
    PlaceWidget();
    if (bNeedInvalidate) Invalidate();
}

void CControlUI::SetPadding(RECT rcPadding)
{
    m_rcPadding = rcPadding;
    NeedParentUpdate();
}

void CControlUI::SetFixedXY(SIZE szXY)
{
    m_cXY = szXY;
    // A floating control flags only itself; otherwise the parent is flagged, because it arranges
    // the children.
    if (!m_bFloat) NeedParentUpdate();
    else NeedUpdate();
}

void CControlUI::SetFixedWidth(int cx)
{
    // A negative value is ignored and the old width stays, whereas 0 is stored.
    if (cx < 0) return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy)
{
    if (cy < 0) return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

// The comma puts the layout request under the same condition as the assignment, so a rejected
// negative value triggers nothing.
void CControlUI::SetMinWidth(int cx) { if (cx >= 0) m_cxyMin.cx = cx, NeedParentUpdate(); }
void CControlUI::SetMaxWidth(int cx) { if (cx >= 0) m_cxyMax.cx = cx, NeedParentUpdate(); }
void CControlUI::SetMinHeight(int cy) { if (cy >= 0) m_cxyMin.cy = cy, NeedParentUpdate(); }
void CControlUI::SetMaxHeight(int cy) { if (cy >= 0) m_cxyMax.cy = cy, NeedParentUpdate(); }

void CControlUI::SetFloat(bool bFloat)
{
    if (m_bFloat == bFloat) return;
    m_bFloat = bFloat;
    NeedParentUpdate();
}

void CControlUI::SetVisible(bool bVisible)
{
    if (m_bVisible == bVisible) return;
    // Compared again at the end so that layout runs only if the effective state changed. With
    // m_bInternVisible false, SetVisible(true) leaves IsVisible false both times and requests
    // none.
    bool wasVisible = IsVisible();
    m_bVisible = bVisible;
    if (m_pWidget) m_pWidget->setVisible(bVisible);
    if (m_bFocused) m_bFocused = false;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
    if (IsVisible() != wasVisible) NeedParentUpdate();
}

// Changes neither the widget nor the layout; a caller that needs a new layout has to request it.
void CControlUI::SetInternVisible(bool bVisible)
{
    m_bInternVisible = bVisible;
    if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable)
{
    if (m_bEnabled == bEnable) return;
    m_bEnabled = bEnable;
    Invalidate();
}

void CControlUI::SetFocus()
{
    // m_bFocused is not set here; it follows the UIEVENT_SETFOCUS event in DoEvent.
    if (m_pManager) m_pManager->SetFocus(this);
}

// The nearest name wins: the control's own, then that of the closest ancestor with one, else an
// empty string.
CDuiString CControlUI::GetVirtualWnd() const
{
    if (!m_sVirtualWnd.IsEmpty()) return m_sVirtualWnd;
    return m_pParent ? m_pParent->GetVirtualWnd() : CDuiString();
}

// Tests this control alone. With UIFIND_HITTEST, pData must point to a POINT, and the same pointer
// is passed on to Proc.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags)
{
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    if ((uFlags & UIFIND_HITTEST)) {
        const POINT* pt = static_cast<const POINT*>(pData);
        // Right and bottom are exclusive, so neighbours never share a point: of 0 to 100 and 100
        // to 200, x = 100 hits only the second.
        bool inside = pt->x >= m_rcItem.left && pt->x < m_rcItem.right && pt->y >= m_rcItem.top && pt->y < m_rcItem.bottom;
        if (!inside || !m_bMouseEnabled) return nullptr;
    }
    return Proc(this, pData);
}

void CControlUI::Invalidate()
{
    // Qt merges repeated updates into one later paint, so setters may call this freely, also
    // before a widget exists.
    if (m_pWidget) m_pWidget->update();
}

void CControlUI::NeedUpdate()
{
    // A hidden control returns before it is flagged or the manager is told.
    if (!IsVisible()) return;
    m_bUpdateNeeded = true;
    Invalidate();
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::NeedParentUpdate()
{
    if (m_pParent) {
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    // Needed although NeedUpdate tells the manager too: that call returns early for a hidden
    // control, for example a root that has just been hidden.
    if (m_pManager) m_pManager->NeedUpdate();
}

void CControlUI::Init()
{
    DoInit();
}

void CControlUI::Event(TEventUI& event)
{
    DoEvent(event);
}

// An event not handled here climbs to the parent's DoEvent until one handles it or the root is
// passed. pSender is not changed on the way. Focus events stop here, so a parent is not marked
// focused along with its child.
void CControlUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        Invalidate();
        return;
    }
    if (event.Type == UIEVENT_TIMER) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TIMER, event.wParam, event.lParam);
        return;
    }
    // Climbs until a control with the menu flag is found, and that control, not the one clicked,
    // becomes the sender of the notification.
    if (event.Type == UIEVENT_CONTEXTMENU && IsContextMenuUsed()) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_MENU, event.wParam, event.lParam);
        return;
    }
    if (m_pParent) m_pParent->DoEvent(event);
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    // The copy makes == compare text instead of pointers; names must match exactly, including
    // case. Derived classes handle their own names and pass the rest down to here, where an
    // unmatched one is recorded. pstrName must not be null.
    std::wstring name = pstrName;
    if (name == L"pos") {
        // Left 10, top 20, right 110, bottom 50 gives position 10,20, width 100 and height 30. If
        // right is less than left, the negative width is rejected and the old one stays.
        RECT rc = ParseRect(pstrValue);
        SetFixedXY(SIZE{rc.left, rc.top});
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (name == L"padding") SetPadding(ParseRect(pstrValue));
    else if (name == L"bkcolor" || name == L"bkcolor1") SetBkColor(CRenderEngine::ParseColor(pstrValue));
    else if (name == L"bordercolor") SetBorderColor(CRenderEngine::ParseColor(pstrValue));
    else if (name == L"bordersize") SetBorderSize((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"borderround") m_cxyBorderRound = ParseSize(pstrValue);
    else if (name == L"bkimage") SetBkImage(pstrValue);
    else if (name == L"width") SetFixedWidth((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"height") SetFixedHeight((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"minwidth") SetMinWidth((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"minheight") SetMinHeight((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"maxwidth") SetMaxWidth((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"maxheight") SetMaxHeight((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"name") SetName(pstrValue);
    else if (name == L"text") SetText(pstrValue);
    else if (name == L"tooltip") SetToolTip(pstrValue);
    else if (name == L"userdata") SetUserData(pstrValue);
    else if (name == L"enabled") SetEnabled(ParseBool(pstrValue));
    else if (name == L"mouse") SetMouseEnabled(ParseBool(pstrValue));
    else if (name == L"keyboard") SetKeyboardEnabled(ParseBool(pstrValue));
    else if (name == L"visible") SetVisible(ParseBool(pstrValue));
    else if (name == L"float") SetFloat(ParseBool(pstrValue));
    else if (name == L"menu") SetContextMenuUsed(ParseBool(pstrValue));
    else if (name == L"virtualwnd") m_sVirtualWnd = pstrValue;
    else UnknownAttribute() = name;
}

// Stops at the first malformed pair without reporting it; pairs before it have already been
// applied. A null list counts as empty.
void CControlUI::ApplyAttributeList(LPCTSTR pstrList)
{
    // name="value" pairs; values may hold the other quote.
    std::wstring list = pstrList ? pstrList : L"";
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && iswspace(list[i])) ++i;
        size_t eq = list.find(L'=', i);
        if (eq == std::wstring::npos) break;
        std::wstring name = list.substr(i, eq - i);
        size_t open = eq + 1;
        // The quote must follow the equals sign directly; a space between them ends the parsing.
        if (open >= list.size() || list[open] != L'"') break;
        size_t close = list.find(L'"', open + 1);
        if (close == std::wstring::npos) break;
        // For width="80" at i = 0, eq is 5, open 6 and close 9, so the value is the 2 characters
        // from 7, and i moves on to 10. The call is virtual, so a derived class sees its own
        // attributes.
        SetAttribute(name.c_str(), list.substr(open + 1, close - open - 1).c_str());
        i = close + 1;
    }
}

// Ignores the space on offer and does not apply the minimum and maximum sizes; 0 means no fixed
// size is set.
SIZE CControlUI::EstimateSize(SIZE)
{
    return m_cxyFixed;
}

void CControlUI::DoPaint(HDC hDC, const RECT&)
{
    // Painted back to front, so text covers the images and the border is drawn over everything
    // else.
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC)
{
    if (m_dwBackColor == 0) return;
    // Colours are 0xAARRGGBB, so a value above 0x00FFFFFF has non-zero alpha: 0x80FF0000 is red
    // with alpha 128. The halves below turn the corner size into the radius Qt expects, 10 into 5.
    if (m_cxyBorderRound.cx > 0 && m_dwBackColor > 0x00FFFFFF) {
        hDC->setRenderHint(QPainter::Antialiasing, true);
        hDC->setPen(Qt::NoPen);
        hDC->setBrush(QColor((m_dwBackColor >> 16) & 0xFF, (m_dwBackColor >> 8) & 0xFF, m_dwBackColor & 0xFF, m_dwBackColor >> 24));
        hDC->drawRoundedRect(QRect(m_rcItem.left, m_rcItem.top, GetWidth(), GetHeight()), m_cxyBorderRound.cx / 2.0,
                             m_cxyBorderRound.cy / 2.0);
        // The later paint steps use the same painter and would otherwise fill their shapes with
        // this colour.
        hDC->setBrush(Qt::NoBrush);
        return;
    }
    CRenderEngine::DrawColor(hDC, m_rcItem, m_dwBackColor);
}

void CControlUI::PaintBkImage(HDC hDC)
{
    if (m_sBkImage.IsEmpty()) return;
    // A false result drops the name, so later paints do not try it again until SetBkImage sets
    // one.
    if (!DrawImage(hDC, m_sBkImage)) m_sBkImage.Empty();
}

void CControlUI::PaintBorder(HDC hDC)
{
    if (m_nBorderSize > 0 && m_dwBorderColor != 0) CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, m_dwBorderColor);
}

bool CControlUI::DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify)
{
    SharedPicture drawn;
    bool kept = CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcItem, pStrImage, pStrModify, &drawn);
    // Held only if something was really drawn to a painter; PaintFromWidget empties the list
    // before each paint.
    if (hDC && drawn) m_drawnPictures.push_back(std::move(drawn));
    return kept;
}

void CControlUI::PaintFromWidget(HDC hDC, const RECT& rcPaint)
{
    // The last paint's pictures stay held while this one looks its own up again.
    std::vector<SharedPicture> before;
    // Swapping with an empty vector also clears the member, which DrawImage refills during
    // DoPaint. The old pictures are released when this returns, after the new ones are held.
    before.swap(m_drawnPictures);
    DoPaint(hDC, rcPaint);
}

} // namespace DuiLib
