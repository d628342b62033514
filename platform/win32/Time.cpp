#include "Time.h"

#include <ctime>

namespace {

constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kMsPerDay = 86400000;
// FILETIME counts from 1601-01-01; the largest valid value has the top bit clear.
constexpr ULONGLONG kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// Days since 1970-01-01 of a proleptic Gregorian date (exact integer arithmetic).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, long long* y, unsigned* m, unsigned* d)
{
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (long long)yoe + era * 400 + (*m <= 2);
}

unsigned DaysInMonth(unsigned year, unsigned month)
{
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

const long long kEpoch1601 = DaysFromCivil(1601, 1, 1);

} // namespace

DWORD GetTickCount()
{
    return (DWORD)GetTickCount64();
}

ULONGLONG GetTickCount64()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (ULONGLONG)ts.tv_sec * 1000 + (ULONGLONG)ts.tv_nsec / 1000000;
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (!time)
        return;
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    localtime_r(&ts.tv_sec, &local);
    time->wYear = (WORD)(local.tm_year + 1900);
    time->wMonth = (WORD)(local.tm_mon + 1);
    time->wDayOfWeek = (WORD)local.tm_wday;
    time->wDay = (WORD)local.tm_mday;
    time->wHour = (WORD)local.tm_hour;
    time->wMinute = (WORD)local.tm_min;
    time->wSecond = (WORD)local.tm_sec;
    time->wMilliseconds = (WORD)(ts.tv_nsec / 1000000);
}

// The SYSTEMTIME is a calendar date and time; no time zone enters, so adding whole
// days in FILETIME units and converting back moves the date by exactly that much.
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, FILETIME* fileTime)
{
    if (!time || !fileTime)
        return FALSE;
    if (time->wYear < 1601 || time->wYear > 30827 || time->wMonth < 1 || time->wMonth > 12 ||
        time->wDay < 1 || time->wDay > DaysInMonth(time->wYear, time->wMonth) || time->wHour > 23 ||
        time->wMinute > 59 || time->wSecond > 59 || time->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG days = (ULONGLONG)(DaysFromCivil(time->wYear, time->wMonth, time->wDay) - kEpoch1601);
    ULONGLONG ms = days * kMsPerDay + ((ULONGLONG)time->wHour * 3600 + time->wMinute * 60 + time->wSecond) * 1000 +
                   time->wMilliseconds;
    ULONGLONG ticks = ms * kTicksPerMs;
    fileTime->dwLowDateTime = (DWORD)ticks;
    fileTime->dwHighDateTime = (DWORD)(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* time)
{
    if (!fileTime || !time)
        return FALSE;
    ULONGLONG ticks = ((ULONGLONG)fileTime->dwHighDateTime << 32) | fileTime->dwLowDateTime;
    if (ticks > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG ms = ticks / kTicksPerMs;
    long long days = (long long)(ms / kMsPerDay);
    ULONGLONG rest = ms % kMsPerDay;
    long long year;
    unsigned month, day;
    CivilFromDays(days + kEpoch1601, &year, &month, &day);
    time->wYear = (WORD)year;
    time->wMonth = (WORD)month;
    time->wDay = (WORD)day;
    time->wDayOfWeek = (WORD)((days + 1) % 7);   // 1601-01-01 was a Monday
    time->wHour = (WORD)(rest / 3600000);
    time->wMinute = (WORD)(rest / 60000 % 60);
    time->wSecond = (WORD)(rest / 1000 % 60);
    time->wMilliseconds = (WORD)(rest % 1000);
    return TRUE;
}
