// A label that plays numbered skin pictures: its background image holds a "%d"
// that becomes the frame number. The animation starts with the first paint and
// stands still while the control is hidden.
#pragma once
#include "UIlib.h"

namespace DuiLib {

class CGifAnimUI : public CLabelUI {
public:
    CGifAnimUI(int frameCount, UINT intervalMs);   // an interval of 0 runs at 100 ms
    ~CGifAnimUI() override;
    LPCTSTR GetClass() const override { return L"GifAnimUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    int GetFrame() const { return m_nFrame; }

private:
    static const UINT kTimerId = 100;
    int m_nFrameCount;
    int m_nFrame = 0;
    UINT m_uInterval;
    CDuiString m_strPattern;
};

} // namespace DuiLib
