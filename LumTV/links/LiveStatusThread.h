// The live-status reporter: a worker that posts the newest live-status request to
// the site ("/app/room/updatelivestatus"), so the UI thread never waits for it.
//
//   reporter.PushLiveStatus("token=" + token + "&live_status=1");
#pragma once
#include "Lock.h"
#include "win32/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>

class LiveStatusThread {
public:
    LiveStatusThread();
    ~LiveStatusThread();   // Stop
    LiveStatusThread(const LiveStatusThread&) = delete;
    LiveStatusThread& operator=(const LiveStatusThread&) = delete;

    // Any thread: replaces the request waiting to be sent and wakes the worker.
    bool PushLiveStatus(std::string body);
    // Ends the worker: a request in flight is aborted; waits at most StopWaitMs.
    void Stop();

    static const DWORD StopWaitMs = 100;

private:
    struct stShared {
        CCriticalSection csPending;       // guards strPending and the event's reset
        std::string strPending;           // empty: nothing to send
        HANDLE hEvent = nullptr;          // manual-reset; set while a request waits
        std::atomic<bool> bStop{false};
        ~stShared();
    };
    static void ThreadProc(std::shared_ptr<stShared> shared);
    // The worker's send step: true when the reply arrived and is JSON.
    static bool SetLiveStatus(const std::string& body, const std::atomic<bool>* abort);

    std::shared_ptr<stShared> m_pShared;
    HANDLE m_hThread = nullptr;
};
