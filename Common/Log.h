// The daily log files shared by the programs, and the remote log. Lines are
// written with LogAt (win32/LogSink.h); a program calls InstallDailyLog first thing
// so that they reach the daily file.
//
//   LogAt(__FILEW__, __LINE__)(4, L"Init param duration: %ld", ms);
#pragma once
#include "Lock.h"
#include "win32/LogSink.h"
#include "win32/WinTypes.h"
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

class CLog {
public:
    static CLog* GetInstance();

    void Write(const wchar_t* file, int line, int level, const wchar_t* format, va_list args);
    void DeleteOldLogs(DWORD keepDays);
    static const wchar_t* LevelName(int level);
    void ReadRegistrySettings();

    // The program's end: the file is closed and every later line is refused. The
    // logger itself is never destroyed, so a thread that outlives the end may still
    // call it safely.
    void End();

    // Tests: read the clock from elsewhere, and reopen under a fresh data folder.
    void SetClock(std::function<void(SYSTEMTIME*)> clock);
    void ResetForTest();
    std::wstring GetFolder() const { return m_strFolder; }

    DWORD m_dwLogType = 3;
    DWORD m_dwLogHeadLevel = 3;
    DWORD m_dwLogLevel = 0x27;
    DWORD m_dwKeepDays = 30;

private:
    CLog();
    ~CLog() = delete;   // lives until the process is gone: see End
    void Init();
    void OpenTodaysFile(const SYSTEMTIME& now);
    void CloseFile();
    void Now(SYSTEMTIME* time);
    friend struct CLogGuard;

    CCriticalSection m_lock;
    std::wstring m_strFolder;        // ends with "/"
    WORD m_wDay = 100;               // day of the month of the open file; 100: none yet
    FILE* m_pFile = nullptr;
    bool m_bEnded = false;
    std::function<void(SYSTEMTIME*)> m_clock;
    wchar_t m_szLine[2048];
};

// Makes the daily log the process's log sink.
void InstallDailyLog();

// For a crash handler. PrepareCrashLog, once before any crash, loads and opens what
// the others need; they use only async-signal-safe calls.
void PrepareCrashLog();
// Writes the signal and the interrupted thread's frames, unwound from the signal's
// context (`context`, the handler's third argument), into the daily file and the
// error output. A jump to a wild address is stepped over to its caller, and a frame
// that cannot be read ends the walk rather than the handler.
void WriteCrashToLog(int signalNumber, const siginfo_t* info, void* context);
// The handler, installed with SA_NODEFER, calls ReturnFromGuardedFault
// (win32/CrashFrames.h) first thing: the walk runs as a guarded step.

// Formats one line and queues it for the site's remote log (1 information or a
// successful call, 2 a failure).
void RemoteLog(int type, const wchar_t* format, ...);
