// System-wide figures.
#pragma once
#include "WinTypes.h"

// From /proc/stat: kernel time includes idle time, as the callers expect.
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user);

// Debugger output: written to stderr only while a debugger is attached.
void OutputDebugStringW(LPCWSTR text);
