// The source-lock window: a small pop-up beside the preview. Made, placed and
// shown; its lock button is the lock dialog's issue.
#pragma once
#include "WndBase.h"

class CWndLockRes : public CWndBase {
public:
    CWndLockRes(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* mainWnd)
        : CWndBase(skinFile, skinFolder, mainWnd, true) {}

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndLockRes"; }
};
