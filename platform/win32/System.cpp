#include "System.h"
#include "FileSys.h"
#include "Time.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void ToFileTime(unsigned long long jiffies, long ticksPerSecond, FILETIME* time)
{
    if (!time)
        return;
    // 100 ns units; jiffies * 10^7 stays far below 2^64 for any real uptime.
    unsigned long long units = jiffies * 10000000ull / (unsigned long long)ticksPerSecond;
    time->dwLowDateTime = (DWORD)units;
    time->dwHighDateTime = (DWORD)(units >> 32);
}

bool TracerAttached()
{
    // Re-read at most once a second: a debugger can attach at any time, but every
    // log line comes through here.
    // The process id is part of the cache: a forked child has its own tracer.
    static std::atomic<ULONGLONG> s_checkedAt{0};
    static std::atomic<pid_t> s_checkedBy{0};
    static std::atomic<bool> s_attached{false};
    ULONGLONG now = GetTickCount64() + 1;
    ULONGLONG checked = s_checkedAt.load(std::memory_order_relaxed);
    if (checked != 0 && now - checked < 1000 && s_checkedBy.load(std::memory_order_relaxed) == getpid())
        return s_attached.load(std::memory_order_relaxed);
    bool attached = false;
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        while (fgets(line, sizeof(line), status)) {
            if (strncmp(line, "TracerPid:", 10) == 0) {
                attached = atol(line + 10) != 0;
                break;
            }
        }
        fclose(status);
    }
    s_attached.store(attached, std::memory_order_relaxed);
    s_checkedBy.store(getpid(), std::memory_order_relaxed);
    s_checkedAt.store(now, std::memory_order_relaxed);
    return attached;
}

} // namespace

BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user)
{
    FILE* stat = fopen("/proc/stat", "re");
    if (!stat)
        return FALSE;
    unsigned long long v[8] = {};   // user nice system idle iowait irq softirq steal
    int fields = fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]);
    fclose(stat);
    long ticks = sysconf(_SC_CLK_TCK);
    if (fields < 4 || ticks <= 0)
        return FALSE;
    unsigned long long idleJiffies = v[3] + v[4];
    // As on Windows, kernel time includes the idle time.
    ToFileTime(idleJiffies, ticks, idle);
    ToFileTime(v[2] + v[5] + v[6] + idleJiffies, ticks, kernel);
    ToFileTime(v[0] + v[1], ticks, user);
    return TRUE;
}

void OutputDebugStringW(LPCWSTR text)
{
    if (!text || !TracerAttached())
        return;
    std::string narrow = PathToNarrow(text);
    fwrite(narrow.data(), 1, narrow.size(), stderr);
    fflush(stderr);
}
