// The vertical scroll bar of a container: a track and a thumb that can be dragged.
#pragma once
#include "UIControl.h"

namespace DuiLib {

// Declares a scroll bar that holds a clamped range and position and sends the user's scrolling to
// the container given to SetOwner.
class CContainerUI;

class CScrollBarUI : public CControlUI {
public:
    CScrollBarUI();
    LPCTSTR GetClass() const override { return L"ScrollBarUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    // Until an owner is set, DoEvent hands events to CControlUI and the mouse scrolls nothing.
    void SetOwner(CContainerUI* pOwner) { m_pOwner = pOwner; }
    int GetScrollRange() const { return m_nRange; }
    void SetScrollRange(int nRange);
    int GetScrollPos() const { return m_nScrollPos; }
    void SetScrollPos(int nPos);
    int GetLineSize() const { return m_nLineSize; }
    void SetLineSize(int nSize) { m_nLineSize = nSize; }
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

private:
    RECT ThumbRect() const;

    CContainerUI* m_pOwner = nullptr;
    // The setters keep 0 <= m_nScrollPos <= m_nRange, which ThumbRect relies on to stay inside the
    // bar.
    int m_nRange = 0, m_nScrollPos = 0, m_nLineSize = 8;
    // A start of -1 means no drag; the press stores its y and the position at that moment.
    int m_nDragStartY = -1, m_nDragStartPos = 0;
    DWORD m_dwTrackColor = 0xFFE8E8E8, m_dwThumbColor = 0xFFB0B0B0;
};

} // namespace DuiLib
