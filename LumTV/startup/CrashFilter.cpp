#include "CrashFilter.h"
#include "Log.h"
#include "win32/CrashFrames.h"
#include "win32/Kernel.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<ObsExceptionFilter> g_filter{nullptr};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// The thread whose crash is being written: one record at a time, so that two threads
// crashing together do not mix their lines.
constinit std::atomic<pid_t> g_crashingThread{0};
// A second crashing thread waits this long for the first one's record, which ends
// the process; a record that takes longer has hung, and the process ends anyway.
const int kOtherCrashWaitMs = 10000;

void WaitForTheOtherCrash()
{
    const timespec step{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < kOtherCrashWaitMs; waited += 10)
        nanosleep(&step, nullptr);
}

struct stFilterCall {
    ObsExceptionFilter filter;
    int signalNumber;
};

void RunFilter(void* argument)
{
    auto* call = static_cast<stFilterCall*>(argument);
    call->filter(call->signalNumber);
}

void OnFatalSignal(int signalNumber, siginfo_t* info, void* context)
{
    // A fault inside a guarded step of this handler (the filter, the walk) ends only
    // that step.
    ReturnFromGuardedFault();
    pid_t self = gettid();
    pid_t owner = 0;
    if (!g_crashingThread.compare_exchange_strong(owner, self)) {
        if (owner != self)
            WaitForTheOtherCrash();
        EndBySignal(signalNumber);   // a fault of the handler itself ends the process
    }
    // The engine's note first: it is one write, where the walk reads a broken stack.
    stFilterCall call{g_filter.exchange(nullptr), signalNumber};
    if (call.filter)
        RunCrashStepGuarded(&RunFilter, &call);
    WriteCrashToLog(signalNumber, info, context);
    EndBySignal(signalNumber);
}

} // namespace

void SetEngineCrashFilter(ObsExceptionFilter filter)
{
    g_filter = filter;
    if (!filter) return;
    PrepareCrashLog();
    // A stack overflow is reported only from a stack of its own.
    UseAlternateSignalStack();
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    // Not deferred: a fault inside the handler comes back to it, to end a guarded
    // step or the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
}
