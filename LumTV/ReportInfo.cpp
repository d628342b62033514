#include "ReportInfo.h"
#include "Log.h"
#include "win32/Kernel.h"

const DWORD CReportInfo::StopWaitMs;

CReportInfo::stShared::~stShared()
{
    if (hEvent != nullptr)
        CloseHandle(hEvent);
}

CReportInfo::CReportInfo(void* mainWnd) : m_pWndMain(mainWnd) {}

CReportInfo::~CReportInfo()
{
    StopMonitorFreezingPic();
}

// The event is the process's own: a named one would be shared with another running
// copy of the program, whose stop would then wake this monitor.
void CReportInfo::MonitorFreezingPic()
{
    StopMonitorFreezingPic();
    auto shared = std::make_shared<stShared>();
    shared->hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (shared->hEvent == nullptr) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CReportInfo: no event for the freezing pic monitor");
        return;
    }
    m_hThread = CreateThread([shared] { MonitorThreadProc(shared); });
    if (m_hThread == nullptr) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CReportInfo: the freezing pic monitor did not start");
        return;
    }
    m_pShared = shared;
}

void CReportInfo::StopMonitorFreezingPic()
{
    if (m_pShared == nullptr)
        return;
    m_pShared->bRunning = false;
    SetEvent(m_pShared->hEvent);
    if (WaitForSingleObject(m_hThread, StopWaitMs) != WAIT_OBJECT_0)
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"=========wait freezing pic thread close time out =============");
    CloseHandle(m_hThread);   // detaches a thread still running; it keeps its state
    m_hThread = nullptr;
    m_pShared.reset();
}

// Sampling the engine's picture is not built yet: the thread only waits for its stop.
void CReportInfo::MonitorThreadProc(std::shared_ptr<stShared> shared)
{
    while (shared->bRunning)
        WaitForSingleObject(shared->hEvent, INFINITE);
}
