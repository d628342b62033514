// The settings window's "播放" page (its tab is hidden in the skin): hardware or
// software decoding. It stores nothing; once filled, OK restarts the engine, as
// after the barrage page.
#pragma once
#include "WndSubBase.h"

class CWndSubSettingPlay : public CWndSubBase {
public:
    explicit CWndSubSettingPlay(CLumTVWnd* mainWnd);

    void InitPage() override;
    bool SavePage() override;

private:
    DuiLib::COptionUI* m_pOptHardware = nullptr;
    DuiLib::COptionUI* m_pOptSoftware = nullptr;
};
