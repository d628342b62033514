// The main of every unit-test program: it tells the tests where the build put the
// test programs and the program folder, also when a test program is run by hand.
//
// Skips: every skipped case is listed at the end as "SKIPPED <case>: <why>", and a
// program whose cases were all skipped exits with 77 (ctest shows it as skipped).
// With KAVRO_SKIPS_FAIL=1 (scripts/test.sh, so CI) a case skipped for want of its
// environment (a display, nginx, a sound server, node) fails the program instead;
// only skips that no environment could lift (this build leaves a part out, this
// machine has a device the case is not for) stay skips.
//
// Hangs and crashes: a case still running after KAVRO_HANG_REPORT_S seconds (200
// unless set, under the unit tests' time limit) is reported with the stacks of all
// threads, read by gdb, before ctest ends the program; nothing else changes. A case
// that crashes is reported the same way (outside the sanitizer builds, which report
// their own). The reports do not depend on the program's streams, locks or allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct stSkip {
    std::string test, why;
};

class CSkipListener : public ::testing::EmptyTestEventListener {
public:
    // The case's name is kept at its start: asking the framework for the current
    // case while it reports a result can wait on the lock it holds for the report.
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        m_current = std::string(info.test_suite_name()) + "." + info.name();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { m_current.clear(); }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.skipped()) return;
        std::string name = m_current.empty() ? "(environment)" : m_current;
        m_skips.push_back({name, result.message() ? result.message() : ""});
    }
    const std::vector<stSkip>& Skips() const { return m_skips; }

private:
    std::string m_current;
    std::vector<stSkip> m_skips;
};

// Writes the whole text to the descriptor with write() alone: no stream, lock or
// buffer that a hung thread may hold, and a pipe left non-blocking by a child is
// waited on rather than dropped.
void WriteAll(int fd, const char* text, size_t size)
{
    while (size > 0) {
        ssize_t done = write(fd, text, size);
        if (done > 0) {
            text += done;
            size -= (size_t)done;
        } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {fd, POLLOUT, 0};
            poll(&ready, 1, 1000);
        } else if (!(done < 0 && errno == EINTR)) {
            return;
        }
    }
}

void WriteLine(int fd, const char* line)
{
    WriteAll(fd, line, strlen(line));
    WriteAll(fd, "\n", 1);
}

// Reports, with the stacks of all threads read by gdb, a case that runs past the
// bound and a case that crashes (a fatal signal: the crashing thread shows the
// signal handler's frame). Everything a report needs is made before any case runs,
// and the report takes no lock a hung thread could hold and allocates nothing: a
// hang or a crash inside the allocator or the standard streams still reports. gdb
// gets a time limit of its own, as attaching to a large process on a loaded
// machine can take minutes; the main thread's stack comes first. The sanitizer
// builds report crashes themselves.
class CStackReporter : public ::testing::EmptyTestEventListener {
public:
    explicit CStackReporter(int boundS)
        : m_bound(boundS), m_out(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3))
    {
        std::string pid = std::to_string(getpid());
        m_gdbWords = {"gdb", "-p", pid, "-batch", "-nx",
                      "-iex", "set debuginfod enabled off", "-iex", "set print thread-events off",
                      "-ex", "set print frame-arguments none",
                      "-ex", "echo The main thread:\\n", "-ex", "bt 25",
                      "-ex", "echo Every thread:\\n", "-ex", "thread apply all bt 25"};
        for (std::string& word : m_gdbWords) m_gdbArgs.push_back(word.data());
        m_gdbArgs.push_back(nullptr);
        int out = m_out >= 0 ? m_out : STDOUT_FILENO;
        posix_spawn_file_actions_init(&m_gdbActions);
        posix_spawn_file_actions_addopen(&m_gdbActions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&m_gdbActions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&m_gdbActions, out, STDERR_FILENO);
        m_watcher = std::thread([this] { Watch(); });
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        s_pInstance = this;
        struct sigaction action = {};
        action.sa_handler = OnFatalSignal;
        action.sa_flags = SA_RESETHAND;
        for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
#endif
    }
    ~CStackReporter() override
    {
        for (int signal : kFatalSignals)
            if (s_pInstance) ::signal(signal, SIG_DFL);
        s_pInstance = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_wake.notify_all();
        m_watcher.join();
        posix_spawn_file_actions_destroy(&m_gdbActions);
        if (m_out >= 0) close(m_out);
    }
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        snprintf(m_current, sizeof m_current, "%s.%s", info.test_suite_name(), info.name());
        m_started = std::chrono::steady_clock::now();
        m_bReported = false;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_current[0] = 0;
    }

