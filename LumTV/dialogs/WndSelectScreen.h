// The monitor capture dialog, opened when there are two monitors or more: each
// monitor chosen replaces the capture by one of that monitor at once; OK keeps the
// last one, Cancel removes it again.
#pragma once
#include "WndBase.h"

class CLumTVWnd;
class IObsCore;

class CWndSelectScreen : public CWndBase {
public:
    // An empty name adds a capture (the opener always passes one).
    CWndSelectScreen(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                     const DuiLib::CDuiString& sourceName);

    // Captures the chosen monitor unless it is the one captured already. False when
    // nothing is chosen (told when showMessage) or the engine made no capture.
    bool ApplyMonitor(bool showMessage);
    // The capture the dialog works on: the one given, or the one it made.
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectScreen"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;

private:
    void OnCancel() override;

    CLumTVWnd* m_pMain;
    DuiLib::CComboUI* m_pCombo = nullptr;
    int m_nAppliedMonitor = -1;
    DuiLib::CDuiString m_strSourceName;
    bool m_bEditMode;
    IObsCore* m_pObsCore = nullptr;
};
