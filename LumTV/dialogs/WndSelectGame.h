// The game capture dialog: the games the engine lists (at most 20) in a list; OK
// captures the chosen one into the current scene. There is no edit mode.
#pragma once
#include "IObsCore.h"
#include "WndBase.h"

#include <array>
#include <memory>

class CLumTVWnd;

class CWndSelectGame : public CWndBase {
public:
    CWndSelectGame(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);

    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return DuiLib::CDuiString(); }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectGame"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    typedef std::array<wchar_t, kObsWindowTextChars> GameText;
    struct stGameList {
        std::array<GameText, kObsEnumEntries> first{}, second{}, third{};
    };

    void ListGames(IObsCore* core);
    void AddChosenGame();

    CLumTVWnd* m_pMain;
    DuiLib::CComboUI* m_pCombo = nullptr;
    int m_nCount = kObsEnumEntries;   // the capacity handed over, then the games listed
    std::unique_ptr<stGameList> m_pGames;   // made when the dialog is filled
};
