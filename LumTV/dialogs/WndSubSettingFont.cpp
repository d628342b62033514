/*
 * Finds the barrage page's option and combo controls by name in InitPage and keeps the pointers.
 * The other two methods use none of them: OnPageMenuCommand compares a name with the rows of
 * ColourTable, and SavePage returns a constant.
 */
#include "WndSubSettingFont.h"

#include "SharedTables.h"

using namespace DuiLib;

CWndSubSettingFont::CWndSubSettingFont(CLumTVWnd* mainWnd) : CWndSubBase(mainWnd) {}

void CWndSubSettingFont::InitPage()
{
    CWndSubBase::InitPage();
    // static_cast checks no type at run time, so the skin must give each name looked up here to an
    // option control.
    auto option = [this](const wchar_t* name) { return static_cast<COptionUI*>(FindPageControl(name)); };
    m_pOptWrapOn = option(L"ID_Lum_Option_Setting_Barrage_Automatic_Return_OpenUI");
    m_pOptWrapOff = option(L"ID_Lum_Option_Setting_Barrage_Automatic_Return_CloseUI");
    m_pOptSize10 = option(L"ID_Lum_Option_Setting_Barrage_Font_Size_10UI");
    m_pOptSize12 = option(L"ID_Lum_Option_Setting_Barrage_Font_Size_12UI");
    m_pOptSize14 = option(L"ID_Lum_Option_Setting_Barrage_Font_Size_14UI");
    m_pOptLeft = option(L"ID_Lum_Option_Setting_Barrage_Display_Position_LeftUI");
    m_pOptRight = option(L"ID_Lum_Option_Setting_Barrage_Display_Position_RightUI");
    m_pComboColour = static_cast<CComboUI*>(FindPageControl(L"ID_Lum_Combo_Setting_Barrage_Font_Color_SelectUI"));
    m_pComboTransparency =
        static_cast<CComboUI*>(FindPageControl(L"ID_Lum_Combo_Setting_Barrage_Background_Transparency_SelectUI"));
}

bool CWndSubSettingFont::OnPageMenuCommand(const CDuiString& item, int)
{
    // Tested before the loop, so an empty name is refused whatever ColourTable holds.
    if (item.IsEmpty()) return false;
    for (const stOptionItem& colour : ColourTable)
        if (item == colour.strName) return true;
    return false;
}

bool CWndSubSettingFont::SavePage()
{
    return true;
}
