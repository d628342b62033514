/*
 * Switches the engine's source lock with a pair of buttons of which one is shown at a time. A
 * click is matched to its button, the pair is swapped, and the engine is then fetched from the
 * main window and told the new state.
 */
#include "WndLockRes.h"

#include "LumTVWnd.h"
#include "Log.h"
#include "win32/Time.h"

using namespace DuiLib;

CWndLockRes::CWndLockRes(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
}

CWndLockRes::~CWndLockRes()
{
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CWndLockRes Release End : %d\r\n", (int)GetTickCount());
}

void CWndLockRes::InitWindow()
{
    m_pLock = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_LOCK_BTN_LOCK"));
    m_pUnlock = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_LOCK_BTN_UNLOCK"));
}

void CWndLockRes::OnPrepar()
{
    // This copy serves the trace below; Lock and Unlock replace it before they use it.
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) DUI__Trace(L"CWndLockRes::OnPrepar  m_pObsCore==NULL");
}

void CWndLockRes::OnClick(TNotifyUI& msg)
{
    // Needed before the comparisons: a button the skin lacks is a null pointer, and a null sender
    // would match it.
    if (!msg.pSender) return;
    if (msg.pSender == m_pLock) Lock();
    else if (msg.pSender == m_pUnlock) Unlock();
}

void CWndLockRes::ShowLockButton(bool lockShown)
{
    if (m_pLock) m_pLock->SetVisible(lockShown);
    if (m_pUnlock) m_pUnlock->SetVisible(!lockShown);
}

// The engine is asked afresh: it goes at the main window's close, before this window.
void CWndLockRes::Lock()
{
    ShowLockButton(false);
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (m_pObsCore) m_pObsCore->SetSourcesLocked(true);
}

void CWndLockRes::Unlock()
{
    ShowLockButton(true);
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (m_pObsCore) m_pObsCore->SetSourcesLocked(false);
}
