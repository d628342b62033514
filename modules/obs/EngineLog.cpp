#include "EngineLog.h"
#include "win32/LogSink.h"

namespace {

// The module's lines, and those of the common code linked into it, go to the
// program's logger: a second logger here would append to the same daily file.
void ForwardToHost(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    if (LogSinkFn host = HostLogSink())
        host(file, line, level, format, args);
}

const bool g_forwarding = (SetLogSink(&ForwardToHost), true);

} // namespace

void EngineLogLine(const wchar_t* file, int line, int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    LogToSink(file, line, level, format, args);
    va_end(args);
}
