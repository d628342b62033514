/*
 * Gives settings pages neutral defaults: filling only sets the flag, clicks and menu items go
 * unhandled, and saving asks for no restart.
 */
#include "WndSubBase.h"

#include "LumTVWnd.h"

using namespace DuiLib;

// The engine is looked up once, here; without a main window it stays null.
CWndSubBase::CWndSubBase(CLumTVWnd* mainWnd)
    : m_pWndMain(mainWnd), m_pObsCore(mainWnd ? mainWnd->FunGetObsCore() : nullptr)
{
}

void CWndSubBase::InitPage()
{
    m_bInited = true;
}

bool CWndSubBase::OnPageClick(CControlUI*)
{
    return false;
}

bool CWndSubBase::OnPageMenuCommand(const CDuiString&, int)
{
    return false;
}

bool CWndSubBase::SavePage()
{
    return false;
}

void CWndSubBase::OnPageKillFocus(TNotifyUI&) {}

CControlUI* CWndSubBase::FindPageControl(const wchar_t* name) const
{
    CPaintManagerUI* manager = GetManager();
    return manager ? manager->FindSubControlByName(const_cast<CWndSubBase*>(this), name) : nullptr;
}
