// Time as the callers count it.
#pragma once
#include "WinTypes.h"

// CLOCK_MONOTONIC in milliseconds, cut to 32 bits so unsigned wrap arithmetic holds.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
void GetLocalTime(SYSTEMTIME* time);
// Local calendar time <-> 100 ns units since 1601-01-01, for day arithmetic.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time);
