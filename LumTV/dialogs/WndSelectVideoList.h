// The play list dialog: up to 20 video files in the order the host gives them, one
// volume, a loop switch and a local-listening switch. The list is edited here only;
// the engine learns it once, on OK: as the engine's own media list (type 60) or as
// a media source with several paths (type 62), by the player chosen in the settings
// for a new list and by its stored type for an existing one.
#pragma once
#include "ObsRecords.h"
#include "WndBase.h"

#include <string>

class CLumTVWnd;
class CListVideo;
class IObsCore;

class CWndSelectVideoList : public CWndBase {
public:
    CWndSelectVideoList(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                        const DuiLib::CDuiString& sourceName);

    // A row for the path; false when the row cannot be made or the path is longer
    // than an engine record's entry.
    bool AddVideoItem(const wchar_t* path);
    // The open-file dialog, several files at once, up to the limit of 20 rows.
    void BrowseVideos();
    // delta -1 moves the selected row up, +1 down.
    void MoveSelected(int delta);
    void DeleteSelected();
    // Hands the list to the engine (OK); false keeps the dialog open.
    bool ApplyList();

    bool IsVlcList() const { return m_bVlcList; }
    const std::wstring& GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    CListVideo* GetList() const { return m_pList; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"SelectVideoListDlg"; }
    DuiLib::CControlUI* CreateControl(LPCTSTR pstrClass) override;
    void InitWindow() override;
    void OnPrepar() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;

private:
    void Warn(const wchar_t* text, const wchar_t* caption);
    std::wstring RowPath(int index) const;
    bool RegisterNewList(const wchar_t* made, int volume, int type);

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    CListVideo* m_pList = nullptr;
    DuiLib::COptionUI* m_pReplayOption = nullptr;
    DuiLib::COptionUI* m_pLocalSoundOption = nullptr;
    DuiLib::CSliderUI* m_pVolumeSlider = nullptr;
    std::wstring m_strSourceName;
    bool m_bEditMode;
    DuiLib::CDialogBuilder m_rowBuilder;
    bool m_bRowLayoutParsed = false;
    bool m_bVlcList = false;   // true: the engine's media list (60); false: a media source with paths (62)
};
