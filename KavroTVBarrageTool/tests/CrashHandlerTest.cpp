// The crash handler writes a backtrace into the log folder and the process
// still dies of its signal.
#include "BarrageTestSupport.h"
#include "KavroTVBarDump/KavroTVBarDump.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Dies of the signal in a child process; returns how it ended. The signal is
// raised rather than provoked, so the sanitizer builds see the same thing.
int CrashChild(int signal)
{
    pid_t child = fork();
    if (child == 0) {
        if (!RunCrashHandler())
            _exit(3);
        raise(signal);
        _exit(4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

class CrashHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("KAVRO_APPDATA", m_dir.path().toUtf8());
    }
    QStringList Logs() const
    {
        return QDir(m_dir.path() + "/TALVERN/Logs").entryList({"KavroTVBarrageTool-crash-*.log"}, QDir::Files);
    }
    QByteArray OnlyLog() const
    {
        QStringList logs = Logs();
        EXPECT_EQ(logs.size(), 1);
        QFile file(m_dir.path() + "/TALVERN/Logs/" + logs.value(0));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir m_dir;
};

TEST_F(CrashHandlerTest, SegmentationFaultLeavesABacktrace)
{
    int status = CrashChild(SIGSEGV);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the process still dies of its signal";
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    QByteArray log = OnlyLog();
    EXPECT_TRUE(log.contains("KavroTVBarrageTool crashed: signal 11")) << log.toStdString();
    EXPECT_TRUE(log.contains("Backtrace:"));
    EXPECT_GE(log.count('\n'), 4) << "several frames were written";
    EXPECT_TRUE(log.contains("barrage_CrashHandlerTest")) << "frames name the program";
}

TEST_F(CrashHandlerTest, AbortIsReportedToo)
{
    int status = CrashChild(SIGABRT);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(OnlyLog().contains("signal 6"));
}

TEST_F(CrashHandlerTest, NoCrashNoFile)
{
    pid_t child = fork();
    if (child == 0)
        _exit(RunCrashHandler() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(QFileInfo(m_dir.path() + "/TALVERN/Logs").isDir()) << "the log folder is made at start";
    EXPECT_TRUE(Logs().isEmpty());
}

} // namespace
