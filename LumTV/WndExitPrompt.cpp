/*
 * Ticks the option when the window is set up and copies its state into a member as a closing
 * button ends the prompt.
 */
#include "WndExitPrompt.h"

using namespace DuiLib;

CWndExitPrompt::CWndExitPrompt(CDuiString skinFile, CDuiString skinFolder, void* mainWnd, bool official)
    : CWndBase(skinFile, skinFolder, mainWnd, false), m_bOfficial(official)
{
}

void CWndExitPrompt::InitWindow()
{
    // Without this option in the skin the pointer is null, and OnClick then records it as ticked.
    m_pStopLive = static_cast<COptionUI*>(m_PaintManager.FindControl(L"ID_EXIT_STOP_LIVE"));
    if (m_pStopLive) m_pStopLive->Selected(true, false);
}

void CWndExitPrompt::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_EXIT_OK" || name == L"ID_EXIT_CANCEL" || name == L"closebtn") {
        // The click comes before an option changes: read it as the prompt ends.
        m_bStopLive = m_pStopLive ? m_pStopLive->IsSelected() : true;
        Close(name == L"ID_EXIT_OK" ? 1 : 2);
        return;
    }
    CWndBase::OnClick(msg);
}
