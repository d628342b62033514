// The site's remote log: lines wait (at most 20, the newest) until the login token
// arrives, then one sender thread posts them one by one.
#pragma once
#include "Lock.h"
#include "win32/WinTypes.h"
#include <memory>
#include <string>
#include <vector>

struct stRemoteLogEntry {
    int nType = 0;
    std::wstring strContent;
};

class CUploadLog {
public:
    static CUploadLog* GetInstance();
    // Stops the sender as the program's end does (lines waiting are dropped after a
    // bounded wait), so that the transfer library can go after it. The instance ended
    // is kept: a thread that found it before may still queue into it. The next
    // GetInstance makes a new one.
    static void End();

    bool SetToken(const std::wstring& token);
    bool AddLog(int type, const std::wstring& line);

    static const size_t MaxWaitingLines = 20;
    static const DWORD StopWaitMs = 3000;
    // Each line's transfer bound (3 s); a test makes it longer than the stop's wait,
    // so that a stop that sat it out would show.
    static void SetTransferSecondsForTest(long seconds);

    CUploadLog();
    ~CUploadLog();
    // What is waiting now, oldest first (tests and diagnostics).
    std::vector<stRemoteLogEntry> GetWaiting();

private:
    void Stop();
    struct stShared;                        // what the sender thread uses; outlives a detached sender
    static void SendThreadProc(std::shared_ptr<stShared> shared);

    std::shared_ptr<stShared> m_pShared;
    HANDLE m_hThread = nullptr;
};
