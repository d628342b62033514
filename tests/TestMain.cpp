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
// Hangs: a case still running after KAVRO_HANG_REPORT_S seconds (200 unless set,
// under the unit tests' time limit) is reported with the stacks of all threads,
// read by gdb, before ctest ends the program; nothing else changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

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

class CHangReporter : public ::testing::EmptyTestEventListener {
public:
    explicit CHangReporter(int boundS) : m_bound(boundS), m_watcher([this] { Watch(); }) {}
    ~CHangReporter() override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_wake.notify_all();
        m_watcher.join();
    }
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_current = std::string(info.test_suite_name()) + "." + info.name();
        m_started = std::chrono::steady_clock::now();
        m_bReported = false;
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_current.clear();
    }

private:
    void Watch()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_bStop; })) {
            if (m_current.empty() || m_bReported || std::chrono::steady_clock::now() - m_started < m_bound) continue;
            m_bReported = true;
            std::string name = m_current;
            lock.unlock();
            Report(name);
            lock.lock();
        }
    }
    void Report(const std::string& name)
    {
        std::cout << "HANG REPORT: " << name << " still running after " << m_bound.count()
                  << " s; the stacks of its threads follow (the main thread last)" << std::endl;
        // gdb is our child, and a child may not trace its parent unless allowed.
        prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        std::string command = "gdb -p " + std::to_string(getpid()) +
                              " -batch -nx -ex 'set print frame-arguments none' -ex 'thread apply all bt 25' </dev/null 2>&1 | grep -v '^\\[New LWP'";
        if (std::system(command.c_str()) != 0) std::cout << "HANG REPORT: gdb gave no stacks" << std::endl;
    }

    std::chrono::seconds m_bound;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::string m_current;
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
    CHangReporter* hangs = new CHangReporter(hangBound ? std::max(1, atoi(hangBound)) : 200);
    ::testing::UnitTest::GetInstance()->listeners().Append(hangs);
    int result = RUN_ALL_TESTS();
    delete ::testing::UnitTest::GetInstance()->listeners().Release(hangs);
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
