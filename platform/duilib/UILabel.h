// Text controls: the label (one line by default) and the text (wrapping).
#pragma once
#include "UIControl.h"

namespace DuiLib {

// Paints its text inside m_rcItem less the padding. The edit builds on it for the text settings
// but leaves PaintText empty.
class CLabelUI : public CControlUI {
public:
    LPCTSTR GetClass() const override { return L"LabelUI"; }
    void* GetInterface(LPCTSTR pstrName) override;

    void SetTextStyle(UINT uStyle);
    UINT GetTextStyle() const { return m_uTextStyle; }
    void SetTextColor(DWORD dwTextColor);
    DWORD GetTextColor() const { return m_dwTextColor; }
    void SetDisabledTextColor(DWORD dwTextColor);
    void SetFont(int index);
    int GetFont() const { return m_iFont; }
    RECT GetTextPadding() const { return m_rcTextPadding; }
    void SetTextPadding(RECT rc);
    // Read from the style flags, so SetTextStyle can change the answer as well as SetMultiLine.
    bool IsMultiLine() const { return (m_uTextStyle & DT_SINGLELINE) == 0; }
    void SetMultiLine(bool bMultiLine = true);
    // Only stored; EstimateSize reads it the next time it is asked.
    void SetAutoCalcWidth(bool bAuto) { m_bAutoCalcWidth = bAuto; }

    SIZE EstimateSize(SIZE szAvailable) override;
    void SetText(LPCTSTR pstrText) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override;

protected:
    // ARGB values where 0 stands for not set; PaintText then picks the fallback.
    DWORD m_dwTextColor = 0, m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT m_rcTextPadding{0, 0, 0, 0};
    // Has an effect only while the fixed width is 0.
    bool m_bAutoCalcWidth = false;
};

// Differs from the label only in its names and its starting style.
class CTextUI : public CLabelUI {
public:
    CTextUI();
    LPCTSTR GetClass() const override { return L"TextUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
};

} // namespace DuiLib
