#include "LogSink.h"

#include <atomic>
#include <dlfcn.h>

namespace {

constinit std::atomic<LogSinkFn> g_sink{nullptr};

} // namespace

void SetLogSink(LogSinkFn sink)
{
    g_sink.store(sink);
}

void LogToSink(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    if (LogSinkFn sink = g_sink.load())
        sink(file, line, level, format, args);
}

extern "C" __attribute__((visibility("default"))) LogSinkFn KavroInstalledLogSink()
{
    return g_sink.load();
}

// A module keeps its own copy of this file hidden (its static libraries are not
// exported), so the program's copy is the one found by name in the global scope.
LogSinkFn HostLogSink()
{
    using Getter = LogSinkFn (*)();
    static const Getter getter = [] {
        auto found = (Getter)dlsym(RTLD_DEFAULT, "KavroInstalledLogSink");
        return found == &KavroInstalledLogSink ? nullptr : found;
    }();
    return getter ? getter() : nullptr;
}

void LogPrint::operator()(int level, const wchar_t* format, ...) const
{
    va_list args;
    va_start(args, format);
    LogToSink(m_pFile, m_nLine, level, format, args);
    va_end(args);
}
