// The settings window's video page: output resolution, frame rate, bitrate,
// encoder, picture quality, rate control, record folder and record file type, read
// from the engine when the page is first shown and stored by the window's OK.
// Resolution, frame rate, bitrate, encoder and the record settings count as changes
// (the engine must restart to use them); quality and rate control are written every
// time and do not.
#pragma once
#include "WndSubBase.h"

#include <vector>

class CWndSetting;

class CWndSubSettingVideo : public CWndSubBase {
public:
    CWndSubSettingVideo(CLumTVWnd* mainWnd, CWndSetting* settingWnd);

    void InitPage() override;
    bool OnPageClick(DuiLib::CControlUI* sender) override;
    bool SavePage() override;

    // The upload speed test's advice (table rows and kbps); -1 anywhere ignores it.
    // It reaches the engine only with the window's OK.
    void SetRecommended(int resolutionRow, int frameRateRow, int bitrate);

    void OpenRecordFolder();
    void BrowseRecordFolder();
    // Asks first while live (Yes stops the broadcast), then runs the upload speed
    // test modally: at once, or once the stop reached the engine.
    void StartSpeedTest();
    void OpenSpeedWindow();

private:
    void LookUpControls();
    void ShowResolution();
    void ShowFrameRate();
    void ShowBitrate();
    void ShowEncoder();
    void ShowQuality();
    void ShowRateControl();
    void ShowRecordSettings();

    int ReadBitrate() const;
    int SelectedFormat() const;
    // The table row of the encoder chosen, -1 when none is.
    int SelectedEncoderRow() const;
    void SaveRecordSettings(bool& changed);

    CWndSetting* m_pWndSetting;

    DuiLib::CComboUI* m_pComboResolution = nullptr;
    DuiLib::CComboUI* m_pComboFrameRate = nullptr;
    DuiLib::CComboUI* m_pComboBitrate = nullptr;
    DuiLib::CComboUI* m_pComboEncoder = nullptr;
    DuiLib::CComboUI* m_pComboQuality = nullptr;
    DuiLib::COptionUI* m_pOptDynamicRate = nullptr;
    DuiLib::COptionUI* m_pOptStaticRate = nullptr;
    DuiLib::CEditUI* m_pEditRecordPath = nullptr;
    DuiLib::COptionUI* m_pOptFlv = nullptr;
    DuiLib::COptionUI* m_pOptMp4 = nullptr;

    // The values at open, against which OK finds the changes.
    int m_nResolutionRow = 0;
    int m_nFrameRateRow = 0;
    int m_nBitrate = 0;
    int m_nEncoderRow = 0;
    DuiLib::CDuiString m_strRecordFolder;
    int m_nRecordFormat = 0;
    std::vector<int> m_encoderRows;   // the encoder combo's entries as table rows
};
