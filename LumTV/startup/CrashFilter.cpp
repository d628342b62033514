#include "CrashFilter.h"
#include "Log.h"

#include <atomic>
#include <csignal>

namespace {

std::atomic<ObsExceptionFilter> g_filter{nullptr};
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnFatalSignal(int signalNumber)
{
    // Once only: a fault inside the filter ends the process by default.
    std::signal(signalNumber, SIG_DFL);
    WriteCrashToLog(signalNumber);   // the log says where, whatever the filter does
    if (ObsExceptionFilter filter = g_filter.exchange(nullptr)) filter(signalNumber);
    std::raise(signalNumber);
}

} // namespace

void SetEngineCrashFilter(ObsExceptionFilter filter)
{
    g_filter = filter;
    if (!filter) return;
    PrepareCrashLog();
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int signalNumber : kSignals) sigaction(signalNumber, &action, nullptr);
}
