// The live statistics window, shown beside the preview while live. Made, placed
// and shown; its figures are the statistics issue's.
#pragma once
#include "WndBase.h"

class CWndObsOnLineInfo : public CWndBase {
public:
    CWndObsOnLineInfo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, void* mainWnd)
        : CWndBase(skinFile, skinFolder, mainWnd, true) {}

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndObsOnLineInfo"; }
};
