// The settings window's "弹幕" page (its tab is hidden in the skin): the barrage
// display's controls. It stores nothing; once filled, OK restarts the engine.
#pragma once
#include "WndSubBase.h"

class CWndSubSettingFont : public CWndSubBase {
public:
    explicit CWndSubSettingFont(CLumTVWnd* mainWnd);

    void InitPage() override;
    // True for the name of one of the preset colours; nothing changes.
    bool OnPageMenuCommand(const DuiLib::CDuiString& item, int reserved) override;
    bool SavePage() override;

private:
    DuiLib::COptionUI* m_pOptWrapOn = nullptr;
    DuiLib::COptionUI* m_pOptWrapOff = nullptr;
    DuiLib::COptionUI* m_pOptSize10 = nullptr;
    DuiLib::COptionUI* m_pOptSize12 = nullptr;
    DuiLib::COptionUI* m_pOptSize14 = nullptr;
    DuiLib::COptionUI* m_pOptLeft = nullptr;
    DuiLib::COptionUI* m_pOptRight = nullptr;
    DuiLib::CComboUI* m_pComboColour = nullptr;
    DuiLib::CComboUI* m_pComboTransparency = nullptr;
};
