// The link window with the browser program: a small pop-up at the right edge of
// the preview. The link itself (shared memory and events) is not built yet: the
// window is made, placed and shown, and its commands do nothing.
#pragma once
#include "WndBase.h"

class CWndCommCtrl : public CWndBase {
public:
    CWndCommCtrl(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* mainWnd)
        : CWndBase(skinFile, skinFolder, mainWnd, true) {}
    // The move command to the browser program; nothing to send without the link.
    void SendMove(int) {}
    void ShowWndLib(bool) {}

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndCommCtrl"; }
};
