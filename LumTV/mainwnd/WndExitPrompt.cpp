/*
 * Asks for confirmation before the program exits and records whether the site is to be told. The
 * tick box is looked up, then set up, and its state is copied at OK, so the answer no longer
 * depends on the control once the dialog has closed.
 */
#include "WndExitPrompt.h"

using namespace DuiLib;

CWndExitPrompt::CWndExitPrompt(CDuiString skinFile, CDuiString skinFolder, void* mainWnd, bool showStopOption)
    : CWndBase(skinFile, skinFolder, mainWnd, false), m_bShowStopOption(showStopOption)
{
}

void CWndExitPrompt::InitWindow()
{
    m_pStopLive = static_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_EXIT_STOP_LIVE"));
}

// Ticked for every account: one that does not see the box still sends the notice.
void CWndExitPrompt::OnPrepar()
{
    if (!m_pStopLive) return;
    m_pStopLive->SetVisible(m_bShowStopOption);
    m_pStopLive->Selected(true, false);
}

void CWndExitPrompt::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_SELECT_BTN_CLOSE" || name == L"ID_Lum_Button_Cancel_UI") {
        Close(2);
    } else if (name == L"ID_Lum_Button_OK_UI") {
        // Stored before Close; a skin without the box gives false.
        m_bStopLive = m_pStopLive && m_pStopLive->IsSelected();
        Close(1);
    }
}
