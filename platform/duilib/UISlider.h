// The progress bar and the slider ("valuechanged" when the user lets go or turns
// the wheel; SetValue from code sends nothing).
#pragma once
#include "UILabel.h"

namespace DuiLib {

// Declares a progress bar with an integer range and a value, and a slider built on it that adds a
// thumb, a step and mouse capture. Both paint through PaintStatusImage, and the slider's version
// calls the progress bar's first. The range and value are protected so that the slider can map
// between them and pixels.
class CProgressUI : public CLabelUI {
public:
    CProgressUI();
    LPCTSTR GetClass() const override { return L"ProgressUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    bool IsHorizontal() const { return m_bHorizontal; }
    void SetHorizontal(bool bHorizontal = true);
    int GetMinValue() const { return m_nMin; }
    void SetMinValue(int nMin);
    int GetMaxValue() const { return m_nMax; }
    void SetMaxValue(int nMax);
    int GetValue() const { return m_nValue; }
    void SetValue(int nValue);
    void SetForeImage(LPCTSTR pStrImage) { m_sForeImage = pStrImage; Invalidate(); }
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    bool m_bHorizontal = true;
    // SetValue clamps m_nValue to the range in force at that moment; the range setters leave it as
    // it is.
    int m_nMin = 0, m_nMax = 100, m_nValue = 0;
    CDuiString m_sForeImage;
    // 0 means no colour fill; a foreground image is drawn either way.
    DWORD m_dwForeColor = 0;
};

class CSliderUI : public CProgressUI {
public:
    CSliderUI();
    LPCTSTR GetClass() const override { return L"SliderUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override { return IsEnabled() ? UIFLAG_SETCURSOR : 0; }
    int GetChangeStep() const { return m_nStep; }
    // The amount one wheel line adds or takes away; SetValue still clamps the result.
    void SetChangeStep(int step) { m_nStep = step; }
    void SetThumbSize(SIZE szXY) { m_szThumb = szXY; }
    RECT GetThumbRect() const;
    void SetThumbImage(LPCTSTR pStrImage) { m_sThumbImage = pStrImage; Invalidate(); }
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC hDC) override;

private:
    int ValueAt(POINT pt) const;

    // Used both to draw the thumb and to turn points into values, so the two agree.
    SIZE m_szThumb{10, 10};
    int m_nStep = 1;
    // True from a press on an enabled slider until the button goes up; moves change the value only
    // in between.
    bool m_bCaptured = false;
    CDuiString m_sThumbImage, m_sThumbHotImage, m_sThumbPushedImage;
    DWORD m_dwThumbColor = 0xFF606060;
};

} // namespace DuiLib
