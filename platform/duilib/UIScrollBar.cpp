/*
 * Keeps a vertical bar's range and position, derives the thumb from them, and turns mouse input
 * into scrolling. Presses and drags do not touch the bar's own position: they read the owner's
 * scroll position, change its cy and hand it back through the owner's SetScrollPos. The bar's
 * position changes only in SetScrollRange and SetScrollPos, which keep it between 0 and the range.
 */
#include "UIScrollBar.h"
#include "UIContainer.h"
#include "UIRender.h"

#include <algorithm>

namespace DuiLib {

CScrollBarUI::CScrollBarUI()
{
    m_cxyFixed.cx = 8;
}

void* CScrollBarUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"ScrollBar") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

void CScrollBarUI::SetScrollRange(int nRange)
{
    m_nRange = std::max(0, nRange);
    // A shorter range pulls the position back: 80 becomes 50 when the range drops to 50.
    m_nScrollPos = std::clamp(m_nScrollPos, 0, m_nRange);
    Invalidate();
}

void CScrollBarUI::SetScrollPos(int nPos)
{
    m_nScrollPos = std::clamp(nPos, 0, m_nRange);
    Invalidate();
}

RECT CScrollBarUI::ThumbRect() const
{
    int height = GetHeight();
    int total = height + m_nRange;
    // The thumb takes the visible share of the content: height 100 and range 300 give 100 * 100 /
    // 400 = 25. The minimum of 16 is capped by the next line, so a very short bar is filled by its
    // thumb.
    int thumb = total > 0 ? std::max(16, height * height / total) : height;
    thumb = std::min(thumb, height);
    int top = m_nRange > 0 ? (height - thumb) * m_nScrollPos / m_nRange : 0;
    return RECT{m_rcItem.left, m_rcItem.top + top, m_rcItem.right, m_rcItem.top + top + thumb};
}

void CScrollBarUI::DoEvent(TEventUI& event)
{
    if (!m_pOwner) return CControlUI::DoEvent(event);
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN: {
        RECT thumb = ThumbRect();
        if (event.ptMouse.y >= thumb.top && event.ptMouse.y < thumb.bottom) {
            m_nDragStartY = event.ptMouse.y;
            m_nDragStartPos = m_nScrollPos;
        } else {
            SIZE pos = m_pOwner->GetScrollPos();
            // A press beside the thumb scrolls by one bar height towards the pointer.
            pos.cy += (event.ptMouse.y < thumb.top ? -1 : 1) * GetHeight();
            m_pOwner->SetScrollPos(pos);
        }
        return;
    }
    case UIEVENT_MOUSEMOVE:
        if (m_nDragStartY >= 0) {
            RECT thumb = ThumbRect();
            int free = GetHeight() - (thumb.bottom - thumb.top);
            if (free > 0) {
                SIZE pos = m_pOwner->GetScrollPos();
                // Measured from the press, not from the last move, so rounding does not add up:
                // with 75 free pixels and range 300, a 10 pixel drag scrolls 40.
                pos.cy = m_nDragStartPos + (event.ptMouse.y - m_nDragStartY) * m_nRange / free;
                m_pOwner->SetScrollPos(pos);
            }
        }
        return;
    case UIEVENT_BUTTONUP:
        m_nDragStartY = -1;
        return;
    case UIEVENT_SCROLLWHEEL:
        m_pOwner->DoEvent(event);
        return;
    default:
        CControlUI::DoEvent(event);
    }
}

void CScrollBarUI::DoPaint(HDC hDC, const RECT&)
{
    CRenderEngine::DrawColor(hDC, m_rcItem, m_dwTrackColor);
    CRenderEngine::DrawColor(hDC, ThumbRect(), m_dwThumbColor);
}

void CScrollBarUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    if (wcscmp(pstrName, L"linesize") == 0) m_nLineSize = (int)wcstol(pstrValue, nullptr, 10);
    else if (wcscmp(pstrName, L"bkcolor") == 0) m_dwTrackColor = CRenderEngine::ParseColor(pstrValue);
    else if (wcscmp(pstrName, L"thumbcolor") == 0) m_dwThumbColor = CRenderEngine::ParseColor(pstrValue);
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

} // namespace DuiLib
