// The program's crash handler: on a fatal signal the engine's filter runs first
// (it writes its own report), then the signal takes its default course.
#pragma once
#include "IObsCore.h"

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT; null
// leaves the default handling.
void SetEngineCrashFilter(ObsExceptionFilter filter);
