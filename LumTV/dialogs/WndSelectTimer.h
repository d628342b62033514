// The timer dialog: adds a clock to the current scene that counts up or down from a
// set time, or edits one: its time, its font, size, colour and opacity, bold, italic
// and underline, hours shown or not, a background picture and an outline. The host
// starts and pauses it and sets its time (from three fields or the computer's clock)
// while the dialog is open. The first time button or OK makes the source; from then
// on every change goes to the engine at once. Cancel writes back the values read at
// open (edit) or removes the source the dialog made (add).
#pragma once
#include "WndBase.h"

#include "ObsRecords.h"

#include <cstdint>
#include <string>

class CLumTVWnd;
class IObsCore;

class CWndSelectTimer : public CWndBase {
public:
    // Empty name: a new timer is added.
    CWndSelectTimer(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                    DuiLib::CDuiString sourceName);
    ~CWndSelectTimer() override;

    // Makes the source from the controls and registers it unless it exists; true
    // when it exists or was made and registered.
    bool ApplyTimer(bool sourceExists);
    // The record the controls describe (time 0); its strings point at face and path,
    // buffers of kObsTextChars.
    void ReadControls(stTimerInfo* record, wchar_t* face, wchar_t* path);
    void OnCancel() override;
    // The edit's number (0 for an empty text or one without leading digits), kept
    // within low..high; -9999 leaves that side open.
    // A name without an extension, or with that of a picture the engine reads.
    static bool HasPictureExtension(const std::wstring& path);

    DuiLib::CDuiString GetWorkingSourceName() const { return m_strWorkingName; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    // The controls show what was read at open.
    bool IsPrepared() const { return m_bInited; }

protected:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;
    void OnKillFocusNotify(DuiLib::TNotifyUI& msg) override;
    void OnTextChange(DuiLib::TNotifyUI& msg) override;

private:
    bool HasSource() const { return !m_strWorkingName.IsEmpty(); }
    void FillSizes();
    void FillFonts();
    void ShowValues();
    void EnableBackImage(bool on);
    void EnableOutline(bool on);
    void ToggleRunning();
    void SetTimeFromEdits();
    void SetTimeFromClock();
    void ChooseColor(DuiLib::CButtonUI* button, bool outline);
    void BrowseBackImage();
    void Refresh();

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CDuiString m_strSourceName;
    bool m_bEdit;
    bool m_bOpenedRead = false;   // the edited source was read at open

    DuiLib::COptionUI* m_pOptCountUp = nullptr;
    DuiLib::CRichEditUI* m_pEditHour = nullptr;
    DuiLib::CRichEditUI* m_pEditMinute = nullptr;
    DuiLib::CRichEditUI* m_pEditSecond = nullptr;
    DuiLib::CButtonUI* m_pBtnSetTime = nullptr;
    DuiLib::CButtonUI* m_pBtnStart = nullptr;
    DuiLib::CButtonUI* m_pBtnClockTime = nullptr;
    DuiLib::CComboUI* m_pComboFont = nullptr;
    DuiLib::CComboUI* m_pComboSize = nullptr;
    DuiLib::CButtonUI* m_pBtnColor = nullptr;
    DuiLib::CRichEditUI* m_pEditOpacity = nullptr;
    DuiLib::COptionUI* m_pOptShowHour = nullptr;
    DuiLib::COptionUI* m_pOptBold = nullptr;
    DuiLib::COptionUI* m_pOptItalic = nullptr;
    DuiLib::COptionUI* m_pOptUnderline = nullptr;
    DuiLib::COptionUI* m_pOptBackImage = nullptr;
    DuiLib::CRichEditUI* m_pEditBackPath = nullptr;
    DuiLib::CButtonUI* m_pBtnBrowse = nullptr;
    DuiLib::COptionUI* m_pOptOutline = nullptr;
    DuiLib::CButtonUI* m_pBtnOutlineColor = nullptr;
    DuiLib::CRichEditUI* m_pEditOutlineSize = nullptr;
    DuiLib::CRichEditUI* m_pEditOutlineOpacity = nullptr;

    // The working source name, and the values read at open (what Cancel restores in
    // edit mode); the strings of m_opened live in the two members beside it.
    DuiLib::CDuiString m_strWorkingName;
    stTimerInfo m_opened;
    std::wstring m_strOpenedFace = L"微软雅黑";
    std::wstring m_strOpenedBackPath;
};
