/*
 * Sits between DuiLib's window class and the program's own windows. Control notifications come in
 * through Notify and leave as calls to virtual handlers; other window messages pass through
 * HandleCustomMessage, which peels off timers and leaves the rest to DuiLib. A derived window
 * overrides only the handlers it needs.
 */
#include "WndBase.h"

using namespace DuiLib;

CWndBase::CWndBase(CDuiString skinFile, CDuiString skinFolder, CWndBase* owner)
    : m_strSkinFile(skinFile), m_strSkinFolder(skinFolder), m_pOwner(owner)
{
}

LRESULT CWndBase::ResponseDefaultKeyEvent(WPARAM wParam)
{
    // Nonzero marks the key as used up; for other keys the result is 0 and DuiLib carries on with
    // them.
    return wParam == VK_RETURN || wParam == VK_ESCAPE;
}

// The windows keep their skin's geometry; the chat window, which may grow, passes
// both on.
LRESULT CWndBase::OnSize(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = TRUE;
    return 0;
}

LRESULT CWndBase::OnMove(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    bHandled = TRUE;
    return 0;
}

LRESULT CWndBase::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_TIMER) OnTimer(uMsg, wParam, lParam, bHandled);
    // The flag must come in as FALSE, or no message gets past this point. When OnTimer sets it,
    // the message ends with 0, whatever OnTimer itself returned.
    if (bHandled) return 0;
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CWndBase::Notify(TNotifyUI& msg)
{
    // A type without a branch below is dropped: nothing goes on to WindowImplBase::Notify.
    const CDuiString& type = msg.sType;
    if (type.CompareNoCase(L"click") == 0) OnClick(msg);
    else if (type.CompareNoCase(L"return") == 0) OnReturn(msg);
    else if (type.CompareNoCase(L"valuechanged") == 0) OnValueChange(msg);
    else if (type.CompareNoCase(L"selectchanged") == 0) OnSelectChange(msg);
    else if (type.CompareNoCase(L"windowinit") == 0) OnPrepar();
    else if (type.CompareNoCase(L"itemclick") == 0) OnItemClick(msg);
    else if (type.CompareNoCase(L"itemselect") == 0) OnItemSelect(msg);
    else if (type.CompareNoCase(L"tabselect") == 0) OnTabSelect(msg);
    else if (type.CompareNoCase(L"menu") == 0) OnMenu(msg);
    else if (type.CompareNoCase(L"killfocus") == 0) OnKillFocusNotify(msg);
    else if (type.CompareNoCase(L"setfocus") == 0) OnSetFocusNotify(msg);
    else if (type.CompareNoCase(L"textchanged") == 0) OnTextChange(msg);
    else if (type.CompareNoCase(L"mouseenter") == 0) OnMouseEnter(msg);
    else if (type.CompareNoCase(L"mouseleave") == 0) OnMouseLeave(msg);
}
