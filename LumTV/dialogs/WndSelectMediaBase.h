// The common part of the twin media dialogs (a video file, a network stream): one
// path, a volume, a loop switch and a local-listening switch, applied live when the
// volume slider is moved by the host and for good on OK. In add mode the first
// successful apply makes the source and registers it with the main window, later
// ones update it and Cancel deletes it; in edit mode Cancel writes back the values
// the dialog opened with.
#pragma once
#include "ObsRecords.h"
#include "WndBase.h"

class CLumTVWnd;
class IObsCore;

class CWndSelectMediaBase : public CWndBase {
public:
    // Validates the path and applies the values; false when the path is not usable
    // (told to the host when showMessage is set) or the engine refused.
    virtual bool CheckParamEffect(bool showMessage) = 0;
    // The source the dialog edits: the one given, or the one it made in add mode.
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }

protected:
    CWndSelectMediaBase(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                        const DuiLib::CDuiString& sourceName);

    void InitWindow() override;
    void OnPrepar() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnValueChange(DuiLib::TNotifyUI& msg) override;
    // The video file dialog reads the local-listening switch from the engine; the
    // stream dialog always opens with it on.
    virtual bool ReadsLocalSound() const = 0;
    // Buttons of a dialog of its own; the common buttons are handled here.
    virtual void OnOwnClick(const DuiLib::CDuiString& name) {}

    // The path edit's text when it is usable; else empty, told when showMessage is set.
    bool ReadUsablePath(bool showMessage, const wchar_t* message, DuiLib::CDuiString& path);
    // A new source: registered with the main window under the type and becomes the
    // working source. False for an empty name.
    bool RegisterNewSource(const std::wstring& name, int volume, int type);
    // The working source takes the record; its row follows the volume.
    bool UpdateWorkingSource(const stVideoListInfo& record);
    int SliderValue() const;
    bool IsOptionOn(DuiLib::COptionUI* option) const;
    void Tell(const wchar_t* text);

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CEditUI* m_pPathEdit = nullptr;
    DuiLib::COptionUI* m_pReplayOption = nullptr;
    DuiLib::COptionUI* m_pLocalSoundOption = nullptr;
    DuiLib::CSliderUI* m_pVolumeSlider = nullptr;
    DuiLib::CDuiString m_strSourceName;
    // What the dialog opened with (the defaults in add mode).
    DuiLib::CDuiString m_strPathAtOpen;
    int m_nVolumeAtOpen = 100;
    bool m_bReplayAtOpen = true;
    bool m_bLocalSoundAtOpen = true;
    bool m_bEditMode;
    bool m_bOpenedRead = false;   // the edited source was read at open

private:
    void OnOkClicked();
    void OnCancel() override;
};
