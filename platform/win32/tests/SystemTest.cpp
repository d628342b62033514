#include "win32/System.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <unistd.h>

namespace {

ULONGLONG Units(const FILETIME& t)
{
    return ((ULONGLONG)t.dwHighDateTime << 32) | t.dwLowDateTime;
}

} // namespace

TEST(SystemTimes, GrowAndKernelIncludesIdle)
{
    FILETIME idle1, kernel1, user1, idle2, kernel2, user2;
    ASSERT_TRUE(GetSystemTimes(&idle1, &kernel1, &user1));
    // Burn some CPU so the counters move.
    volatile unsigned long long sink = 0;
    for (unsigned long long i = 0; i < 300000000ull; ++i)
        sink = sink + i;
    ASSERT_TRUE(GetSystemTimes(&idle2, &kernel2, &user2));
    EXPECT_GE(Units(idle2), Units(idle1));
    EXPECT_GE(Units(kernel2), Units(kernel1));
    EXPECT_GE(Units(user2), Units(user1));
    EXPECT_GT(Units(kernel2) + Units(user2), Units(kernel1) + Units(user1));
    EXPECT_GE(Units(kernel1), Units(idle1));

    // Against the uptime: all CPUs together cannot have run longer than uptime x CPUs,
    // within the kernel's own accounting (on a virtual machine its idle ticks run ahead
    // of the uptime by a few hundredths of a percent). A unit mistake is 10x or more.
    double uptime = 0;
    FILE* f = fopen("/proc/uptime", "r");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fscanf(f, "%lf", &uptime), 1);
    fclose(f);
    long cpus = sysconf(_SC_NPROCESSORS_CONF);
    double seconds = (double)(Units(kernel2) + Units(user2)) / 1e7;
    EXPECT_LE(seconds, (uptime + 1) * (double)cpus * 1.01);
    EXPECT_GT(seconds, 0.0);
}

TEST(DebugOutput, SilentWithoutDebugger)
{
    // Route stderr into a file for the call, then look at what arrived.
    char path[] = "/tmp/kavro-debug-out-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    fflush(stderr);
    int saved = dup(2);
    dup2(fd, 2);
    OutputDebugStringW(L"should not appear\n");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    off_t size = lseek(fd, 0, SEEK_END);
    close(fd);
    unlink(path);
    EXPECT_EQ(size, 0);
}

// The traced process is a fresh start of this test program (the framework's
// "threadsafe" death test execs it, and its standard error is what the pattern is
// matched with): a forked copy of this threaded process could wait for good on a
// lock another thread held at the fork.
TEST(DebugOutput, WrittenWhileTraced)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto traced = [] {
        // Traced by the test process from here on, as under a debugger.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(2);
        OutputDebugStringW(L"星澜 debug line\n");
        _exit(0);
    };
    EXPECT_EXIT(traced(), ::testing::ExitedWithCode(0), "\xE6\x98\x9F\xE6\xBE\x9C debug line");
}
