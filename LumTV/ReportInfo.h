// The frozen-picture monitor's object and its thread's start and bounded stop.
// The thread only waits for its stop so far: the sampling of the engine's pictures
// and the report to the site are not built yet.
#pragma once
#include "win32/WinTypes.h"

#include <atomic>
#include <memory>

class CReportInfo {
public:
    explicit CReportInfo(void* mainWnd);
    ~CReportInfo();   // stops the monitor as StopMonitorFreezingPic does
    CReportInfo(const CReportInfo&) = delete;
    CReportInfo& operator=(const CReportInfo&) = delete;

    // (Re)starts the monitor thread; a thread of an earlier start is stopped first.
    void MonitorFreezingPic();
    // Clears the running flag, wakes the thread and waits for it at most StopWaitMs;
    // a thread that has not ended then is left to end by itself.
    void StopMonitorFreezingPic();
    bool IsMonitorRunning() const { return m_hThread != nullptr; }

    static const DWORD StopWaitMs = 500;

private:
    struct stShared {
        std::atomic<bool> bRunning{true};
        HANDLE hEvent = nullptr;   // auto-reset; wakes the thread to look at bRunning
        ~stShared();
    };
    static void MonitorThreadProc(std::shared_ptr<stShared> shared);

    void* m_pWndMain;
    std::shared_ptr<stShared> m_pShared;
    HANDLE m_hThread = nullptr;
};
