/*
 * Carries the show-mouse setting between the engine and its option: InitPage selects the option
 * from the engine's value, SavePage writes the option's state back.
 */
#include "WndSubSettingOnLine.h"

#include "IObsCore.h"

using namespace DuiLib;

CWndSubSettingOnLine::CWndSubSettingOnLine(CLumTVWnd* mainWnd) : CWndSubBase(mainWnd) {}

void CWndSubSettingOnLine::InitPage()
{
    CWndSubBase::InitPage();
    auto option = [this](const wchar_t* name) { return static_cast<COptionUI*>(FindPageControl(name)); };
    m_pOptShowMouse = option(L"ID_Lum_Option_Setting_DirectSeeding_Show_MouseUI");
    m_pOptSelfAdaption = option(L"ID_Lum_Option_Setting_DirectSeeding_Self_AdaptionUI");
    m_pOptAutoBitrate = option(L"ID_Lum_Option_Setting_DirectSeeding_Automatic_CodeRateUI");
    // Without an engine the option keeps the state it already had.
    if (!m_pObsCore) return;
    if (m_pOptShowMouse) m_pOptShowMouse->Selected(m_pObsCore->GetShowMouse());
}

// The engine reads it only when it starts: a filled page always asks for a restart.
bool CWndSubSettingOnLine::SavePage()
{
    // A missing option is written as false.
    if (m_pObsCore) m_pObsCore->SetShowMouse(m_pOptShowMouse && m_pOptShowMouse->IsSelected());
    return true;
}
