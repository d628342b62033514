/*
 * Finds the hardware and software decoding options when the page is filled; SavePage reads neither
 * and returns true whatever is selected.
 */
#include "WndSubSettingPlay.h"

using namespace DuiLib;

CWndSubSettingPlay::CWndSubSettingPlay(CLumTVWnd* mainWnd) : CWndSubBase(mainWnd) {}

void CWndSubSettingPlay::InitPage()
{
    CWndSubBase::InitPage();
    m_pOptHardware = static_cast<COptionUI*>(FindPageControl(L"ID_Lum_Option_Setting_Broadcast_Hardware_DecodeUI"));
    m_pOptSoftware = static_cast<COptionUI*>(FindPageControl(L"ID_Lum_Option_Setting_Broadcast_Software_DecodeUI"));
}

bool CWndSubSettingPlay::SavePage()
{
    return true;
}
