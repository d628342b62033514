/*
 * Ends the room dialog from either of two buttons and raises the opener's flag for the one that
 * reports a change.
 */
#include "WndSetRoomHead.h"

using namespace DuiLib;

CWndSetRoomHead::CWndSetRoomHead(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, bool* changed)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pChanged(changed)
{
}

void CWndSetRoomHead::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_ROOM_BTN_CHANGED") {
        // Set before OnOK, so the flag already stands when the dialog ends.
        if (m_pChanged) *m_pChanged = true;
        OnOK();
    } else if (name == L"closebtn") {
        OnCloseBtn();
    }
}
