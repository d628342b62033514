// The rectangle being chosen on the region-capture overlay: its border and eight
// handles, which handle a point hits, and dragging a handle with a minimum size.
// Coordinates are the overlay's; a rectangle may be inverted (right < left) while
// edges may cross.
#pragma once
#include "UIlib.h"

class CRectTracker {
public:
    // Hit codes.
    enum {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8
    };
    // Style bits: a solid border line, handles around the outside, handles centred
    // on the border.
    enum { solidLine = 0x01, resizeOutside = 0x10, handlesOnBorder = 0x40 };

    CRectTracker();
    virtual ~CRectTracker() = default;

    // The border one pixel outside the rectangle and the visible handles.
    void Paint(DuiLib::HDC hDC) const;
    // Bit i set: handle i is shown. Corners always; the top and bottom ones only when
    // the width leaves room for them, the left and right ones likewise the height.
    virtual UINT VisibleHandles() const;
    // The square of handle i, centred on its corner or side of the rectangle as it
    // is (an inverted rectangle keeps each square at its edge's place).
    RECT HandleRect(int handle) const;
    int FindHit(int x, int y) const;
    // Keeps the size at least the minimum after the edges of hit moved (see .cpp).
    virtual void KeepMinimum(int hit, RECT& rect) const;
    virtual int BoxSize(const RECT* rect) const;

    // A drag of what (x, y) hits: -1 when nothing is hit, else the hit, and the
    // rectangle follows DragTo until EndDrag (cancel restores it).
    int BeginDrag(int x, int y, bool allowInvert);
    void DragTo(int x, int y);
    // True when the rectangle changed.
    bool EndDrag(bool cancel);
    bool IsDragging() const { return m_nDragHit != hitNothing; }

    UINT m_nStyle = solidLine | resizeOutside | handlesOnBorder;
    RECT m_rect{-1, -2, -3, -4};
    SIZE m_sizeMin{8, 8};
    int m_nHandleSize = 4;
    DWORD m_colorHandle = 0xFFAE00;   // COLORREF: red 0, green 174, blue 255
    bool m_bAllowInvert = false;

private:
    // The edges a hit moves: left, top, right, bottom.
    static void EdgesOf(int hit, bool edges[4]);

    RECT m_rectLast{};           // before the drag, for a cancel
    int m_nDragHit = hitNothing;
    int m_offset[4] = {};        // pointer minus each edge at the press
};
