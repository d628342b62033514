/*
 * Lets the user move or resize a rectangle with the mouse inside its parent. A mouse move without
 * a drag stores which edge or corner is under the pointer; a button press freezes that hit code
 * together with the starting rectangle and point. Each later move has DraggedRect compute a new
 * rectangle from that start, and PlaceInParent applies it. SetAspect must have supplied a positive
 * ratio before a resize can take effect, while moving needs none.
 */
#include "ContainerPos.h"

#include "win32/Cursor.h"

#include <algorithm>
#include <cwchar>

using namespace DuiLib;

namespace {

const int kEdgeBand = 5;

bool Contains(const RECT& rc, POINT pt)
{
    // Right and bottom are exclusive, so neighbouring rectangles never both contain a point.
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// One edge leads and moves its neighbour so that the ratio stays; the helpers say
// which edge moves which.
void LeftLeads(const RECT& s, int dx, int aw, int ah, RECT& r)
{
    r.left = s.left + dx;
    // The bottom-right corner stays put. With a 160 x 90 start, a 16:9 ratio and dx = -16, the
    // width becomes 176 and the height 176 * 9 / 16 = 99, so the top rises by 9.
    r.top = s.bottom - (s.right - r.left) * ah / aw;
}

void TopLeads(const RECT& s, int dy, int aw, int ah, RECT& r)
{
    r.top = s.top + dy;
    // This holds the bottom-right corner too, but derives the width from the height.
    r.left = s.right - (s.bottom - r.top) * aw / ah;
}

void RightLeads(const RECT& s, int dx, int aw, int ah, RECT& r)
{
    r.right = s.right + dx;
    // Here and in BottomLeads the top-left corner is the fixed one.
    r.bottom = s.top + (r.right - s.left) * ah / aw;
}

void BottomLeads(const RECT& s, int dy, int aw, int ah, RECT& r)
{
    r.bottom = s.bottom + dy;
    r.right = s.left + (r.bottom - s.top) * aw / ah;
}

} // namespace

CContainerPosUI::CContainerPosUI() = default;

void* CContainerPosUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"ContainerPos") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

void CContainerPosUI::SetAspect(int width, int height)
{
    m_nAspectWidth = width;
    m_nAspectHeight = height;
}

void CContainerPosUI::PlaceInParent(const RECT& rc)
{
    RECT origin = m_pParent ? m_pParent->GetPos() : RECT{0, 0, 0, 0};
    // An inverted rectangle gives a size of 0, never a negative one.
    int width = std::max<int>(0, rc.right - rc.left), height = std::max<int>(0, rc.bottom - rc.top);
    // The layout takes the offset from the parent, while SetPos below takes window coordinates;
    // hence the parent's origin is added only there.
    SetFixedXY(SIZE{rc.left, rc.top});
    SetFixedWidth(width);
    SetFixedHeight(height);
    // Placed at once, so that what reads the rectangle next sees it before the
    // layout runs.
    int left = origin.left + rc.left, top = origin.top + rc.top;
    SetPos(RECT{left, top, left + width, top + height});
    NeedParentUpdate();
}

int CContainerPosUI::HitCodeAt(const RECT& rc, POINT pt)
{
    // In a rectangle too small to keep the bands apart, left wins over right and top over bottom.
    // For a 100 x 50 rectangle at 0, 0 the point (3, 48) gives HIT_BOTTOM + HIT_LEFT = 9.
    bool left = pt.x <= rc.left + kEdgeBand, right = pt.x >= rc.right - kEdgeBand;
    int side = left ? HIT_LEFT : right ? HIT_RIGHT : 0;
    if (pt.y <= rc.top + kEdgeBand) return HIT_TOP + side;
    if (pt.y >= rc.bottom - kEdgeBand) return HIT_BOTTOM + side;
    return side ? side : HIT_INSIDE;
}

