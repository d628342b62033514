// The settings window's device page: the engine's microphone and speaker (system
// sound), chosen from the devices the engine finds. A device other than the one in
// use at open needs the engine restarted.
#pragma once
#include "WndSubBase.h"

class CWndSubSettingDevice : public CWndSubBase {
public:
    explicit CWndSubSettingDevice(CLumTVWnd* mainWnd);

    void InitPage() override;
    bool SavePage() override;

private:
    // kind 0 microphone, 1 speaker: the engine's devices into the combo, the one in
    // use selected (the last of that name; row 0 when none has it).
    void FillDevices(DuiLib::CComboUI* combo, int kind, DuiLib::CDuiString& current);
    bool SaveDevice(DuiLib::CComboUI* combo, int kind, const DuiLib::CDuiString& current);

    DuiLib::CComboUI* m_pComboMicrophone = nullptr;
    DuiLib::CComboUI* m_pComboSpeaker = nullptr;
    DuiLib::CDuiString m_strMicrophone;   // in use at open
    DuiLib::CDuiString m_strSpeaker;
};
