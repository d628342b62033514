/*
 * Paints a value within a range as a filled bar, and lets the slider change that value with the
 * mouse. The slider reuses the progress bar's range, value and fill, and draws its thumb on top.
 * Mouse points go through ValueAt, which reverses the geometry of GetThumbRect, and then through
 * SetValue, which clamps. Only the slider's event handler sends the notification, after the value
 * has been stored.
 */
#include "UISlider.h"
#include "UIManager.h"
#include "UIRender.h"

#include <algorithm>

namespace DuiLib {

CProgressUI::CProgressUI()
{
    m_uTextStyle = DT_SINGLELINE | DT_CENTER | DT_VCENTER;
}

void* CProgressUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Progress") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool bHorizontal)
{
    m_bHorizontal = bHorizontal;
    Invalidate();
}

void CProgressUI::SetMinValue(int nMin)
{
    m_nMin = nMin;
    Invalidate();
}

void CProgressUI::SetMaxValue(int nMax)
{
    m_nMax = nMax;
    Invalidate();
}

void CProgressUI::SetValue(int nValue)
{
    // std::clamp needs its low bound no higher than its high one, so the bounds are sorted in case
    // the minimum is above the maximum. The range must be set before the value: with the default 0
    // to 100, a value of 150 set before a maximum of 200 is stored as 100.
    m_nValue = std::clamp(nValue, std::min(m_nMin, m_nMax), std::max(m_nMin, m_nMax));
    Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"foreimage") SetForeImage(pstrValue);
    else if (name == L"forecolor") m_dwForeColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"hor") SetHorizontal(ParseBool(pstrValue));
    else if (name == L"min") SetMinValue((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"max") SetMaxValue((int)wcstol(pstrValue, nullptr, 10));
    else if (name == L"value") SetValue((int)wcstol(pstrValue, nullptr, 10));
    else CLabelUI::SetAttribute(pstrName, pstrValue);
}

void CProgressUI::PaintStatusImage(HDC hDC)
{
    // An empty or reversed range has no share to fill, and an empty one would divide by zero
    // below.
    if (m_nMax <= m_nMin) return;
    int span = m_nMax - m_nMin;
    RECT rc = m_rcItem;
    // The horizontal bar fills from the left, the vertical one from the bottom: width 200, range 0
    // to 100 and value 25 fill 50 pixels.
    if (m_bHorizontal) rc.right = rc.left + (GetWidth() * (m_nValue - m_nMin)) / span;
    else rc.top = rc.bottom - (GetHeight() * (m_nValue - m_nMin)) / span;
    if (m_dwForeColor) CRenderEngine::DrawColor(hDC, rc, m_dwForeColor);
    if (!m_sForeImage.IsEmpty()) {
        CDuiString modify;
        // The dest rectangle is relative to the control, so the control's own origin is taken off.
        modify.Format(L"dest='%ld,%ld,%ld,%ld'", rc.left - m_rcItem.left, rc.top - m_rcItem.top,
                      rc.right - m_rcItem.left, rc.bottom - m_rcItem.top);
        DrawImage(hDC, m_sForeImage, modify);
    }
}

CSliderUI::CSliderUI()
{
    // The progress bar's default of 0 skips the colour fill; a slider shows its filled part
    // without any skin attribute.
    m_dwForeColor = 0xFF3C8CE6;
}

void* CSliderUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Slider") == 0) return this;
    return CProgressUI::GetInterface(pstrName);
}

