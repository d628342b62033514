// The site's remote log: a bounded queue filled from any thread and one sender
// thread that posts the lines with the login token.
#include "UploadLog.h"

#include "HttpTransfer.h"
#include "Log.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "win32/Kernel.h"

#include <atomic>
#include <mutex>

// Everything the sender touches. Shared with the sender thread, so a sender left
// running after the destructor's bound still finds it alive.
struct CUploadLog::stShared {
    CCriticalSection csLogs;                 // guards vecLogs, strToken and hEvent's creation
    std::vector<stRemoteLogEntry> vecLogs;   // oldest first
    std::wstring strToken;
    std::atomic<bool> bStop{false};
    bool bEnded = false;                     // under csLogs: the program's end retired it
    HANDLE hEvent = nullptr;                 // manual-reset; set while lines wait

    ~stShared()
    {
        if (hEvent != nullptr)
            CloseHandle(hEvent);
    }
};

namespace {

const wchar_t* const kSource = L"UploadLog";

std::mutex g_instanceLock;
std::atomic<long> g_transferSeconds{3};
CUploadLog* g_pInstance = nullptr;

// Instances ended while a caller that found one before the end may still queue into
// it (RemoteLog from a worker): kept, never freed; one for each end.
std::vector<CUploadLog*>& Retired()
{
    static auto* retired = new std::vector<CUploadLog*>;
    return *retired;
}

struct stInstanceGuard {
    ~stInstanceGuard() { CUploadLog::End(); }
};

} // namespace

const size_t CUploadLog::MaxWaitingLines;
const DWORD CUploadLog::StopWaitMs;

void CUploadLog::SetTransferSecondsForTest(long seconds)
{
    g_transferSeconds = seconds;
}

CUploadLog* CUploadLog::GetInstance()
{
    // The logger must outlive the uploader, whose destructor still logs: make sure
    // the logger exists (and so is torn down later) before the exit guard below.
    CLog::GetInstance();
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_pInstance == nullptr) {
        static stInstanceGuard exitGuard;
        g_pInstance = new CUploadLog();
    }
    return g_pInstance;
}

void CUploadLog::End()
{
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_pInstance == nullptr)
        return;
    {
        CAutoLock lock(&g_pInstance->m_pShared->csLogs);
        g_pInstance->m_pShared->bEnded = true;
    }
    g_pInstance->Stop();
    Retired().push_back(g_pInstance);
    g_pInstance = nullptr;
}

CUploadLog::CUploadLog() : m_pShared(std::make_shared<stShared>()) {}

CUploadLog::~CUploadLog()
{
    Stop();
}

void CUploadLog::Stop()
{
    HANDLE thread;
    {
        CAutoLock lock(&m_pShared->csLogs);
        thread = m_hThread;
        m_hThread = nullptr;
    }
    if (thread == nullptr)
        return;
    m_pShared->bStop = true;
    SetEvent(m_pShared->hEvent);
    if (WaitForSingleObject(thread, StopWaitMs) != WAIT_OBJECT_0) {
        LogAt(kSource, __LINE__)(32, L"remote log sender still busy after %u ms, left to end alone",
                                 (unsigned)StopWaitMs);
        CAutoLock lock(&m_pShared->csLogs);
        m_pShared->vecLogs.clear();
    }
    CloseHandle(thread);   // detaches a sender that is still running
}

bool CUploadLog::SetToken(const std::wstring& token)
{
    CAutoLock lock(&m_pShared->csLogs);
    if (m_pShared->bEnded)
        return false;   // no sender after the end
    m_pShared->strToken = token;
    if (m_hThread != nullptr)
        return true;
    m_pShared->bStop = false;
    if (m_pShared->hEvent == nullptr) {
        // Lines queued before the login would otherwise wait for the next line.
        m_pShared->hEvent = CreateEventW(nullptr, TRUE, m_pShared->vecLogs.empty() ? FALSE : TRUE, nullptr);
        if (m_pShared->hEvent == nullptr)
            return false;
    }
    std::shared_ptr<stShared> shared = m_pShared;
    m_hThread = CreateThread([shared] { SendThreadProc(shared); });
    return m_hThread != nullptr;
}

bool CUploadLog::AddLog(int type, const std::wstring& line)
{
    LogAt(kSource, __LINE__)(4, L"start once remote log");
    LogAt(kSource, __LINE__)(4, L"remote log: %ls", line.c_str());

    size_t waiting = 0;
    bool dropped = false;
    stRemoteLogEntry oldest;
    {
        CAutoLock lock(&m_pShared->csLogs);
        m_pShared->vecLogs.push_back({type, line});
        if (m_pShared->hEvent != nullptr)
            SetEvent(m_pShared->hEvent);
        waiting = m_pShared->vecLogs.size();
        if (waiting > MaxWaitingLines) {
            oldest = m_pShared->vecLogs.front();
            m_pShared->vecLogs.erase(m_pShared->vecLogs.begin());
            dropped = true;
        }
    }
    // Logged outside the queue's lock so that the logger's lock is never taken inside it.
    LogAt(kSource, __LINE__)(4, L"remote log num : %d", (int)waiting);
    if (dropped)
        LogAt(kSource, __LINE__)(32, L"Remote Log Buffer Size:%d, drop the log:type:%d,%ls", (int)waiting,
                                 oldest.nType, oldest.strContent.c_str());
    return true;
}

std::vector<stRemoteLogEntry> CUploadLog::GetWaiting()
{
    CAutoLock lock(&m_pShared->csLogs);
    return m_pShared->vecLogs;
}

void CUploadLog::SendThreadProc(std::shared_ptr<stShared> shared)
{
    // Each line is its own transfer with a 3-s bound, discarding the reply; the stop
    // flag aborts a transfer under way so shutdown is not held by a slow site.
    stHttpTransfer transfer;
    transfer.strUrl = MakeHostUrl(HOST_WEB, "/app/room/liveveskaddlog");
    transfer.nTotalSeconds = g_transferSeconds;
    transfer.pAbort = &shared->bStop;

    while (!shared->bStop) {
        WaitForSingleObject(shared->hEvent, INFINITE);
        if (shared->bStop)
            break;

        std::wstring token;
        stRemoteLogEntry entry;
        bool taken = false;
        {
            // The empty test and the reset share the lock with AddLog, so a line
            // appended meanwhile sets the event again.
            CAutoLock lock(&shared->csLogs);
            token = shared->strToken;
            if (shared->vecLogs.empty()) {
                ResetEvent(shared->hEvent);
            } else {
                entry = shared->vecLogs.front();
                shared->vecLogs.erase(shared->vecLogs.begin());
                taken = true;
            }
        }
        if (!taken || entry.strContent.empty())
            continue;

        // The line may hold "&" and "=": its value and the token are percent-encoded
        // so the form keeps its three fields.
        std::string body = "logType=" + std::to_string(entry.nType) +
                           "&logContent=" + UrlEncode(WideToUtf8(entry.strContent)) +
                           "&token=" + UrlEncode(WideToUtf8(token));
        transfer.strBody = body;
        int result = PerformHttpTransfer(transfer);
        if (shared->bStop)
            break;   // the uploader may be gone; the sender ends quietly
        LogAt(kSource, __LINE__)(4, L"Remote log:%d, logtype:%d, log:%ls", result, entry.nType,
                                 entry.strContent.c_str());
    }
}
