// The exit prompt of the main window's close: OK (1) ends the program, Cancel or
// the close button (2) goes on. Its tick box "发送网站停播请求" (shown to official
// accounts only) starts ticked and says whether the site is told the broadcast
// stopped. The opener reads the choice after the modal loop and deletes the prompt.
#pragma once
#include "WndBase.h"

class CWndExitPrompt : public CWndBase {
public:
    CWndExitPrompt(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* mainWnd, bool showStopOption);
    // The tick box's state at OK; false after any other ending.
    bool IsStopLiveChecked() const { return m_bStopLive; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    DuiLib::COptionUI* m_pStopLive = nullptr;
    bool m_bShowStopOption;
    bool m_bStopLive = false;
};
