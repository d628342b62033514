// The text-with-background dialog: a text drawn over a picture strip of a
// text-background pack (a source of kind 16). The grid offers the packs' thumbnails
// of the pictures folder's "textback/" folder; each pack's folder holds head.png,
// body.png and rear.png. Editing, every change reaches the engine at once and Cancel
// writes back the record read at open; adding, nothing reaches the engine before OK,
// which adds the source in one call.
#pragma once
#include "DecorationResources.h"
#include "ObsRecords.h"
#include "WndBase.h"

#include <string>

class CLumTVWnd;
class IObsCore;

class CWndSelectTextBack : public CWndBase {
public:
    // Empty name: a new source is added on OK.
    CWndSelectTextBack(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                       DuiLib::CDuiString sourceName);
    ~CWndSelectTextBack() override;

    // Puts the thumbnail in the next free cell of the grid, four to a row; false
    // when no row could be made.
    bool AddPicture(const std::wstring& path);
    // Edit mode: true, the engine has every change already. Add mode: adds the source
    // from the controls and registers it; false (the dialog stays) for an empty text
    // or a refusal.
    bool Commit(bool editMode);
    void OnBtnOK();
    void OnCancel() override;
    // The record the controls describe, in the buffers of `record`.
    void ReadControls(stTextInfo& record);

    // The controls show what was read at open.
    bool IsPrepared() const { return m_bInited; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    // The engine name of the source the dialog works on (after an add: the new one).
    DuiLib::CDuiString GetWorkingSourceName() const { return m_strName; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;
    void OnKillFocusNotify(DuiLib::TNotifyUI& msg) override;
    void OnTextChange(DuiLib::TNotifyUI& msg) override;

private:
    void LoadStoredValues(const stTextInfo& record);
    void FillControls();
    void FillSizes();
    void FillFaces();
    void ApplyPicture(DuiLib::COptionUI* option, int cell);
    void EnableOutline(bool on);
    void PickColor(DuiLib::CControlUI* button, bool outline);
    bool SendLimited(DuiLib::CControlUI* edit, bool writeBack);
    bool HasName() const { return !m_strName.IsEmpty(); }
    void Refresh();
    DuiLib::COptionUI* CellOption(DuiLib::CControlUI* row, int cell);
    DuiLib::CControlUI* CellPicture(DuiLib::CControlUI* row, int cell);
    // The pack folder behind a cell's thumbnail; empty when the cell shows none.
    std::wstring CellPack(DuiLib::CControlUI* row, int cell);

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CDuiString m_strSourceName;   // as the opener gave it
    DuiLib::CDuiString m_strName;         // where live changes go; set by an add
    bool m_bEdit;
    bool m_bOpenedRead = false;   // the edited source was read at open

    DuiLib::CRichEditUI* m_pEditText = nullptr;
    DuiLib::CComboUI* m_pComboFace = nullptr;
    DuiLib::CComboUI* m_pComboSize = nullptr;
    DuiLib::COptionUI* m_pOptBold = nullptr;
    DuiLib::COptionUI* m_pOptItalic = nullptr;
    DuiLib::COptionUI* m_pOptUnderline = nullptr;
    DuiLib::CControlUI* m_pBtnColor = nullptr;
    DuiLib::CEditUI* m_pEditOpacity = nullptr;
    DuiLib::COptionUI* m_pOptOutline = nullptr;
    DuiLib::CControlUI* m_pBtnOutlineColor = nullptr;
    DuiLib::CEditUI* m_pEditOutlineSize = nullptr;
    DuiLib::CEditUI* m_pEditOutlineOpacity = nullptr;
    DuiLib::CListUI* m_pList = nullptr;

    DuiLib::CDialogBuilder m_builder;
    bool m_bBuilderLoaded = false;
    DuiLib::CControlUI* m_pFillingRow = nullptr;
    int m_nNextCell = 0;

    std::wstring m_strPictureFolder;
    PictureList* m_pThumbnails = nullptr;

    // The values read at open: what fills the controls and what Cancel writes back.
    std::wstring m_strText;
    std::wstring m_strFace = L"微软雅黑";
    int m_nSize = 60;
    bool m_bBold = false, m_bItalic = false, m_bUnderline = false;
    uint32_t m_dwColor = 0xFFFFFFFF;
    int m_nOpacity = 100;
    bool m_bOutline = false;
    float m_fOutlineSize = 2.0f;
    uint32_t m_dwOutlineColor = 0xFFFFFFFF;
    int m_nOutlineOpacity = 100;
    int m_nPictureIndex = -1;
    std::wstring m_strHead, m_strBody, m_strRear;
};
