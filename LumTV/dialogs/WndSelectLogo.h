// The logo dialog: places one of the logo pictures of the pictures folder in a
// corner of the picture, fixed or not (a source of kind 17, tag 11). Every choice
// goes to the engine at once; Cancel writes back what was read at open (edit) or
// removes the logo the dialog made (add). A logo whose picture path holds "直播"
// is a live logo: confirming one reports the live state.
#pragma once
#include "DecorationResources.h"
#include "WndBase.h"

#include <string>

class CLumTVWnd;
class IObsCore;

class CWndSelectLogo : public CWndBase {
public:
    // Empty name: a new logo is added.
    CWndSelectLogo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                   DuiLib::CDuiString sourceName);
    ~CWndSelectLogo() override;

    // Applies the selected logo, corner and fixed flag; the first success in add
    // mode creates the source and gives it its row. False when no logo is selected,
    // its size is unknown or the engine refused.
    bool ApplyLogo(bool fromOK);
    // The logo's top-left corner on the output picture (margins and size scaled from
    // 1280 x 720), and optionally its scaled size. False for an unknown corner (the
    // margins are given) or a picture whose size the engine cannot tell.
    bool GetLogoPos(int& x, int& y, int corner, const std::wstring& path, SIZE* scaled = nullptr);
    // Puts the picture in the next free cell of the grid, four to a row.
    bool AddLogoItem(const std::wstring& path);
    void OnCancel() override;
    DuiLib::CDuiString GetWorkingSourceName() const { return m_strWorkingName; }
    // The controls show what was read at open.
    bool IsPrepared() const { return m_bInited; }
    // What the opener handed over.
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;

private:
    DuiLib::COptionUI* CellOption(DuiLib::CControlUI* row, int cell);
    DuiLib::CControlUI* CellPicture(DuiLib::CControlUI* row, int cell);
    bool FindSelectedLogo(int& index, std::wstring& path);
    int SelectedCorner() const;
    void SelectCorner(int corner);
    bool PlaceLogo(const std::wstring& path, int corner, int& x, int& y);

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CDuiString m_strSourceName;
    bool m_bEdit;
    bool m_bOpenedRead = false;   // the edited source was read at open

    DuiLib::COptionUI* m_pOptFixed = nullptr;
    DuiLib::COptionUI* m_pOptLeftTop = nullptr;
    DuiLib::COptionUI* m_pOptRightTop = nullptr;
    DuiLib::COptionUI* m_pOptLeftBottom = nullptr;
    DuiLib::COptionUI* m_pOptRightBottom = nullptr;
    DuiLib::CListUI* m_pList = nullptr;

    DuiLib::CDialogBuilder m_builder;
    bool m_bBuilderLoaded = false;
    DuiLib::CControlUI* m_pFillingRow = nullptr;
    int m_nCellsUsed = 0;

    std::wstring m_strLogoFolder;
    PictureList* m_pLogoMap = nullptr;

    // The working source name, and the values read at open (what Cancel restores).
    DuiLib::CDuiString m_strWorkingName;
    DuiLib::CDuiString m_strPath;
    int m_nTag = 11;
    int m_nListIndex = 0;
    bool m_bFixed = true;
    int m_nCorner = 1;
};
