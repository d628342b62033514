// The daily log files shared by the programs, and the remote log.
//
//   LogAt(__FILEW__, __LINE__)(4, L"Init param duration: %ld", ms);
//
// Wide formats follow glibc: "%ls" for wide string arguments.
#pragma once
#include "Lock.h"
#include "win32/WinTypes.h"
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

enum LogLevel {
    LOG_APPBEGIN = 1, LOG_APPEND = 2, LOG_SAY = 4, LOG_WARNING = 8,
    LOG_TRACE = 16, LOG_ERROR = 32, LOG_DEBUG = 64,
};

class CLog {
public:
    static CLog* GetInstance();

    void Write(const wchar_t* file, int line, int level, const wchar_t* format, va_list args);
    void DeleteOldLogs(DWORD keepDays);
    static const wchar_t* LevelName(int level);
    void ReadRegistrySettings();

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
    ~CLog();
    void Init();
    void OpenTodaysFile(const SYSTEMTIME& now);
    void Now(SYSTEMTIME* time);
    friend struct CLogGuard;

    CCriticalSection m_lock;
    std::wstring m_strFolder;        // ends with "/"
    WORD m_wDay = 100;               // day of the month of the open file; 100: none yet
    FILE* m_pFile = nullptr;
    std::function<void(SYSTEMTIME*)> m_clock;
    wchar_t m_szLine[2048];
};

// The writer LogAt returns: bound to one call's source file and line.
class LogPrint {
public:
    LogPrint(const wchar_t* file, int line) : m_pFile(file), m_nLine(line) {}
    void operator()(int level, const wchar_t* format, ...) const;

private:
    const wchar_t* m_pFile;
    int m_nLine;
};

inline LogPrint LogAt(const wchar_t* file, int line) { return LogPrint(file, line); }

#define KAVRO_WIDEN2(x) L##x
#define KAVRO_WIDEN(x) KAVRO_WIDEN2(x)
// The calling source file's name, without its folders.
#define __FILEW__ (wcsrchr(KAVRO_WIDEN(__FILE__), L'/') ? wcsrchr(KAVRO_WIDEN(__FILE__), L'/') + 1 : KAVRO_WIDEN(__FILE__))

// Formats one line and queues it for the site's remote log (1 information or a
// successful call, 2 a failure).
void RemoteLog(int type, const wchar_t* format, ...);