bool CContainerPosUI::DraggedRect(const RECT& s, int hitCode, int dx, int dy, int aw, int ah, RECT& r)
{
    r = s;
    int w0 = s.right - s.left, h0 = s.bottom - s.top;
    // A corner is led by the edge that moved more for the ratio; a tie goes to the
    // left or right edge.
    int leader = hitCode;
    switch (hitCode) {
    case HIT_LEFT:
    case HIT_TOP:
    case HIT_RIGHT:
    case HIT_BOTTOM: break;
    // The signs make outward movement positive, and both sides are multiplied out to avoid a
    // rounding division. At 16:9 with dx = -10 and dy = -8, 8 * 16 = 128 beats 10 * 9 = 90, so the
    // top leads.
    case HIT_TOP + HIT_LEFT: leader = -dy * aw > -dx * ah ? HIT_TOP : HIT_LEFT; break;
    case HIT_TOP + HIT_RIGHT: leader = -dy * aw > dx * ah ? HIT_TOP : HIT_RIGHT; break;
    case HIT_BOTTOM + HIT_LEFT: leader = dy * aw > -dx * ah ? HIT_BOTTOM : HIT_LEFT; break;
    case HIT_BOTTOM + HIT_RIGHT: leader = dy * aw > dx * ah ? HIT_BOTTOM : HIT_RIGHT; break;
    default:   // the inside, or a move in progress
        r = RECT{s.left + dx, s.top + dy, s.right + dx, s.bottom + dy};
        return true;
    }
    // Without a ratio there is nothing to keep: the item can then only be moved.
    if (aw <= 0 || ah <= 0) return false;
    // The new length of the side that the leading edge changes; the other side follows from the
    // ratio and is not tested. A left edge dragged by 70 on a width of 100 leaves 30 and passes,
    // while 75 leaves 25 and is refused.
    int leadingSide = leader == HIT_LEFT    ? w0 - dx
                      : leader == HIT_RIGHT ? w0 + dx
                      : leader == HIT_TOP   ? h0 - dy
                                            : h0 + dy;
    if (leadingSide <= kMinSide) return false;
    switch (hitCode) {
    case HIT_LEFT: LeftLeads(s, dx, aw, ah, r); break;
    case HIT_TOP: TopLeads(s, dy, aw, ah, r); break;
    case HIT_RIGHT: RightLeads(s, dx, aw, ah, r); break;
    case HIT_BOTTOM: BottomLeads(s, dy, aw, ah, r); break;
    case HIT_TOP + HIT_LEFT:
        if (leader == HIT_TOP) TopLeads(s, dy, aw, ah, r);
        else LeftLeads(s, dx, aw, ah, r);
        break;
    case HIT_TOP + HIT_RIGHT:
        if (leader == HIT_TOP) {
            // TopLeads cannot serve here: it holds the bottom-right corner, whereas a drag of the
            // top-right corner must hold the bottom-left one.
            r.top = s.top + dy;
            r.right = s.left + (s.bottom - r.top) * aw / ah;
        } else {
            r.right = s.right + dx;
            r.top = s.bottom - (r.right - s.left) * ah / aw;
        }
        break;
    case HIT_BOTTOM + HIT_LEFT:
        if (leader == HIT_BOTTOM) {
            // The top-right corner is the fixed one in both branches, so again no helper fits.
            r.bottom = s.bottom + dy;
            r.left = s.right - (r.bottom - s.top) * aw / ah;
        } else {
            r.left = s.left + dx;
            r.bottom = s.top + (s.right - r.left) * ah / aw;
        }
        break;
    case HIT_BOTTOM + HIT_RIGHT:
        if (leader == HIT_BOTTOM) BottomLeads(s, dy, aw, ah, r);
        else RightLeads(s, dx, aw, ah, r);
        break;
    }
    return true;
}

void CContainerPosUI::DoEvent(TEventUI& event)
{
    const RECT rc = GetPos();
    const POINT pt = event.ptMouse;
    bool hitCodeStep = false;
    if (event.Type == UIEVENT_BUTTONDOWN) {
        if (IsEnabled() && Contains(rc, pt)) {
            // The hit code is not computed here: the drag uses the one left by the last mouse move
            // over the control.
            m_nState |= kDragging;
            m_ptDragStart = pt;
            m_rcDragStart = m_rcNew = rc;
        }
        hitCodeStep = true;
    } else if (event.Type == UIEVENT_BUTTONUP && IsDragging()) {
        // The next move finds the edge afresh, because a finished drag must not leave its hit code
        // for the next press.
        m_nState &= ~kDragging;
        m_nHitCode = HIT_INSIDE;
        return;
    } else if (event.Type == UIEVENT_MOUSEMOVE) {
        if (IsDragging()) {
            RECT moved{};
            // Offsets are measured from the start of the drag, not from the last move, so rounding
            // does not add up. When the result is refused, the control stays at the last accepted
            // rectangle until the pointer comes back into range.
            if (DraggedRect(m_rcDragStart, m_nHitCode, pt.x - m_ptDragStart.x, pt.y - m_ptDragStart.y, m_nAspectWidth,
                            m_nAspectHeight, moved)) {
                m_rcNew = moved;
                RECT origin = m_pParent ? m_pParent->GetPos() : RECT{0, 0, 0, 0};
                PlaceInParent(RECT{moved.left - origin.left, moved.top - origin.top, moved.right - origin.left,
                                   moved.bottom - origin.top});
            }
        } else if (Contains(rc, pt)) {
            // Reached only outside a drag, so the grabbed edge stays the same even when the
            // pointer crosses another one.
            m_nHitCode = HitCodeAt(rc, pt);
        }
        hitCodeStep = true;
    }
    if (hitCodeStep) {
        // DraggedRect treats both codes as a move; the change only selects the move cursor.
        if (IsDragging() && m_nHitCode == HIT_INSIDE) m_nHitCode = HIT_MOVING;
        SetCursorByHitCode();
    }
    if (event.Type == UIEVENT_SETCURSOR && IsEnabled()) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return;
    }
    CLabelUI::DoEvent(event);
}

void CContainerPosUI::SetCursorByHitCode() const
{
    LPCWSTR shape = nullptr;
    switch (m_nHitCode) {
    case HIT_LEFT:
    case HIT_RIGHT: shape = IDC_SIZEWE; break;
    case HIT_TOP:
    case HIT_BOTTOM: shape = IDC_SIZENS; break;
    case HIT_TOP + HIT_LEFT:
    case HIT_BOTTOM + HIT_RIGHT: shape = IDC_SIZENWSE; break;
    case HIT_TOP + HIT_RIGHT:
    case HIT_BOTTOM + HIT_LEFT: shape = IDC_SIZENESW; break;
    case HIT_MOVING: shape = IDC_SIZEALL; break;
    // HIT_INSIDE without a drag leaves the cursor as it is.
    default: return;
    }
    ::SetCursor(::LoadCursorW(nullptr, shape));
}
