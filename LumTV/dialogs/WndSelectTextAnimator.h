// The animated text banner dialog: a line of text inside the background animation
// of a downloaded pack ("backanimator" packs), with a scroll speed, a repeat interval
// and a position (a source of kind 13). Nothing reaches the engine while it is
// open: OK adds or updates the banner in one call, Cancel hands back the records
// read at open. It also keeps the pack list: the shop, a refresh, deleting a pack.
#pragma once
#include "ObsRecords.h"
#include "PackList.h"
#include "WndBase.h"

#include <memory>
#include <string>
#include <vector>

class CLumTVWnd;
class IObsCore;

class WndSelectTextAnimator : public CWndBase {
public:
    // Empty name: OK adds a new banner.
    WndSelectTextAnimator(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                          DuiLib::CDuiString sourceName);
    ~WndSelectTextAnimator() override;

    bool CheckInput();
    void EditPosition();
    void OnBtnOK();
    bool AddBanner();
    bool UpdateBanner();
    void OnCancel() override;
    void RefreshPackList();
    void DeletePack(const std::wstring& pack);
    // The pack's "animation.json": its size and thumbnail name; false when unreadable.
    static bool ReadPackSize(const std::wstring& packPath, SIZE& size, std::wstring& thumbnail);
    // The edit's number, raised to low and lowered to high (-9999: no bound).

    // Filled from the engine (on "windowinit").
    bool IsPrepared() const { return m_bInited; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }   // as the opener gave it
    DuiLib::CDuiString GetWorkingSourceName() const { return m_strName; }
    std::wstring GetChosenPack() const { return m_strChosen; }
    const stAnimInfo& GetAnimRecord() const { return m_anim; }
    const stTextInfo& GetTextRecord() const { return m_text; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) override;
    void OnPrepar() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnKillFocusNotify(DuiLib::TNotifyUI& msg) override;
    void OnTextChange(DuiLib::TNotifyUI& msg) override;

private:
    void LoadSettings();
    bool SamePack() const;
    // Steps both OK paths share: the chosen pack and text into the records, the
    // description read; false (with its message) when it cannot be read.
    bool FillRecords();
    std::wstring PackPath() const;

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CDuiString m_strSourceName;
    DuiLib::CDuiString m_strName;     // empty: add mode; after an add, the new source
    bool m_bEdit;

    DuiLib::CEditUI* m_pEditSpeed = nullptr;
    DuiLib::CEditUI* m_pEditInterval = nullptr;
    DuiLib::CControlUI* m_pBtnShop = nullptr;
    DuiLib::CControlUI* m_pBtnRefresh = nullptr;
    DuiLib::CEditUI* m_pEditText = nullptr;
    DuiLib::CListUI* m_pList = nullptr;

    std::wstring m_strFolder;         // the pictures folder's "backanimator/"
    std::wstring m_strChosen;         // the pack the selection stands for
    DecorationMap* m_pMap = nullptr;
    std::unique_ptr<CPackList> m_pPacks;

    POINT m_pos = {-1, -1};           // the banner's place and size; -1: not set
    SIZE m_size = {-1, -1};
    bool m_bPositionEdited = false;

    std::vector<wchar_t> m_buffers;   // the seven strings of the two records
    stTextInfo m_text;
    stAnimInfo m_anim;
};
