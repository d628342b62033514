#include "win32/FileSys.h"
#include "win32/Kernel.h"
#include "win32/Process.h"
#include "win32/Shell.h"
#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::CTempDir;
using testsupport::PeerPath;
using testsupport::ReadBytes;
using testsupport::UniqueName;
using testsupport::WaitUntil;

namespace {

int WaitExit(int pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool StillRunning(int pid)
{
    int status;
    return waitpid(pid, &status, WNOHANG) == 0;
}

bool Contains(const std::vector<int>& pids, int pid)
{
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Each test runs its own copy of the peer, under a name no other process has, in a
// folder of its own: ending "by name" can then touch nothing else.
class ProcessByName : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_dir.Path().empty());
        mkdir(m_dir.Sub("app").c_str(), 0755);
        // Longer than comm's 15 characters, and of one fixed length, so that the cut
        // name of one test's peer can never be the whole name of a parallel test's.
        char name[64];
        snprintf(name, sizeof(name), "kavro-peer-%010d-p", (int)getpid());
        m_name = name;
        m_exe = m_dir.Sub("app/" + m_name);
        ASSERT_TRUE(CopyFileW(PathFromNarrow(PeerPath()).c_str(), PathFromNarrow(m_exe).c_str(), FALSE));
    }
    void TearDown() override
    {
        for (int pid : m_started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    int Start(const std::vector<std::wstring>& args)
    {
        int pid = SpawnProcess(PathFromNarrow(m_exe), args);
        if (pid > 0)
            m_started.push_back(pid);
        return pid;
    }
    void Forget(int pid) { m_started.erase(std::remove(m_started.begin(), m_started.end(), pid), m_started.end()); }

    std::wstring WName() const { return PathFromNarrow(m_name); }

    CTempDir m_dir;
    std::string m_name;
    std::string m_exe;
    std::vector<int> m_started;
};

} // namespace

TEST_F(ProcessByName, FindsPeerByFullExecutableName)
{
    int pid = Start({L"sleep"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(FindProcessesByExeName(WName()), std::vector<int>{pid});
    EXPECT_EQ(FindProcessesByExeName(WName() + L".exe"), std::vector<int>{pid});
    EXPECT_TRUE(FindProcessesByExeName(WName().substr(0, 15)).empty());   // what comm would hold
    EXPECT_TRUE(FindProcessesByExeName(WName() + L"x").empty());
    EXPECT_EQ(GetProcessExePath(pid), PathFromNarrow(m_exe));
    EXPECT_EQ(GetProcessExePath(0), L"");
}

TEST_F(ProcessByName, RefusesProcessOutsideTheAllowedFolder)
{
    int pid = Start({L"sleep"});
    ASSERT_GT(pid, 0);
    CTempDir elsewhere;
    EXPECT_EQ(TerminateProcessesByExeName(WName(), elsewhere.WPath(), 200), 0);
    EXPECT_EQ(TerminateProcessesByExeName(WName(), m_dir.WSub("app/sub"), 200), 0);   // missing folder
    EXPECT_EQ(TerminateProcessesByExeName(WName(), m_dir.WSub("ap"), 200), 0);   // a name prefix is not a parent
    EXPECT_TRUE(StillRunning(pid));
    EXPECT_TRUE(Contains(FindProcessesByExeName(WName()), pid));
}

TEST_F(ProcessByName, EndsPeersInsideTheAllowedFolder)
{
    int first = Start({L"sleep"});
    int second = Start({L"sleep"});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    // The folder above the executable's own folder allows it too.
    EXPECT_EQ(TerminateProcessesByExeName(WName() + L".exe", m_dir.WPath(), 10000), 2);
    EXPECT_EQ(WaitExit(first), 128 + SIGTERM);
    EXPECT_EQ(WaitExit(second), 128 + SIGTERM);
    Forget(first);
    Forget(second);
    EXPECT_TRUE(FindProcessesByExeName(WName()).empty());
}

TEST_F(ProcessByName, PeerIgnoringTerminationIsKilledAfterTheWait)
{
    std::wstring readyName = UniqueName(L"ready");
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    int pid = Start({L"stubborn", readyName});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(TerminateProcessesByExeName(WName(), m_dir.WSub("app"), 200), 1);
    EXPECT_EQ(WaitExit(pid), 128 + SIGKILL);
    Forget(pid);
    CloseHandle(ready);
}

TEST_F(ProcessByName, CallerNeverEndsItself)
{
    int other = Start({L"sleep"});
    ASSERT_GT(other, 0);
    std::string record = m_dir.Sub("ended");
    int self = Start({L"end-own-name", PathFromNarrow(record)});
    ASSERT_GT(self, 0);
    EXPECT_EQ(WaitExit(self), 0);   // it finished its work instead of being ended
    Forget(self);
    EXPECT_EQ(ReadBytes(record), "1");   // only the other one was ended
    EXPECT_EQ(WaitExit(other), 128 + SIGTERM);
    Forget(other);
}

// A kernel without pidfd_open (ENOSYS) or a sandbox that refuses it (EPERM): the
// calls that hold processes by pidfd fail, and the log says so once for the
// process, however often they are made.
TEST(WithoutPidfd, TheLogSaysSoOncePerProcess)
{
    CTempDir dir;
    for (int error : {ENOSYS, EPERM}) {
        SCOPED_TRACE(strerrorname_np(error));
        std::string log = dir.Sub(std::string("log-") + strerrorname_np(error));
        int pid = SpawnProcess(PathFromNarrow(PeerPath()),
                               {L"no-pidfd", std::to_wstring(error), PathFromNarrow(log)});
        ASSERT_GT(pid, 0);
        ASSERT_EQ(WaitExit(pid), 0) << "each call failed with the kernel's error";
        std::string text = ReadBytes(log);
        size_t first = text.find("pidfd_open");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("pidfd_open", first + 1), std::string::npos) << "one line, not one per call:\n" << text;
        EXPECT_NE(text.find(strerrorname_np(error)), std::string::npos) << text;
    }
}

TEST(CurrentProcess, IdsAreThisProcessAndThread)
{
    EXPECT_EQ(GetCurrentProcessId(), (DWORD)getpid());
    EXPECT_EQ(GetCurrentThreadId(), (DWORD)gettid());
}
