/*
 * Moves a path, a volume, a loop switch and a local-listening switch between the controls, the
 * engine and the scene row. OnPrepar loads them, and a slider move or OK calls the derived
 * dialog's CheckParamEffect, for which the helpers at the end read the path, register a new source
 * or update the working one. The values taken at open are kept apart from the controls, so
 * OnCancel can restore them.
 */
#include "WndSelectMediaBase.h"
#include "EditCancel.h"

#include "LumTVWnd.h"
#include "MediaFileChoice.h"
#include "WndMsgBoxUI.h"

using namespace DuiLib;

namespace {
const wchar_t* const kPathEdit = L"ID_VIDEO_Path_NameUI";
const wchar_t* const kReplayOption = L"ID_VIDEO_OPT_REPLAY";
const wchar_t* const kLocalSoundOption = L"ID_VIDEO_AUDIO_STREAMUI";
const wchar_t* const kVolumeSlider = L"ID_VIDEO_SLIDER_AUDIO";
const wchar_t* const kOkButton = L"ID_Lum_Button_OK_UI";
const wchar_t* const kCancelButton = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kCloseButton = L"ID_SELECT_BTN_CLOSE";
} // namespace

// m_bEditMode is settled here once. RegisterNewSource fills m_strSourceName later, so the name
// alone no longer tells an edited source from one the dialog made.
CWndSelectMediaBase::CWndSelectMediaBase(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                         const CDuiString& sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEditMode(!sourceName.IsEmpty())
{
}

void CWndSelectMediaBase::InitWindow()
{
    // These casts are unchecked: the layout must use these control types under these names. A
    // missing control gives null and is tested for where it is used.
    m_pPathEdit = static_cast<CEditUI*>(m_PaintManager.FindControl(kPathEdit));
    m_pReplayOption = static_cast<COptionUI*>(m_PaintManager.FindControl(kReplayOption));
    m_pLocalSoundOption = static_cast<COptionUI*>(m_PaintManager.FindControl(kLocalSoundOption));
    m_pVolumeSlider = static_cast<CSliderUI*>(m_PaintManager.FindControl(kVolumeSlider));
}

void CWndSelectMediaBase::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    if (m_bEditMode) {
        stVideoListInfo record;
        // A negative answer means the source was not read; m_bOpenedRead carries that to the
        // choice of the cancel step.
        m_bOpenedRead = m_pObsCore->GetMediaSource(m_strSourceName, &record) >= 0;
        m_strPathAtOpen = record.GetItem(0);
        m_bReplayAtOpen = record.bReplay;
        m_nVolumeAtOpen = record.nVolume;
        // The record holds the switch negated. A dialog that does not read it keeps the default,
        // on.
        if (ReadsLocalSound()) m_bLocalSoundAtOpen = !record.bNoLocalMonitor;
    }
    if (m_pPathEdit) m_pPathEdit->SetText(m_strPathAtOpen);
    if (m_pVolumeSlider) m_pVolumeSlider->SetValue(m_nVolumeAtOpen);
    if (m_pReplayOption) m_pReplayOption->Selected(m_bReplayAtOpen);
    if (m_pLocalSoundOption) m_pLocalSoundOption->Selected(m_bLocalSoundAtOpen);
}

void CWndSelectMediaBase::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == kOkButton) OnOkClicked();
    else if (name == kCancelButton || name == kCloseButton) OnCancel();
    else OnOwnClick(name);
}

// Only the host's own moves apply at once: a value set before the window had any
// mouse input comes with the position (-1, -1).
void CWndSelectMediaBase::OnValueChange(TNotifyUI& msg)
{
    if (msg.pSender != m_pVolumeSlider || !m_pObsCore) return;
    if (msg.ptMouse.x == -1 && msg.ptMouse.y == -1) return;
    CheckParamEffect(false);
}

void CWndSelectMediaBase::OnOkClicked()
{
    if (!CheckParamEffect(true)) return;
    // Opened at 100 and confirmed at 60, the row gets 60; confirmed at 100, this extra write is
    // skipped.
    if (m_bEditMode && SliderValue() != m_nVolumeAtOpen) m_pMain->SetSourceVolume(m_strSourceName, SliderValue());
    Close(1);
}

// The engine gets back what it had; so does the scene row, which a live volume
// change moved along.
void CWndSelectMediaBase::OnCancel()
{
    ECancelStep step = CancelStepFor(m_bEditMode, m_bOpenedRead, !m_strSourceName.IsEmpty());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        stVideoListInfo record;
        // The path goes in as the record's first item, the place OnPrepar reads it from.
        record.AddItem(m_strPathAtOpen, m_strPathAtOpen.GetLength());
        record.nVolume = m_nVolumeAtOpen;
        record.bReplay = m_bReplayAtOpen;
        record.bNoLocalMonitor = !m_bLocalSoundAtOpen;
        m_pObsCore->UpdateMediaSource(m_strSourceName, &record);
        if (m_pMain) m_pMain->SetSourceVolume(m_strSourceName, m_nVolumeAtOpen);
    } else if (step == ECancelStep::DeleteMade && m_pMain) {
        m_pMain->DeleteSourceByName(m_strSourceName);
    }
    Close(2);
}

// The caller gets either a usable path or an empty one, never the rejected text. A missing edit
// control counts as empty text.
bool CWndSelectMediaBase::ReadUsablePath(bool showMessage, const wchar_t* message, CDuiString& path)
{
    path = m_pPathEdit ? m_pPathEdit->GetText() : CDuiString();
    if (IsUsableMediaPath(path)) return true;
    if (showMessage) Tell(message);
    path.Empty();
    return false;
}

bool CWndSelectMediaBase::RegisterNewSource(const std::wstring& name, int volume, int type)
{
    if (name.empty() || !m_pMain) return false;
    bool registered = m_pMain->AddSource(name.c_str(), false, true, volume, type);
    // The name is taken even when the main window did not register the source, so a later update
    // or Cancel still reaches it.
    m_strSourceName = name.c_str();
    return registered;
}

// Needs m_pObsCore to be set. Zero or a negative answer counts as refused, and the row then keeps
// its volume.
bool CWndSelectMediaBase::UpdateWorkingSource(const stVideoListInfo& record)
{
    if (m_pObsCore->UpdateMediaSource(m_strSourceName, &record) <= 0) return false;
    if (m_pMain) m_pMain->SetSourceVolume(m_strSourceName, record.nVolume);
    return true;
}

// Without a slider the volume from open is returned, so OnOkClicked sees no change.
int CWndSelectMediaBase::SliderValue() const
{
    return m_pVolumeSlider ? m_pVolumeSlider->GetValue() : m_nVolumeAtOpen;
}

bool CWndSelectMediaBase::IsOptionOn(COptionUI* option) const
{
    return option && option->IsSelected();
}

void CWndSelectMediaBase::Tell(const wchar_t* text)
{
    ShowMsgBox(m_hWnd, text, L"星澜助手", 0, WS_EX_APPWINDOW);
}
