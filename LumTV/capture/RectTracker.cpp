/*
 * Hit-tests, drags and paints a rectangle with eight handles. A drag is state kept between calls:
 * BeginDrag stores the hit, the old rectangle and the pointer's distance from each edge, DragTo
 * places the moved edges from those distances, and EndDrag clears the hit. Without a started drag
 * the last two do nothing. The hit codes also serve as bit numbers in VisibleHandles and as
 * indexes in HandleRect and EdgesOf, so these must change together.
 */
#include "RectTracker.h"

#include <QPainter>

#include <cstdlib>

namespace {

// The right and bottom edges are outside: 0 to 4 holds 0, 1, 2 and 3. An empty or inverted
// rectangle contains no point.
bool Contains(const RECT& rc, int x, int y)
{
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

RECT Grown(const RECT& rc, int by)
{
    return RECT{rc.left - by, rc.top - by, rc.right + by, rc.bottom + by};
}

// A COLORREF has red in its lowest byte and blue in its third, the reverse of the usual RRGGBB
// order.
QColor FromColorRef(DWORD color)
{
    return QColor((int)(color & 0xFF), (int)((color >> 8) & 0xFF), (int)((color >> 16) & 0xFF));
}

} // namespace

CRectTracker::CRectTracker() = default;

int CRectTracker::BoxSize(const RECT* rect) const
{
    int size = m_nHandleSize;
    // Handles inside a small rectangle shrink to half of its shorter side.
    if (!(m_nStyle & resizeOutside) && rect) {
        int shorter = std::min(std::abs(rect->right - rect->left), std::abs(rect->bottom - rect->top));
        // With a handle size of 4, a 20 by 6 rectangle gives min(4, 3) = 3; a shorter side of 0 or
        // 1 still gives 1.
        size = std::min(size, std::max(1, shorter / 2));
    }
    return size;
}

UINT CRectTracker::VisibleHandles() const
{
    UINT shown = 0x0F;   // the corners
    // A box of 4 needs 3 * 4 + 5 = 17 pixels: at a width of 16 the top and bottom handles are
    // hidden, at 17 they show.
    int room = 3 * BoxSize(&m_rect) + 5;
    if (std::abs(m_rect.right - m_rect.left) >= room) shown |= (1u << hitTop) | (1u << hitBottom);
    if (std::abs(m_rect.bottom - m_rect.top) >= room) shown |= (1u << hitRight) | (1u << hitLeft);
    return shown;
}

RECT CRectTracker::HandleRect(int handle) const
{
    const RECT& r = m_rect;
    int midX = r.left + (r.right - r.left) / 2, midY = r.top + (r.bottom - r.top) / 2;
    // In the order of the hit codes: corners clockwise from the top left, then sides clockwise
    // from the top.
    POINT centres[8] = {{r.left, r.top},  {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom},
                        {midX, r.top},    {r.right, midY},  {midX, r.bottom},    {r.left, midY}};
    if (handle < 0 || handle > 7) return RECT{};
    // Halving rounds down, so the square's side is even: a box of 4 gives 4 pixels, a box of 3
    // gives 2.
    int half = BoxSize(&m_rect) / 2;
    POINT c = centres[handle];
    return RECT{c.x - half, c.y - half, c.x - half + 2 * half, c.y - half + 2 * half};
}

int CRectTracker::FindHit(int x, int y) const
{
    // Not normalised: an inverted rectangle hits nothing.
    if (!Contains(Grown(m_rect, 4), x, y)) return hitNothing;
    UINT shown = VisibleHandles();
    // Handles are tried before the middle because they overlap it; where two handles overlap, the
    // lower number wins, so a corner beats a side.
    for (int i = 0; i < 8; ++i)
        if ((shown & (1u << i)) && Contains(HandleRect(i), x, y)) return i;
    // The one-pixel border around the rectangle still counts as the middle.
    return Contains(Grown(m_rect, 1), x, y) ? hitMiddle : hitNothing;
}

void CRectTracker::EdgesOf(int hit, bool edges[4])
{
    // One row per hit code, with the columns left, top, right, bottom. DragTo and KeepMinimum deal
    // with the middle before they ask for edges.
    static const bool table[9][4] = {
        {true, true, false, false},  {false, true, true, false}, {false, false, true, true},
        {true, false, false, true},  {false, true, false, false}, {false, false, true, false},
        {false, false, false, true}, {true, false, false, false}, {true, true, false, false},
    };
    for (int i = 0; i < 4; ++i) edges[i] = hit >= 0 && hit <= 8 && table[hit][i];
}

// A moved left or right edge that leaves the width under the minimum is put the
// minimum away from the opposite edge, on the side where it is now (a zero width
// counts as the normal side); the same for top and bottom. Without inversion the
// size is always made positive.
void CRectTracker::KeepMinimum(int hit, RECT& rect) const
{
    if (hit == hitMiddle) return;
    bool edges[4];
    EdgesOf(hit, edges);
    // With left at 100 and a minimum of 8, a right edge dragged to 103 goes to 108. Dragged to 97
    // it goes to 92 when inversion is allowed, else to 108.
    auto keep = [this](int& moved, int opposite, bool movedIsFar, int minimum) {
        int size = movedIsFar ? moved - opposite : opposite - moved;
        int absolute = m_bAllowInvert ? std::abs(size) : size;
        if (absolute >= minimum) return;
        int sign = (m_bAllowInvert && size < 0) ? -1 : 1;
        moved = movedIsFar ? opposite + sign * minimum : opposite - sign * minimum;
    };
    if (edges[0]) keep(rect.left, rect.right, false, m_sizeMin.cx);
    if (edges[2]) keep(rect.right, rect.left, true, m_sizeMin.cx);
    if (edges[1]) keep(rect.top, rect.bottom, false, m_sizeMin.cy);
    if (edges[3]) keep(rect.bottom, rect.top, true, m_sizeMin.cy);
}

int CRectTracker::BeginDrag(int x, int y, bool allowInvert)
{
    int hit = FindHit(x, y);
    if (hit == hitNothing) return hitNothing;
    m_bAllowInvert = allowInvert;
    m_rectLast = m_rect;
    m_nDragHit = hit;
    // Keeps the edge from jumping to the pointer: a press at 101 on a right edge at 100 stores 1,
    // and a move to 151 puts the edge at 150.
    m_offset[0] = x - m_rect.left;
    m_offset[1] = y - m_rect.top;
    m_offset[2] = x - m_rect.right;
    m_offset[3] = y - m_rect.bottom;
    return hit;
}

void CRectTracker::DragTo(int x, int y)
{
    if (m_nDragHit == hitNothing) return;
    if (m_nDragHit == hitMiddle) {
        // The size is taken before the edges change, so a move keeps it and needs no minimum
        // check.
        int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
        m_rect.left = x - m_offset[0];
        m_rect.top = y - m_offset[1];
        m_rect.right = m_rect.left + width;
        m_rect.bottom = m_rect.top + height;
        return;
    }
    bool edges[4];
    EdgesOf(m_nDragHit, edges);
    if (edges[0]) m_rect.left = x - m_offset[0];
    if (edges[1]) m_rect.top = y - m_offset[1];
    if (edges[2]) m_rect.right = x - m_offset[2];
    if (edges[3]) m_rect.bottom = y - m_offset[3];
    KeepMinimum(m_nDragHit, m_rect);
}

bool CRectTracker::EndDrag(bool cancel)
{
    if (m_nDragHit == hitNothing) return false;
    m_nDragHit = hitNothing;
    if (cancel) m_rect = m_rectLast;
    // Compared with the rectangle at the press, so a cancelled drag returns false.
    const RECT& a = m_rect;
    const RECT& b = m_rectLast;
    return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
}

void CRectTracker::Paint(DuiLib::HDC hDC) const
{
    if (!hDC) return;
    QColor colour = FromColorRef(m_colorHandle);
    // Sorted, so that the border is also right for an inverted rectangle.
    int left = std::min(m_rect.left, m_rect.right), right = std::max(m_rect.left, m_rect.right);
    int top = std::min(m_rect.top, m_rect.bottom), bottom = std::max(m_rect.top, m_rect.bottom);
    if (m_nStyle & solidLine) {
        // One pixel outside the rectangle on every side.
        int width = right - left + 2, height = bottom - top + 2;
        hDC->fillRect(QRect(left - 1, top - 1, width, 1), colour);
        hDC->fillRect(QRect(left - 1, bottom, width, 1), colour);
        hDC->fillRect(QRect(left - 1, top - 1, 1, height), colour);
        hDC->fillRect(QRect(right, top - 1, 1, height), colour);
    }
    // Uses the same handles and squares as FindHit, so what is drawn is what can be hit.
    UINT shown = VisibleHandles();
    for (int i = 0; i < 8; ++i) {
        if (!(shown & (1u << i))) continue;
        RECT h = HandleRect(i);
        hDC->fillRect(QRect(h.left, h.top, h.right - h.left, h.bottom - h.top), colour);
    }
}
