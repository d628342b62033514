// One running copy of a program per user. The guard is a named mutex; a later start
// finds it taken and asks the running copy, over a per-user socket, to bring its
// window to the front. The running copy answers on its UI thread by raising the
// first of its windows (class and title) that exists.
#pragma once
#include "win32/Kernel.h"

#include <memory>
#include <string>
#include <vector>

class CInstanceRelay;

struct stInstanceWindow {
    std::wstring className;
    std::wstring title;
};

class CInstanceGuard {
public:
    enum eAcquire { INSTANCE_FIRST, INSTANCE_OTHER_RUNNING, INSTANCE_FAILED };

    // mutexName: the guard; socketName: where later starts ask; windows: what is
    // raised, the first that exists, in this order.
    CInstanceGuard(std::wstring mutexName, std::wstring socketName, std::vector<stInstanceWindow> windows);
    ~CInstanceGuard();   // stops answering and closes the mutex

    // FIRST: this is the only copy, and later starts queue their requests already.
    // OTHER_RUNNING: another copy holds the guard and has been asked to show itself.
    // FAILED: the mutex could not be made.
    eAcquire Acquire();
    // Once the window toolkit is up: answer the queued and later requests.
    bool StartAnswering();
    // Closes the mutex handle (and stops answering); the next start goes ahead.
    void Release();
    // UI thread: restores when minimised, shows and brings to the front the first of
    // the windows that exists. False when none of them exists.
    bool RaiseWindow() const;

private:
    std::wstring m_strMutexName;
    std::wstring m_strSocketName;
    std::vector<stInstanceWindow> m_windows;
    HANDLE m_hMutex = nullptr;
    CInstanceSocket m_socket;
    std::unique_ptr<CInstanceRelay> m_pRelay;
};
