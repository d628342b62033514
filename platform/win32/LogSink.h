// Where every log line of the process goes. The layers and the common code write
// through LogAt; the program installs its logger (the daily log) at start, and until
// then lines are dropped. A module loaded by the program forwards to the program's
// sink (see HostLogSink), so a process has one logger.
//
//   LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"cannot open %ls", path.c_str());
//
// Wide formats follow glibc: "%ls" for wide string arguments.
#pragma once
#include <cstdarg>
#include <cwchar>

enum LogLevel {
    LOG_APPBEGIN = 1, LOG_APPEND = 2, LOG_SAY = 4, LOG_WARNING = 8,
    LOG_TRACE = 16, LOG_ERROR = 32, LOG_DEBUG = 64,
};

typedef void (*LogSinkFn)(const wchar_t* file, int line, int level, const wchar_t* format, va_list args);

// Any thread; null drops the lines from then on.
void SetLogSink(LogSinkFn sink);
void LogToSink(const wchar_t* file, int line, int level, const wchar_t* format, va_list args);

// The sink the program installed, as the program exports it to the modules it
// loads; inside a module, HostLogSink finds the program's one (null when the
// program exports none).
extern "C" LogSinkFn KavroInstalledLogSink();
LogSinkFn HostLogSink();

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
