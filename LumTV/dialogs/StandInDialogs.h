// The source, settings and room dialogs of the main window, each a stand-in until
// its own window replaces it (then its class leaves this file). The constructors
// are the ones the openers call: layout, layout folder, main window and, for the
// source dialogs, the name of the source to edit (empty: add a new one).
#pragma once
#include "StandInDialog.h"

class CWndSelectWnd : public CStandInDialog {
public:
    CWndSelectWnd(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加窗口画面") {}
};

class CWndSelectScreen : public CStandInDialog {
public:
    CWndSelectScreen(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"选择要录制的显示器") {}
};

class CWndSelectCame : public CStandInDialog {
public:
    CWndSelectCame(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加摄像头") {}
};

class CWndSelectVideoStream : public CStandInDialog {
public:
    CWndSelectVideoStream(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加直播流") {}
};

class CWndSelectVideo : public CStandInDialog {
public:
    CWndSelectVideo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加单个视频") {}
};

class CWndSelectVideoList : public CStandInDialog {
public:
    CWndSelectVideoList(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加视频列表") {}
};

class CWndSelectImg : public CStandInDialog {
public:
    CWndSelectImg(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加图片") {}
};

class CWndSelectImageStandby : public CStandInDialog {
public:
    CWndSelectImageStandby(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"待机图片") {}
};

class CWndSelectLogo : public CStandInDialog {
public:
    CWndSelectLogo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加LOGO") {}
};

class CWndSelectAnim : public CStandInDialog {
public:
    CWndSelectAnim(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加动画") {}
};

class CWndSelectTextBack : public CStandInDialog {
public:
    CWndSelectTextBack(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"带背景文字") {}
};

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

class CWndSelectFont : public CStandInDialog {
public:
    CWndSelectFont(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加文本") {}
};

class CWndSelectTimer : public CStandInDialog {
public:
    CWndSelectTimer(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString name)
        : CStandInDialog(skinFile, skinFolder, mainWnd, name, L"添加计时器") {}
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

class CWndSelectVoice : public CStandInDialog {
public:
    CWndSelectVoice(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd)
        : CStandInDialog(skinFile, skinFolder, mainWnd, DuiLib::CDuiString(), L"音效与氛围") {}
};

class CWndSelectDraw : public CStandInDialog {
public:
    CWndSelectDraw(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd)
        : CStandInDialog(skinFile, skinFolder, mainWnd, DuiLib::CDuiString(), L"画笔") {}
};

class CWndSetting : public CStandInDialog {
public:
    CWndSetting(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd)
        : CStandInDialog(skinFile, skinFolder, mainWnd, DuiLib::CDuiString(), L"设置") {}
};
