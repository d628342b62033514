// The standby picture dialog: the site's standby packs that are on disk, as a grid
// of thumbnails three to a row. OK adds the chosen picture to the current scene as
// its standby picture (a picture of tag 61, item type 61) or updates the scene's
// one, names it after the picture's title and hands it to the engine. Packs still to
// come are queued through the main window when the dialog is made; the grid is built
// again when the main window says one arrived (WM_STANDBY_READY). One at a time: the
// main window finds it by its title.
#pragma once
#include "DecorationList.h"
#include "WndBase.h"

#include <cstdint>
#include <string>

class CLumTVWnd;
class IObsCore;

class CWndSelectImageStandby : public CWndBase {
public:
    // An empty name adds a standby picture; any other edits that source. Asks the site
    // for the standby list (once per run) before the window exists.
    CWndSelectImageStandby(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                           const DuiLib::CDuiString& sourceName);

    DuiLib::CDuiString GetSourceName() const { return m_strSourceName.c_str(); }
    // The picture that OK would use, and its title; empty until one is chosen.
    std::wstring GetChosenPath() const { return m_strChosenPath; }
    std::wstring GetChosenTitle() const { return m_strChosenTitle; }
    DuiLib::CListUI* GetPictureList() const { return m_pList; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectImageStandby"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;

private:
    void LoadStandbyList(bool force);
    void RebuildPictureList();
    void AddPictureCell(const std::wstring& baseName);
    bool IsPictureCell(DuiLib::CControlUI* control) const;
    std::wstring PicturePath(const std::wstring& baseName) const;
    void OnOK();

    CLumTVWnd* m_pMain;
    // The source: its name (empty when adding) and its picture values.
    std::wstring m_strSourceName;
    std::wstring m_strPath;
    uint32_t m_uKeyColor = 0;
    int m_nOpacity = 100;
    int m_nSimilarity = 20;
    int m_nSmoothness = 20;
    bool m_bKeyOn = false;
    bool m_bEditMode;
    IObsCore* m_pObsCore = nullptr;
    std::wstring m_strStandbyFolder;
    DecorationMap* m_pStandbyMap = nullptr;   // the main window's
    std::wstring m_strChosenPath;
    std::wstring m_strChosenTitle;
    DuiLib::CDialogBuilder m_rowBuilder;
    bool m_bRowLayoutParsed = false;
    DuiLib::CControlUI* m_pRow = nullptr;   // the row being filled
    int m_nNextCell = 0;
    DuiLib::CListUI* m_pList = nullptr;
};
