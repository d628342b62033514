// One running KavroTVPlus per user. The guard is the named mutex "星澜助手锁"; a
// later start finds it taken and asks the running copy, over a per-user socket,
// to bring its window to the front. The running copy answers on its UI thread by
// raising the first of its main, login and splash windows that exists.
#pragma once
#include "win32/Kernel.h"

#include <memory>
#include <string>

class CInstanceRelay;

class CSingleInstance {
public:
    enum eAcquire { INSTANCE_FIRST, INSTANCE_OTHER_RUNNING, INSTANCE_FAILED };

    CSingleInstance();
    ~CSingleInstance();   // stops answering and closes the mutex

    // FIRST: this is the only copy, and later starts queue their requests already.
    // OTHER_RUNNING: another copy holds the guard and has been asked to show itself.
    // FAILED: the mutex could not be made.
    eAcquire Acquire();
    // Once the window toolkit is up: answer the queued and later requests.
    bool StartAnswering();
    // Closes the mutex handle (and stops answering); the next start goes ahead.
    void Release();

private:
    HANDLE m_hMutex = nullptr;
    CInstanceSocket m_socket;
    std::unique_ptr<CInstanceRelay> m_pRelay;
};

// The running copy's answer: the first window found of the main window ("MainWnd",
// "星澜助手"), the login window ("Login", "星澜登录") and the splash ("WndSplash",
// "星澜启动界面") is restored when minimised, shown and brought to the front.
// UI thread. False when none of them exists.
bool RaiseRunningWindow();
