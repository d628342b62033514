#include "GifAnimUI.h"

namespace DuiLib {

CGifAnimUI::CGifAnimUI(int frameCount, UINT intervalMs) : m_nFrameCount(frameCount), m_uInterval(intervalMs) {}

CGifAnimUI::~CGifAnimUI()
{
    if (m_pManager) m_pManager->KillTimer(this, kTimerId);
}

void* CGifAnimUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"GifAnim") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

void CGifAnimUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    bool meets = rcPaint.left < m_rcItem.right && rcPaint.right > m_rcItem.left && rcPaint.top < m_rcItem.bottom &&
                 rcPaint.bottom > m_rcItem.top;
    if (!meets) return;
    if (m_strPattern.IsEmpty()) {
        m_strPattern = GetBkImage();
        if (m_uInterval == 0) m_uInterval = 100;
        if (m_pManager) m_pManager->SetTimer(this, kTimerId, m_uInterval);
    }
    CDuiString frame;
    frame.Format(m_strPattern, m_nFrame);
    DrawImage(hDC, frame);
}

void CGifAnimUI::DoEvent(TEventUI& event)
{
    if (event.Type != UIEVENT_TIMER) return CLabelUI::DoEvent(event);
    if (event.wParam != kTimerId || !IsVisible()) return;   // hidden: the frame stays, the timer runs on
    if (m_pManager) m_pManager->KillTimer(this, kTimerId);
    m_nFrame = m_nFrame + 1 >= m_nFrameCount ? 0 : m_nFrame + 1;
    Invalidate();
    if (m_uInterval == 0) m_uInterval = 100;
    if (m_pManager) m_pManager->SetTimer(this, kTimerId, m_uInterval);
}

} // namespace DuiLib
