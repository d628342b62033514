/*
 * Lists the games the engine reports and adds the chosen one to the scene as a capture source.
 * OnPrepar has ListGames fill three parallel text arrays, then puts the first text of each entry
 * into the combo in the same order. A combo position is therefore also the index into all three
 * arrays, and AddChosenGame hands the three texts at that index back to the engine. The main
 * window then registers the source under the name the engine returns.
 */
#include "WndSelectGame.h"

#include "LumTVWnd.h"
#include "WndMsgBoxUI.h"
#include "ComboItems.h"

#include <algorithm>
#include <string>

using namespace DuiLib;

CWndSelectGame::CWndSelectGame(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
}

void CWndSelectGame::InitWindow()
{
    m_pCombo = static_cast<CComboUI*>(m_PaintManager.FindControl(L"ID_Lum_Combo_Select_GameUI"));
}

// The engine fills at most the 20 entries it is given; a count it reports beyond
// them is not believed, and every text is read only within its buffer.
void CWndSelectGame::ListGames(IObsCore* core)
{
    // Starts zeroed and outlives OnPrepar, because AddChosenGame reads the same texts when OK is
    // pressed.
    m_pGames = std::make_unique<stGameList>();
    wchar_t* first[kObsEnumEntries];
    wchar_t* second[kObsEnumEntries];
    wchar_t* third[kObsEnumEntries];
    for (size_t i = 0; i < (size_t)kObsEnumEntries; ++i) {
        first[i] = m_pGames->first[i].data();
        second[i] = m_pGames->second[i].data();
        third[i] = m_pGames->third[i].data();
    }
    m_nCount = kObsEnumEntries;
    core->EnumGames(first, second, third, &m_nCount);
    // A reported 25 becomes 20 and a negative count becomes 0, so later loops and index checks
    // against m_nCount stay inside the arrays.
    m_nCount = std::clamp(m_nCount, 0, kObsEnumEntries);
    for (size_t i = 0; i < (size_t)kObsEnumEntries; ++i) {
        m_pGames->first[i].back() = m_pGames->second[i].back() = m_pGames->third[i].back() = 0;
    }
}

void CWndSelectGame::OnPrepar()
{
    IObsCore* core = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!core) return;
    ListGames(core);
    for (int j = 0; j < m_nCount; ++j) {
        const wchar_t* text = m_pGames->first[(size_t)j].data();
        AddComboItem(m_pCombo, text, std::to_wstring(j).c_str());
        DUI__Trace(L" Game List :   %d    %ls ", j, text);
    }
    if (m_pCombo && m_pCombo->GetCount() > 0) m_pCombo->SelectItem(0);
}

void CWndSelectGame::AddChosenGame()
{
    // With no games listed, OK adds nothing and shows no message.
    if (m_nCount < 1 || !m_pGames || !m_pCombo || m_pCombo->GetCount() == 0) return;
    int index = m_pCombo->GetCurSel();
    if (index < 0 || index >= m_nCount) {
        ShowMsgBox(m_hWnd, L"请选择列表项", L"星澜助手", 0, WS_EX_APPWINDOW);
        return;
    }
    IObsCore* core = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!core) return;
    const wchar_t* added = core->AddGameSource(m_pGames->first[(size_t)index].data(), m_pGames->second[(size_t)index].data(),
                                               m_pGames->third[(size_t)index].data(), -1);
    // A null return counts as an empty name, and without a name nothing is registered with the
    // main window.
    std::wstring name = added ? added : L"";
    if (!name.empty()) m_pMain->AddSource(name.c_str(), true, true, 0, 0);
}

void CWndSelectGame::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_Lum_Button_OK_UI") {
        AddChosenGame();
        Close(1);
    } else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_SELECT_GAME_BTN_CLOSE") {
        Close(2);
    }
}
