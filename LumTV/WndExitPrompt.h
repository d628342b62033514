// The exit prompt: OK (1) ends the program, Cancel or the close button (2) goes
// on. Its option "发送网站停播请求" says whether the site is told the broadcast
// stopped; it starts ticked.
#pragma once
#include "WndBase.h"

class CWndExitPrompt : public CWndBase {
public:
    CWndExitPrompt(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* mainWnd, bool official);
    // The option's state when the prompt ended.
    bool IsStopLiveChecked() const { return m_bStopLive; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::COptionUI* m_pStopLive = nullptr;
    bool m_bStopLive = true;
    bool m_bOfficial;
};
