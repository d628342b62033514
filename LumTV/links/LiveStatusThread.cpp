#include "LiveStatusThread.h"
#include "ByteBuffer.h"
#include "JsonText.h"
#include "Log.h"
#include "SiteUrl.h"
#include "ThirdCommon.h"
#include "win32/Kernel.h"

const DWORD LiveStatusThread::StopWaitMs;

LiveStatusThread::stShared::~stShared()
{
    if (hEvent != nullptr)
        CloseHandle(hEvent);
}

// The wake-up event is the process's own (unnamed), so that another running copy
// of the program cannot wake this worker or take its wake-ups. It starts set: the
// worker's first pass finds nothing and resets it.
LiveStatusThread::LiveStatusThread() : m_pShared(std::make_shared<stShared>())
{
    m_pShared->hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    if (m_pShared->hEvent == nullptr) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"LiveStatusThread: no event, no live status reports");
        return;
    }
    std::shared_ptr<stShared> shared = m_pShared;
    m_hThread = CreateThread([shared] { ThreadProc(shared); });
}

LiveStatusThread::~LiveStatusThread()
{
    Stop();
}

bool LiveStatusThread::PushLiveStatus(std::string body)
{
    CAutoLock lock(&m_pShared->csPending);
    m_pShared->strPending = std::move(body);
    if (m_pShared->hEvent != nullptr)
        SetEvent(m_pShared->hEvent);
    return true;
}

void LiveStatusThread::Stop()
{
    if (m_hThread == nullptr)
        return;
    m_pShared->bStop = true;
    SetEvent(m_pShared->hEvent);
    // The stop flag also aborts a request in flight; a worker still in it after the
    // bound is left to end on its own with its shared state, and sends nothing more.
    if (WaitForSingleObject(m_hThread, StopWaitMs) != WAIT_OBJECT_0)
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"LiveStatusThread::Stop wait thread close time out");
    CloseHandle(m_hThread);
    m_hThread = nullptr;
}

void LiveStatusThread::ThreadProc(std::shared_ptr<stShared> shared)
{
    while (!shared->bStop) {
        WaitForSingleObject(shared->hEvent, INFINITE);
        if (shared->bStop)
            break;
        std::string body;
        {
            // The empty test and the reset go together, so no push is lost between them.
            CAutoLock lock(&shared->csPending);
            if (shared->strPending.empty())
                ResetEvent(shared->hEvent);
            else
                body.swap(shared->strPending);
        }
        if (!body.empty())
            SetLiveStatus(body, &shared->bStop);
    }
}

bool LiveStatusThread::SetLiveStatus(const std::string& body, const std::atomic<bool>* abort)
{
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeSiteUrl("/app/room/updatelivestatus"), body, &reply, false, abort))
        return false;
    Json::Value root;
    if (!ParseJsonText(std::string(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize()), root))
        return false;
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"LiveStatusThread::SetLiveStatus live_status=%lc\r\n", (wint_t)body.back());
    return true;
}
