// The settings window's "其他" page: IP optimisation, frozen-picture detection
// (its Aero option, a Windows desktop effect, is hidden and never sent), the player
// of network streams, the broadcast delay and, after an offline
// login, the push address and stream name, which the room number can fetch from the
// site. The fetched address reaches the main window and the engine only with OK.
#pragma once
#include "WndSubBase.h"

#include <string>

class CWndSetting;

class CWndSubSettingOther : public CWndSubBase {
public:
    CWndSubSettingOther(CLumTVWnd* mainWnd, CWndSetting* settingWnd);

    void InitPage() override;
    bool OnPageClick(DuiLib::CControlUI* sender) override;
    bool SavePage() override;
    void OnPageKillFocus(DuiLib::TNotifyUI& msg) override;

    // Fetches the room's push address and stream name into the two edits (the
    // site's "record_" pair when live is set, its plain pair otherwise); the text
    // for the host, empty when there is nothing to tell.
    std::wstring SetRoomUrl(bool live);

    // The edit's leading number (0 for none), kept within the bounds; -9999 is no bound.
    static DuiLib::CDuiString IntToText(int value);

private:
    void LookUpOfflineControls();
    UINT Tell(const wchar_t* text, UINT type);

    CWndSetting* m_pWndSetting;
    DuiLib::COptionUI* m_pOptBestIp = nullptr;
    DuiLib::COptionUI* m_pOptFreezing = nullptr;
    DuiLib::COptionUI* m_pOptVlc = nullptr;
    DuiLib::COptionUI* m_pOptFfplay = nullptr;
    DuiLib::CEditUI* m_pEditDelay = nullptr;
    DuiLib::CEditUI* m_pEditStreamUrl = nullptr;
    DuiLib::CEditUI* m_pEditStreamName = nullptr;
    DuiLib::CEditUI* m_pEditRoom = nullptr;
    DuiLib::COptionUI* m_pOptLive = nullptr;
    int m_nDelay = 0;   // at open
};