RECT CSliderUI::GetThumbRect() const
{
    // At least 1, so that an empty range does not divide by zero; the thumb is still drawn then.
    int span = std::max(1, m_nMax - m_nMin);
    if (m_bHorizontal) {
        // The thumb travels the width less its own size, so it stays inside at both ends: width
        // 110, thumb 10 and value 50 of 0 to 100 put it 50 pixels from the left.
        int left = m_rcItem.left + (GetWidth() - m_szThumb.cx) * (m_nValue - m_nMin) / span;
        int top = (m_rcItem.top + m_rcItem.bottom - m_szThumb.cy) / 2;
        return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
    }
    // The vertical slider has its minimum at the bottom, so a larger value moves the thumb up.
    int top = m_rcItem.bottom - m_szThumb.cy - (GetHeight() - m_szThumb.cy) * (m_nValue - m_nMin) / span;
    int left = (m_rcItem.left + m_rcItem.right - m_szThumb.cx) / 2;
    return RECT{left, top, left + m_szThumb.cx, top + m_szThumb.cy};
}

// Finds the value that centres the thumb on the point: with width 110, thumb 10 and range 0 to
// 100, x = 55 gives 100 * (55 - 5) / 100 = 50. Points beyond the ends give values outside the
// range, which SetValue clamps.
int CSliderUI::ValueAt(POINT pt) const
{
    int span = m_nMax - m_nMin;
    if (m_bHorizontal) {
        int room = std::max<int>(1, GetWidth() - m_szThumb.cx);
        return m_nMin + span * (pt.x - m_rcItem.left - m_szThumb.cx / 2) / room;
    }
    int room = std::max<int>(1, GetHeight() - m_szThumb.cy);
    return m_nMin + span * (m_rcItem.bottom - pt.y - m_szThumb.cy / 2) / room;
}

void CSliderUI::DoEvent(TEventUI& event)
{
    // With the mouse disabled, mouse events go to the parent, so the control behind can react to
    // them.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CProgressUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        if (IsEnabled()) {
            m_bCaptured = true;
            SetValue(ValueAt(event.ptMouse));
        }
        return;
    case UIEVENT_MOUSEMOVE:
        if (m_bCaptured) SetValue(ValueAt(event.ptMouse));
        return;
    case UIEVENT_BUTTONUP:
        if (m_bCaptured) {
            m_bCaptured = false;
            // The final value is stored before the notification, so a handler that calls GetValue
            // reads it.
            SetValue(ValueAt(event.ptMouse));
            if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
        }
        return;
    case UIEVENT_SCROLLWHEEL:
        if (!IsEnabled()) return;
        if (LOWORD(event.wParam) == SB_LINEUP) SetValue(m_nValue + m_nStep);
        else if (LOWORD(event.wParam) == SB_LINEDOWN) SetValue(m_nValue - m_nStep);
        else return;
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_VALUECHANGED);
        return;
    default:
        CProgressUI::DoEvent(event);
    }
}

void CSliderUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"thumbimage") SetThumbImage(pstrValue);
    else if (name == L"thumbhotimage") m_sThumbHotImage = pstrValue;
    else if (name == L"thumbpushedimage") m_sThumbPushedImage = pstrValue;
    else if (name == L"thumbsize") SetThumbSize(ParseSize(pstrValue));
    else if (name == L"thumbcolor") m_dwThumbColor = CRenderEngine::ParseColor(pstrValue);
    else if (name == L"step") SetChangeStep((int)wcstol(pstrValue, nullptr, 10));
    else CProgressUI::SetAttribute(pstrName, pstrValue);
}

void CSliderUI::PaintStatusImage(HDC hDC)
{
    // The fill goes first so that the thumb lies over it.
    CProgressUI::PaintStatusImage(hDC);
    RECT thumb = GetThumbRect();
    CDuiString modify;
    modify.Format(L"dest='%ld,%ld,%ld,%ld'", thumb.left - m_rcItem.left, thumb.top - m_rcItem.top,
                  thumb.right - m_rcItem.left, thumb.bottom - m_rcItem.top);
    const CDuiString& image = (m_bCaptured && !m_sThumbPushedImage.IsEmpty()) ? m_sThumbPushedImage : m_sThumbImage;
    // The plain colour stands in when there is no image or the image could not be drawn.
    if (image.IsEmpty() || !DrawImage(hDC, image, modify)) CRenderEngine::DrawColor(hDC, thumb, m_dwThumbColor);
}

} // namespace DuiLib
