// The source, settings and room dialogs of the main window, each a stand-in until
// its own window replaces it (then its class leaves this file). The constructors
// are the ones the openers call: layout, layout folder, main window and, for the
// source dialogs, the name of the source to edit (empty: add a new one).
#pragma once
#include "StandInDialog.h"

class CWndSelectAnim : public CStandInDialog {
public:
    CWndSelectAnim(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加动画") {}
};

class CWndSelectBrowser : public CStandInDialog {
public:
    CWndSelectBrowser(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"浏览器画面") {}
};

class CWndSelectGame : public CStandInDialog {
public:
    CWndSelectGame(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd)
        : CStandInDialog(skinFile, skinFolder, mainWnd, DuiLib::CDuiString(), L"添加游戏画面") {}
};

class CWndSelectDraw : public CStandInDialog {
public:
    CWndSelectDraw(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd)
        : CStandInDialog(skinFile, skinFolder, mainWnd, DuiLib::CDuiString(), L"画笔") {}
};
