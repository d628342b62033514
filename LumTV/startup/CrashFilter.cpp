#include "CrashFilter.h"
#include "Log.h"
#include "win32/CrashFrames.h"

#include <atomic>

namespace {

std::atomic<ObsExceptionFilter> g_filter{nullptr};

struct stFilterCall {
    ObsExceptionFilter filter;
    int signalNumber;
};

void RunFilter(void* argument)
{
    auto* call = static_cast<stFilterCall*>(argument);
    call->filter(call->signalNumber);
}

void WriteCrashRecord(int signalNumber, siginfo_t* info, void* context)
{
    // The engine's note first: it is one write, where the walk reads a broken stack.
    stFilterCall call{g_filter.exchange(nullptr), signalNumber};
    if (call.filter)
        RunCrashStepGuarded(&RunFilter, &call);
    WriteCrashToLog(signalNumber, info, context);
}

} // namespace

void SetEngineCrashFilter(ObsExceptionFilter filter)
{
    g_filter = filter;
    if (!filter) return;
    PrepareCrashLog();
    InstallCrashHandler(&WriteCrashRecord);
}
