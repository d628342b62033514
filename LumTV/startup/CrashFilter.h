// The program's crash handler: on a fatal signal the engine's filter runs (it writes
// its own note), the faulting thread's backtrace goes to the daily log, then the
// signal takes its default course.
#pragma once
#include "IObsCore.h"

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT, and gives
// the calling thread an alternate signal stack (threads made by CreateThread or
// CThread have their own); null leaves the default handling.
void SetEngineCrashFilter(ObsExceptionFilter filter);
