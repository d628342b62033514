/*
 * Holds the look of a piece of text and hands it to the render engine when painting. Setters such
 * as SetFont store a value and ask for a repaint, and SetAttribute maps layout names onto them.
 * Alignment, wrapping and ellipsis share the DT_ flags in m_uTextStyle, so changing one of them
 * has to leave the other bits alone. With automatic width, EstimateSize measures the text and
 * SetText asks the parent for a new layout.
 */
#include "UILabel.h"
#include "UIManager.h"
#include "UIRender.h"

namespace DuiLib {

void* CLabelUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Label") == 0) return this;
    return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle)
{
    m_uTextStyle = uStyle;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD dwTextColor)
{
    m_dwTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor)
{
    m_dwDisabledTextColor = dwTextColor;
    Invalidate();
}

void CLabelUI::SetFont(int index)
{
    m_iFont = index;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc)
{
    m_rcTextPadding = rc;
    Invalidate();
}

void CLabelUI::SetMultiLine(bool bMultiLine)
{
    // The two flags exclude each other here, so one is cleared as the other is set.
    if (bMultiLine) m_uTextStyle = (m_uTextStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
    else m_uTextStyle = (m_uTextStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
    Invalidate();
}

void CLabelUI::SetText(LPCTSTR pstrText)
{
    CControlUI::SetText(pstrText);
    // A repaint is not enough: new text changes the width EstimateSize gives, so the parent has to
    // lay out again.
    if (m_bAutoCalcWidth) NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable)
{
    // A fixed width wins over the measured one; 0 means none was given. Text 50 wide with padding
    // of 4 on each side gives 58. The height is not measured.
    if (m_bAutoCalcWidth && m_cxyFixed.cx == 0) {
        SIZE text = CRenderEngine::GetTextSize(m_pManager, m_sText, m_iFont);
        return SIZE{text.cx + m_rcTextPadding.left + m_rcTextPadding.right, m_cxyFixed.cy};
    }
    return CControlUI::EstimateSize(szAvailable);
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName, value = pstrValue;
    if (name == L"align") {
        // DT_LEFT and DT_TOP are 0, so clearing the other bits is what selects them. Words are
        // searched for inside the value: "right bottom" sets DT_RIGHT and DT_BOTTOM and clears
        // DT_VCENTER. With neither top nor bottom, the vertical bits stay as they were.
        m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (value.find(L"center") != std::wstring::npos) m_uTextStyle |= DT_CENTER;
        else if (value.find(L"right") != std::wstring::npos) m_uTextStyle |= DT_RIGHT;
        if (value.find(L"top") != std::wstring::npos) m_uTextStyle = (m_uTextStyle & ~(DT_VCENTER | DT_BOTTOM)) | DT_TOP;
        if (value.find(L"bottom") != std::wstring::npos) m_uTextStyle = (m_uTextStyle & ~DT_VCENTER) | DT_BOTTOM;
    } else if (name == L"valign") {
        // The whole value is compared here, unlike for align. "top" leaves both bits clear, which
        // is top alignment.
        m_uTextStyle &= ~(DT_VCENTER | DT_BOTTOM);
        if (value == L"center" || value == L"vcenter") m_uTextStyle |= DT_VCENTER;
        else if (value == L"bottom") m_uTextStyle |= DT_BOTTOM;
    } else if (name == L"endellipsis") {
        m_uTextStyle = ParseBool(pstrValue) ? (m_uTextStyle | DT_END_ELLIPSIS) : (m_uTextStyle & ~DT_END_ELLIPSIS);
    } else if (name == L"wordbreak" || name == L"multiline") {
        SetMultiLine(ParseBool(pstrValue));
    } else if (name == L"font") {
        SetFont((int)wcstol(pstrValue, nullptr, 10));
    } else if (name == L"textcolor") {
        SetTextColor(CRenderEngine::ParseColor(pstrValue));
    } else if (name == L"disabledtextcolor") {
        SetDisabledTextColor(CRenderEngine::ParseColor(pstrValue));
    } else if (name == L"textpadding") {
        SetTextPadding(ParseRect(pstrValue));
    } else if (name == L"autocalcwidth") {
        SetAutoCalcWidth(ParseBool(pstrValue));
    } else if (name == L"showhtml") {
        // Rich formatting of label text is not offered; the text shows as it is.
    } else {
        CControlUI::SetAttribute(pstrName, pstrValue);
    }
}

void CLabelUI::PaintText(HDC hDC)
{
    if (m_sText.IsEmpty()) return;
    // 0 means no colour was set: the text is then opaque black, and a disabled label without a
    // disabled colour keeps its normal one.
    DWORD color = m_dwTextColor ? m_dwTextColor : 0xFF000000;
    if (!IsEnabled() && m_dwDisabledTextColor) color = m_dwDisabledTextColor;
    RECT rc = m_rcItem;
    rc.left += m_rcTextPadding.left;
    rc.right -= m_rcTextPadding.right;
    rc.top += m_rcTextPadding.top;
    rc.bottom -= m_rcTextPadding.bottom;
    CRenderEngine::DrawText(hDC, m_pManager, rc, m_sText, color, m_iFont, m_uTextStyle);
}

CTextUI::CTextUI()
{
    // Replaces the label's starting flags as a whole, so the text wraps and also begins at the top
    // instead of being centred vertically.
    m_uTextStyle = DT_WORDBREAK;
}

void* CTextUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Text") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

} // namespace DuiLib
