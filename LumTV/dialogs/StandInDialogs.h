// The source, settings and room dialogs of the main window, each a stand-in until
// its own window replaces it (then its class leaves this file). The constructors
// are the ones the openers call: layout, layout folder, main window and, for the
// source dialogs, the name of the source to edit (empty: add a new one).
#pragma once
#include "StandInDialog.h"

class WndSelectTextAnimator : public CStandInDialog {
public:
    WndSelectTextAnimator(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"文字动画背景") {}
};

class WndSelectTextScore : public CStandInDialog {
public:
    WndSelectTextScore(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"文字比分") {}
};

class CWndSelectVoice : public CStandInDialog {
public:
    CWndSelectVoice(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd)
        : CStandInDialog(skinFile, skinFolder, mainWnd, DuiLib::CDuiString(), L"音效与氛围") {}
};