private:
    static constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

    // The first fatal signal reports; the signal then takes its default course.
    static void OnFatalSignal(int signal)
    {
        static std::atomic<bool> reported{false};
        if (s_pInstance && !reported.exchange(true)) s_pInstance->ReportCrash(signal);
        raise(signal);
    }
    void ReportCrash(int signal)
    {
        int out = m_out >= 0 ? m_out : STDOUT_FILENO;
        char line[sizeof m_current + 200];
        // Read without the lock: the crashing thread may hold it.
        const char* abbreviation = sigabbrev_np(signal);
        snprintf(line, sizeof line, "CRASH REPORT: %s received signal %d (SIG%s); the stacks of its threads follow",
                 m_current[0] ? m_current : "(between cases)", signal, abbreviation ? abbreviation : "?");
        WriteLine(out, line);
        RunGdb(out, "CRASH REPORT");
    }
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStop; })) {
            if (!m_current[0] || m_bReported || std::chrono::steady_clock::now() - m_started < m_bound) continue;
            m_bReported = true;
            char name[sizeof m_current];
            memcpy(name, m_current, sizeof name);
            lock.unlock();
            Report(name);
            lock.lock();
        }
    }
    void Report(const char* name)
    {
        int out = m_out >= 0 ? m_out : STDOUT_FILENO;
        char line[sizeof m_current + 200];
        snprintf(line, sizeof line, "HANG REPORT: %s still running after %lld s; the stacks of its threads follow", name,
                 (long long)m_bound.count());
        WriteLine(out, line);
        RunGdb(out, "HANG REPORT");
    }
    void RunGdb(int out, const char* report)
    {
        char line[200];
        // gdb is our child, and a child may not trace its parent unless allowed.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        pid_t gdb = -1;
        int spawned = posix_spawnp(&gdb, "gdb", &m_gdbActions, nullptr, m_gdbArgs.data(), environ);
        if (spawned != 0) {
            snprintf(line, sizeof line, "%s: gdb could not be started (error %d)", report, spawned);
            return WriteLine(out, line);
        }
        int status = 0;
        if (!WaitWithin(gdb, kGdbLimitS, &status)) {
            kill(gdb, SIGTERM);   // gdb detaches and writes what it has
            if (!WaitWithin(gdb, 5, &status)) {
                kill(gdb, SIGKILL);
                waitpid(gdb, &status, 0);
            }
            snprintf(line, sizeof line, "%s: gdb gave no full report within %d s; it was stopped", report,
                     kGdbLimitS);
            return WriteLine(out, line);
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            snprintf(line, sizeof line, "%s: gdb ended with status %d; stacks may be missing", report, status);
            WriteLine(out, line);
        }
    }
    static bool WaitWithin(pid_t child, int seconds, int* status)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (waitpid(child, status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    static constexpr int kGdbLimitS = 80;   // a hang's report comes 100 s before the unit tests' limit
    static inline CStackReporter* s_pInstance = nullptr;
    std::chrono::seconds m_bound;
    int m_out;   // our own copy of the output, as a test may redirect stdout
    std::vector<std::string> m_gdbWords;
    std::vector<char*> m_gdbArgs;
    posix_spawn_file_actions_t m_gdbActions;
    std::mutex m_lock;
    std::condition_variable m_wake;
    char m_current[512] = {};
    std::chrono::steady_clock::time_point m_started;
    bool m_bReported = false;
    bool m_bStop = false;
    std::thread m_watcher;
};

bool NoEnvironmentLiftsIt(const std::string& why)
{
    for (const char* reason : {"this build", "this machine"})
        if (why.find(reason) != std::string::npos) return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("KAVRO_TEST_BIN", KAVRO_TEST_BIN_DIR, 0);
    setenv("KAVRO_DIST", KAVRO_DIST_DIR, 0);
    // Named kernel objects of this program (and of what it starts) stay apart from
    // those of test programs running beside it.
    std::string scope = "t" + std::to_string(getpid());
    setenv("KAVRO_OBJECT_SCOPE", scope.c_str(), 0);
    ::testing::InitGoogleTest(&argc, argv);
    auto* skips = new CSkipListener;   // the listener list owns it
    ::testing::UnitTest::GetInstance()->listeners().Append(skips);
    const char* hangBound = getenv("KAVRO_HANG_REPORT_S");
    CStackReporter* stacks = new CStackReporter(hangBound ? std::max(1, atoi(hangBound)) : 200);
    ::testing::UnitTest::GetInstance()->listeners().Append(stacks);
    int result = RUN_ALL_TESTS();
    delete ::testing::UnitTest::GetInstance()->listeners().Release(stacks);
    // Named objects of this run that are still there: those of peers the tests
    // killed, which never closed them, and the kernel layer's lock word.
    if (const char* used = getenv("KAVRO_OBJECT_SCOPE")) {
        std::string prefix = "kavro-" + std::to_string(geteuid()) + "-" + used + "-";
        if (DIR* dir = opendir("/dev/shm")) {
            while (dirent* entry = readdir(dir))
                if (strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
                    shm_unlink(("/" + std::string(entry->d_name)).c_str());
            closedir(dir);
        }
    }

    const char* strict = getenv("KAVRO_SKIPS_FAIL");
    bool failSkips = strict && strcmp(strict, "1") == 0;
    bool environmentSkipped = false;
    for (const stSkip& skip : skips->Skips()) {
        bool lifted = !NoEnvironmentLiftsIt(skip.why);
        environmentSkipped = environmentSkipped || lifted;
        std::cout << (failSkips && lifted ? "FAILED (skipped for want of its environment) " : "SKIPPED ") << skip.test
                  << ": " << skip.why << std::endl;
    }
    if (result != 0) return result;
    if (failSkips && environmentSkipped) return 1;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    bool allSkipped = unit->test_to_run_count() > 0 && unit->skipped_test_count() == unit->test_to_run_count();
    return allSkipped ? 77 : 0;
}
