// The watch of a page's renderer: it ends only the renderer it follows, forgets one
// that ended (whatever then takes memory among the program's processes), follows a
// new one afresh, and a renderer that changes during a look is looked at again.
// Sleeping processes of this test stand in for renderers: each holds more than the
// bound of one byte.
#include "guard/RendererWatch.h"
#include "win32/Process.h"
#include "win32/Shell.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int64_t kAnyMemory = 1;
constexpr int kExitBoundMs = 20000;

// A child of this test that sleeps until it is ended.
class CSleeper {
public:
    CSleeper() : m_pid(SpawnProcess(L"/bin/sleep", {L"600"})), m_pidfd(PidfdOpen(m_pid)) {}
    ~CSleeper()
    {
        if (!m_reaped && m_pid > 0) {
            kill(m_pid, SIGKILL);
            Reap(kExitBoundMs);
        }
        if (m_pidfd >= 0) close(m_pidfd);
    }
    int Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0 && !m_reaped && !PidfdEnded(m_pidfd); }
    // Waits for its end and reaps it: its id is free again. The signal that ended it,
    // 0 for an exit, -1 when it did not end within the bound.
    int Reap(int boundMs)
    {
        if (m_reaped) return m_endedBy;
        pollfd ended{m_pidfd, POLLIN, 0};
        if (m_pidfd < 0 || poll(&ended, 1, boundMs) != 1) return -1;
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid) return -1;
        m_reaped = true;
        m_endedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return m_endedBy;
    }
    // A crash, or the kernel's out-of-memory kill: the renderer ends without the watch.
    void Crash()
    {
        kill(m_pid, SIGSEGV);
        Reap(kExitBoundMs);
    }

private:
    int m_pid;
    int m_pidfd;
    bool m_reaped = false;
    int m_endedBy = -1;
};

} // namespace

TEST(RendererWatch, EndsOnlyTheRendererItFollows)
{
    CRendererWatch watch;
    CSleeper first;
    ASSERT_TRUE(first.Running());
    watch.Follow(first.Pid());
    ASSERT_GT(CRendererWatch::ProcessMemory(first.Pid()), kAnyMemory);
    EXPECT_EQ(watch.StopIfOver(1LL << 40), 0) << "within its bound it runs on";
    EXPECT_TRUE(first.Running());

    // The renderer ends on its own; another process of the program takes memory.
    first.Crash();
    CSleeper other;
    ASSERT_TRUE(other.Running());
    for (int look = 0; look < 3; ++look) EXPECT_EQ(watch.StopIfOver(kAnyMemory), 0) << "nothing is signalled";
    // The engine may go on naming the renderer that ended: its id is not taken up again.
    watch.Follow(first.Pid());
    EXPECT_EQ(watch.StopIfOver(kAnyMemory), 0);
    EXPECT_TRUE(other.Running()) << "a process that is not the page's renderer is never ended";
    EXPECT_FALSE(watch.Stopped());

    // A new renderer is followed afresh and ended at the bound; nothing else is.
    CSleeper next;
    watch.Follow(next.Pid());
    EXPECT_GT(watch.StopIfOver(kAnyMemory), kAnyMemory);
    EXPECT_EQ(next.Reap(kExitBoundMs), SIGKILL);
    EXPECT_TRUE(watch.Stopped());
    EXPECT_EQ(watch.StopIfOver(kAnyMemory), 0);
    EXPECT_TRUE(other.Running());
    // The page loaded again: its next renderer is watched.
    CSleeper after;
    watch.Follow(after.Pid());
    EXPECT_FALSE(watch.Stopped());
    EXPECT_GT(watch.StopIfOver(kAnyMemory), kAnyMemory);
    EXPECT_EQ(after.Reap(kExitBoundMs), SIGKILL);
    EXPECT_TRUE(other.Running());
}

// The page navigates to a new renderer while the watch reads the old one's memory:
// the page is not left marked stopped, and the new renderer is watched from the next
// look on.
TEST(RendererWatch, ARendererChangedDuringALookIsLookedAtAfresh)
{
    CRendererWatch watch;
    CSleeper old, current;
    watch.Follow(old.Pid());
    bool swapped = false;
    watch.m_testBetweenReadAndStop = [&] {
        if (!swapped) watch.Follow(current.Pid());
        swapped = true;
    };
    EXPECT_EQ(watch.StopIfOver(kAnyMemory), 0);
    ASSERT_TRUE(swapped);
    EXPECT_FALSE(watch.Stopped()) << "the new renderer draws the page";
    EXPECT_TRUE(current.Running());
    EXPECT_GT(watch.StopIfOver(kAnyMemory), kAnyMemory) << "the new renderer is looked at";
    EXPECT_EQ(current.Reap(kExitBoundMs), SIGKILL);
    EXPECT_TRUE(watch.Stopped());
}
