// The crash handler writes a backtrace into the log folder and the process
// still dies of its signal.
#include "BarrageTestSupport.h"
#include "KavroTVBarDump/KavroTVBarDump.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

// The functions the crash file must name are exported (see the test's CMakeLists).
// The empty statement after a call keeps it from being a tail call in any build type,
// so that the caller's frame stays on the stack.

// A call through a pointer that holds a wild address, as a corrupted function
// pointer or a smashed vtable makes.
extern "C" __attribute__((noinline, visibility("default"))) void CrashHandlerTestCallWild(uintptr_t address)
{
    reinterpret_cast<void (*)()>(address)();
    asm volatile("" ::: "memory");
}

// Installs the handler and jumps to an address where nothing is mapped.
extern "C" __attribute__((noinline, visibility("default"))) void CrashHandlerTestJumpWild()
{
    if (!RunCrashHandler())
        _exit(3);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        _exit(5);
    munmap(page, 4096);
    CrashHandlerTestCallWild(reinterpret_cast<uintptr_t>(page) + 16);
    asm volatile("" ::: "memory");
    _exit(4);
}

// A write to a page that allows no access: a real fault.
extern "C" __attribute__((noinline, visibility("default"))) void CrashHandlerTestFaultHere(volatile int* where)
{
    *where = 1;
    asm volatile("" ::: "memory");
}

// Two threads that fault at the same moment.
extern "C" __attribute__((noinline, visibility("default"))) void CrashHandlerTestTwoCrashes()
{
    if (!RunCrashHandler())
        _exit(3);
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        _exit(5);
    static std::atomic<int> ready{0};
    auto worker = [page] {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        CrashHandlerTestFaultHere(static_cast<volatile int*>(page));
    };
    std::thread first(worker), second(worker);
    first.join();
    second.join();
    _exit(4);
}

namespace {

// The crashing process is a fresh start of this test program (the framework's
// "threadsafe" death test execs it), never a forked copy: a copy of this threaded
// process could wait for good on a lock another thread held at the fork. The
// child runs the fixture again; it finds the parent's folder in the environment.
constexpr char kFolderVariable[] = "KAVRO_CRASH_TEST_FOLDER";

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        QByteArray inherited = qgetenv(kFolderVariable);
        if (inherited.isEmpty()) {
            m_dir = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(m_dir->isValid());
            m_folder = m_dir->path();
            qputenv(kFolderVariable, m_folder.toUtf8());
        } else {
            m_folder = QString::fromUtf8(inherited);
        }
        qputenv("KAVRO_APPDATA", m_folder.toUtf8());
    }
    void TearDown() override { qunsetenv(kFolderVariable); }
    QStringList Logs() const
    {
        return QDir(m_folder + "/TALVERN/Logs").entryList({"KavroTVBarrageTool-crash-*.log"}, QDir::Files);
    }
    QByteArray OnlyLog() const
    {
        QStringList logs = Logs();
        EXPECT_EQ(logs.size(), 1);
        QFile file(m_folder + "/TALVERN/Logs/" + logs.value(0));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::unique_ptr<QTemporaryDir> m_dir;   // the parent's only
    QString m_folder;
};

// Installs the handler and dies of the signal, raised rather than provoked so the
// sanitizer builds see the same thing.
void CrashWith(int signal)
{
    if (!RunCrashHandler())
        _exit(3);
    raise(signal);
    _exit(4);
}

TEST_F(CrashHandlerTest, SegmentationFaultLeavesABacktrace)
{
    // The process still dies of its signal.
    ASSERT_EXIT(CrashWith(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "");
    QByteArray log = OnlyLog();
    EXPECT_TRUE(log.contains("KavroTVBarrageTool crashed: signal 11")) << log.toStdString();
    EXPECT_TRUE(log.contains("Backtrace:"));
    EXPECT_GE(log.count('\n'), 4) << "several frames were written";
    EXPECT_TRUE(log.contains("barrage_CrashHandlerTest")) << "frames name the program";
}

TEST_F(CrashHandlerTest, AJumpToAWildAddressLeavesTheCallersFrames)
{
    // The unwinder must not start at the wild address: it would fault there again.
    ASSERT_EXIT(CrashHandlerTestJumpWild(), ::testing::KilledBySignal(SIGSEGV), "");
    QByteArray log = OnlyLog();
    EXPECT_TRUE(log.contains("KavroTVBarrageTool crashed: signal 11")) << log.toStdString();
    int caller = log.indexOf("(CrashHandlerTestCallWild+0x");
    EXPECT_GE(caller, 0) << "no frame of the wild call's caller: " << log.toStdString();
    EXPECT_GT(log.indexOf("(CrashHandlerTestJumpWild+0x"), caller) << "the walk stopped at the caller: " << log.toStdString();
}

// The second thread waits for the first one's record: it does not end the process
// under it. Each round is one crashing process with a file of its own.
TEST_F(CrashHandlerTest, TwoThreadsCrashingAtOnceLeaveOneWholeRecord)
{
    const int kRounds = 8;
    for (int round = 0; round < kRounds; ++round)
        ASSERT_EXIT(CrashHandlerTestTwoCrashes(), ::testing::KilledBySignal(SIGSEGV), "") << round;
    QStringList logs = Logs();
    ASSERT_EQ(logs.size(), kRounds);
    for (const QString& name : logs) {
        QFile file(m_folder + "/TALVERN/Logs/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray log = file.readAll();
        EXPECT_EQ(log.count("KavroTVBarrageTool crashed: signal 11"), 1) << name.toStdString() << ": " << log.toStdString();
        EXPECT_TRUE(log.contains("(CrashHandlerTestFaultHere+0x")) << "no frame of the fault: " << log.toStdString();
    }
}

TEST_F(CrashHandlerTest, AbortIsReportedToo)
{
    ASSERT_EXIT(CrashWith(SIGABRT), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(OnlyLog().contains("signal 6"));
}

TEST_F(CrashHandlerTest, NoCrashNoFile)
{
    ASSERT_EXIT(_exit(RunCrashHandler() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(QFileInfo(m_folder + "/TALVERN/Logs").isDir()) << "the log folder is made at start";
    EXPECT_TRUE(Logs().isEmpty());
}

} // namespace
