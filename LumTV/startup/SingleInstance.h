// One running KavroTVPlus per user. The guard is the named mutex "星澜助手锁"; a
// later start finds it taken and asks the running copy, over a per-user socket,
// to bring its window to the front. The running copy answers on its UI thread by
// raising the first of its main, login and splash windows that exists.
#pragma once
#include "InstanceGuard.h"

class CSingleInstance : public CInstanceGuard {
public:
    CSingleInstance();
};

// The running copy's answer: the first window found of the main window ("MainWnd",
// "星澜助手"), the login window ("Login", "星澜登录") and the splash ("WndSplash",
// "星澜启动界面") is restored when minimised, shown and brought to the front.
// UI thread. False when none of them exists.
bool RaiseRunningWindow();
