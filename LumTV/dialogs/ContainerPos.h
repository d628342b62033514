// The overlay's rectangle on the position editor's canvas: dragged inside to move
// it, by an edge or a corner to resize it with its aspect kept. It floats in its
// parent (the canvas); its rectangle there is the only state of the editor.
#pragma once
#include "UIlib.h"

class CContainerPosUI : public DuiLib::CLabelUI {
public:
    // Hit codes: the sum of the edges a point is near; a corner is two edges.
    enum {
        HIT_LEFT = 1,
        HIT_TOP = 2,
        HIT_RIGHT = 4,
        HIT_BOTTOM = 8,
        HIT_MOVING = 15,   // a drag from the inside, in progress
        HIT_INSIDE = 16
    };
    // The smallest side a resize may leave is one pixel more than this.
    static const int kMinSide = 25;

    CContainerPosUI();
    ~CContainerPosUI() override = default;

    LPCTSTR GetClass() const override { return L"ContainerPosUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    void DoEvent(DuiLib::TEventUI& event) override;

    // The width : height ratio every resize keeps (control pixels).
    void SetAspect(int width, int height);
    // Puts the control at rc, relative to its parent, now and for later layouts.
    void PlaceInParent(const RECT& rc);
    int GetHitCode() const { return m_nHitCode; }
    bool IsDragging() const { return (m_nState & kDragging) != 0; }

    // The hit code of a point inside rc (window coordinates): within 5 pixels of an
    // edge counts as that edge.
    static int HitCodeAt(const RECT& rc, POINT pt);
    // The rectangle a drag by (dx, dy) from start makes for the hit code; false when
    // a resize would leave its leading side kMinSide or shorter, or when there is no
    // aspect to keep.
    static bool DraggedRect(const RECT& start, int hitCode, int dx, int dy, int aspectWidth, int aspectHeight,
                            RECT& result);

private:
    static const int kDragging = 0x40;

    void SetCursorByHitCode() const;

    RECT m_rcNew{0, 0, 0, 0};
    RECT m_rcDragStart{0, 0, 0, 0};
    POINT m_ptDragStart{0, 0};
    int m_nState = 0;
    int m_nAspectWidth = 0;
    int m_nAspectHeight = 0;
    int m_nHitCode = HIT_INSIDE;
};
