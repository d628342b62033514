/*
 * Checks conversion between calendar dates and 64-bit counts of 100 ns units, then local time and
 * the tick counters. Date, Ticks and FromTicks form a chain the tests reuse: build a date, turn it
 * into a count, do arithmetic on the count and turn it back. The clock tests take their readings
 * in a fixed order, since their bounds depend on which one came first.
 */
#include "win32/Time.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

// Nothing is validated and wDayOfWeek stays 0, so impossible dates can be built, and the
// conversion has to work without a correct weekday.
SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD ms = 0)
{
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

ULONGLONG Ticks(const SYSTEMTIME& t)
{
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&t, &ft));
    return ((ULONGLONG)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

SYSTEMTIME FromTicks(ULONGLONG ticks)
{
    // The low half comes first, in the order of FILETIME's fields.
    FILETIME ft{(DWORD)ticks, (DWORD)(ticks >> 32)};
    SYSTEMTIME t{};
    EXPECT_TRUE(FileTimeToSystemTime(&ft, &t));
    return t;
}

// 24 x 3600 seconds x 10,000,000 units per second.
constexpr ULONGLONG kDay = 864000000000ull;   // 100 ns units

} // namespace

TEST(FileTime, KnownInstants)
{
    EXPECT_EQ(Ticks(Date(1601, 1, 1)), 0u);
    // 134774 days lie between 1601 and 1970, and 134774 x kDay gives this number.
    EXPECT_EQ(Ticks(Date(1970, 1, 1)), 116444736000000000ull);
    // 1.5 seconds later is 15,000,000 units more.
    EXPECT_EQ(Ticks(Date(1970, 1, 1, 0, 0, 1, 500)), 116444736015000000ull);
}

TEST(FileTime, WholeDaysMoveTheDateExactly)
{
    struct {
        SYSTEMTIME from;
        int days;
        WORD year, month, day, dayOfWeek;
    } cases[] = {
        {Date(2024, 2, 28, 23, 59, 59, 999), 1, 2024, 2, 29, 4},   // leap day, a Thursday
        {Date(2023, 2, 28, 12), 1, 2023, 3, 1, 3},
        {Date(2023, 12, 31, 8, 30), 1, 2024, 1, 1, 1},
        {Date(2024, 1, 5), 0, 2024, 1, 5, 5},                       // a Friday
        {Date(2024, 3, 31, 2, 30), -30, 2024, 3, 1, 5},             // across a daylight-saving change elsewhere
        {Date(2000, 3, 1), -1, 2000, 2, 29, 2},                     // 2000 is a leap year
        {Date(1900, 3, 1), -1, 1900, 2, 28, 3},                     // 1900 is not
    };
    for (const auto& c : cases) {
        // The product is signed and then cast, so a negative day count wraps; the unsigned
        // addition wraps back and in effect subtracts.
        SYSTEMTIME t = FromTicks(Ticks(c.from) + (ULONGLONG)((long long)c.days * (long long)kDay));
        EXPECT_EQ(t.wYear, c.year);
        EXPECT_EQ(t.wMonth, c.month);
        EXPECT_EQ(t.wDay, c.day);
        EXPECT_EQ(t.wDayOfWeek, c.dayOfWeek) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(t.wHour, c.from.wHour);   // the time of day is untouched
        EXPECT_EQ(t.wMinute, c.from.wMinute);
        EXPECT_EQ(t.wMilliseconds, c.from.wMilliseconds);
    }
}

TEST(FileTime, InvalidDatesAreRefused)
{
    // Each entry breaks a single rule: a day its month lacks, month 0 or 13, day 0, a year before
    // 1601, or a time field one past its largest value.
    SYSTEMTIME bad[] = {Date(2023, 2, 29), Date(2024, 2, 30), Date(2024, 13, 1), Date(2024, 0, 1),
                        Date(2024, 4, 31), Date(2024, 1, 0), Date(1600, 12, 31), Date(2024, 1, 1, 24),
                        Date(2024, 1, 1, 0, 60), Date(2024, 1, 1, 0, 0, 60), Date(2024, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& t : bad) {
        FILETIME ft;
        EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour;
    }
    // Only the top bit of the 64-bit count is set, the smallest value that is negative when read
    // as signed.
    FILETIME tooLarge{0, 0x80000000u};
    SYSTEMTIME out;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &out));
}

TEST(LocalTime, MatchesTheCLibraryAndCarriesTheWeekday)
{
    SYSTEMTIME t{};
    GetLocalTime(&t);
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Both readings fall into the same minute unless the test straddles one.
    if (t.wSecond <= 58) {
        // The C library counts years from 1900 and months from 0; weekdays start at Sunday as 0 on
        // both sides.
        EXPECT_EQ(t.wYear, local.tm_year + 1900);
        EXPECT_EQ(t.wMonth, local.tm_mon + 1);
        EXPECT_EQ(t.wDay, local.tm_mday);
        EXPECT_EQ(t.wDayOfWeek, local.tm_wday);
        EXPECT_EQ(t.wHour, local.tm_hour);
    }
    EXPECT_LT(t.wMilliseconds, 1000);
    // The weekday agrees with the calendar arithmetic.
    SYSTEMTIME back = FromTicks(Ticks(t));
    EXPECT_EQ(back.wDayOfWeek, t.wDayOfWeek);
}

TEST(TickCount, MonotonicAndCutTo32Bits)
{
    ULONGLONG before64 = GetTickCount64();
    DWORD before = GetTickCount();
    timespec pause{0, 20 * 1000000};
    nanosleep(&pause, nullptr);
    ULONGLONG after64 = GetTickCount64();
    DWORD after = GetTickCount();
    EXPECT_GE(after64, before64 + 20);
    // The difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it is 32.
    EXPECT_GE((DWORD)(after - before), 20u);   // unsigned difference, as callers compute it
    // The 32-bit reading was taken after before64, so its distance to after64 cannot be the larger
    // one; this ties both counters to the same clock.
    EXPECT_LE((DWORD)((DWORD)after64 - before), (DWORD)(after64 - before64) + 1);
    timespec mono;
    clock_gettime(CLOCK_MONOTONIC, &mono);
    // Read last, so the monotonic clock in milliseconds cannot be behind a counter based on it.
    EXPECT_LE(after64, (ULONGLONG)mono.tv_sec * 1000 + mono.tv_nsec / 1000000);
}
