// The program's crash handler: on a fatal signal the faulting thread's backtrace
// goes to the daily log, the engine's filter runs (it writes its own report), then
// the signal takes its default course.
#pragma once
#include "IObsCore.h"

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; null
// leaves the default handling.
void SetEngineCrashFilter(ObsExceptionFilter filter);
