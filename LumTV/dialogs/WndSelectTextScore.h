// The score-board dialog: a board picture of a downloaded score-board pack with up
// to fourteen texts (a source of kind 19). Nothing reaches the engine while it is
// open: OK adds or updates the board in one call, Cancel hands back the record read
// at open. The pack list, shop, refresh and deletion are the banner dialog's.
#pragma once
#include "JsonText.h"
#include "ObsRecords.h"
#include "PackList.h"
#include "WndBase.h"

#include <memory>
#include <string>
#include <vector>

class CLumTVWnd;
class IObsCore;

class WndSelectTextScore : public CWndBase {
public:
    static constexpr int kTexts = 14;

    // Empty name: OK adds a new board.
    WndSelectTextScore(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                       DuiLib::CDuiString sourceName);
    ~WndSelectTextScore() override;

    bool CheckInput();
    void OnBtnOK();
    bool AddScore();
    bool UpdateScore();
    void OnCancel() override;
    // packPath + "textscore.json" into the record; false, the record unchanged, when
    // it cannot be read or names a picture outside the pack.
    bool LoadTextScoreJson(const std::wstring& packPath);
    bool ReadTextItem(stTextScoreItem& item, const Json::Value& block);
    bool IsFontInstalled(const std::wstring& face) const;
    std::wstring ListedFace(const std::wstring& face) const;
    void RefreshPackList();
    void DeletePack(const std::wstring& pack);

    // Filled from the engine (on "windowinit").
    bool IsPrepared() const { return m_bInited; }
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }   // as the opener gave it
    DuiLib::CDuiString GetWorkingSourceName() const { return m_strName; }
    const stTextScoreInfo& GetRecord() const { return *m_pRecord; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT ResponseDefaultSysKeyEvent(WPARAM wParam) override;
    void OnPrepar() override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;

private:
    void LoadSettings();
    std::wstring PackPath() const;
    void EnableUsedFields();

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CDuiString m_strSourceName;
    DuiLib::CDuiString m_strName;     // empty: add mode; after an add, the new source
    bool m_bEdit;

    DuiLib::CEditUI* m_pEdits[kTexts] = {};
    DuiLib::COptionUI* m_pOptFadeIn = nullptr;
    DuiLib::COptionUI* m_pOptFadeOut = nullptr;
    DuiLib::CListUI* m_pList = nullptr;

    std::wstring m_strFolder;         // the pictures folder's "textscore/"
    std::wstring m_strChosen;
    DecorationMap* m_pMap = nullptr;
    std::unique_ptr<CPackList> m_pPacks;
    std::vector<std::wstring> m_vecFaces;   // the engine's font names
    std::unique_ptr<stTextScoreInfo> m_pRecord;
};
