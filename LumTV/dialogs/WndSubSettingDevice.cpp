/*
 * Fills two combos with the engine's audio devices and hands back a choice that differs. InitPage
 * keeps the names in use, and SavePage compares the combos' text with them. Without an engine
 * nothing is listed or saved.
 */
#include "WndSubSettingDevice.h"

#include "IObsCore.h"
#include "LumTVWnd.h"

#include <algorithm>
#include <vector>

using namespace DuiLib;

namespace {

const int kMicrophone = 0, kSpeaker = 1;

} // namespace

CWndSubSettingDevice::CWndSubSettingDevice(CLumTVWnd* mainWnd) : CWndSubBase(mainWnd) {}

void CWndSubSettingDevice::InitPage()
{
    CWndSubBase::InitPage();
    m_pComboMicrophone = static_cast<CComboUI*>(FindPageControl(L"ID_Lum_Text_Setting_Device_Microphone_AdjustUI"));
    m_pComboSpeaker = static_cast<CComboUI*>(FindPageControl(L"ID_Lum_Text_Setting_Device_Volume_AdjustUI"));
    if (!m_pObsCore) return;
    FillDevices(m_pComboMicrophone, kMicrophone, m_strMicrophone);
    FillDevices(m_pComboSpeaker, kSpeaker, m_strSpeaker);
}

void CWndSubSettingDevice::FillDevices(CComboUI* combo, int kind, CDuiString& current)
{
    wchar_t name[kObsShortNameChars] = {};
    if (kind == kMicrophone) m_pObsCore->GetCurrentMicrophone(name, kObsShortNameChars);
    else m_pObsCore->GetCurrentSpeaker(name, kObsShortNameChars);
    // Ends the name even if the engine filled the whole buffer, before it is read as a string.
    name[kObsShortNameChars - 1] = L'\0';
    current = name;
    int count = m_pObsCore->GetAudioDeviceCount(kind);
    if (count <= 0) return;
    // One block holds the names, kObsTextChars each; the pointer for device 2 starts at 2 *
    // kObsTextChars. It must outlive the pointers.
    std::vector<wchar_t> chars((size_t)count * kObsTextChars, L'\0');
    std::vector<wchar_t*> names((size_t)count);
    for (int i = 0; i < count; ++i) names[(size_t)i] = &chars[(size_t)i * kObsTextChars];
    // The engine may find fewer devices than it counted; never more than the buffers.
    int found = std::clamp(m_pObsCore->GetAudioDeviceNames(names.data(), kind, count), 0, count);
    int selected = 0;
    for (int i = 0; i < found; ++i) {
        names[(size_t)i][kObsTextChars - 1] = L'\0';
        AddListLabelItem(combo, names[(size_t)i]);
        if (current == names[(size_t)i]) selected = i;
    }
    if (combo && found > 0) combo->SelectItem(selected);
}

bool CWndSubSettingDevice::SavePage()
{
    if (!m_pObsCore) return false;
    bool changed = SaveDevice(m_pComboMicrophone, kMicrophone, m_strMicrophone);
    // Called whatever the microphone gave: joining both calls with || would skip the speaker once
    // the microphone had changed.
    if (SaveDevice(m_pComboSpeaker, kSpeaker, m_strSpeaker)) changed = true;
    return changed;
}

bool CWndSubSettingDevice::SaveDevice(CComboUI* combo, int kind, const CDuiString& current)
{
    // With no row selected, the engine keeps its device and no restart is asked for.
    if (!combo || combo->GetCurSel() < 0) return false;
    CDuiString chosen = combo->GetText();
    if (chosen == current) return false;
    m_pObsCore->SetAudioDevice(chosen.GetData(), kind);
    return true;
}
