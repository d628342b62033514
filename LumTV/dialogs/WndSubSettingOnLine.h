// The settings window's "直播" page (its tab is hidden in the skin): show the mouse
// pointer in captures. Its Aero option is a Windows desktop effect, hidden and never
// sent here. Once filled, OK always restarts the engine with these values.
#pragma once
#include "WndSubBase.h"

class CWndSubSettingOnLine : public CWndSubBase {
public:
    explicit CWndSubSettingOnLine(CLumTVWnd* mainWnd);

    void InitPage() override;
    bool SavePage() override;

private:
    DuiLib::COptionUI* m_pOptShowMouse = nullptr;
    DuiLib::COptionUI* m_pOptSelfAdaption = nullptr;   // looked up only
    DuiLib::COptionUI* m_pOptAutoBitrate = nullptr;    // looked up only
};
