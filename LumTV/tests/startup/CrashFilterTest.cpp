// The program's crash handler: the faulting thread's backtrace goes into the daily
// log, then the engine's filter runs and the signal ends the process.
#include "CrashFilter.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Exported (the test program exports its symbols as the program does), so that the
// backtrace names them.
extern "C" __attribute__((noinline, visibility("default"))) void CrashFilterTestFaultHere(volatile int* where)
{
    *where = 1;
}

// A write to a page that allows no access: a real fault.
extern "C" __attribute__((noinline, visibility("default"))) void CrashFilterTestWorker()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED)
        CrashFilterTestFaultHere(static_cast<volatile int*>(page));
}

namespace {

void FakeEngineFilter(int signalNumber)
{
    const char note[] = "engine filter ran\n";
    ssize_t written = write(STDERR_FILENO, note, sizeof(note) - 1);
    (void)written;
    (void)signalNumber;
}

// The log's lines (UTF-16LE files, ASCII text here), every file of the folder.
std::vector<std::string> LogLines(const std::filesystem::path& folder)
{
    std::vector<std::string> lines;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text;
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += bytes[i + 1] == 0 ? bytes[i] : '?';
        for (size_t start = 0, end; start < text.size(); start = end + 2) {
            end = text.find("\r\n", start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
        }
    }
    return lines;
}

void CrashOnASecondThread()
{
    InstallDailyLog();
    CLog::GetInstance()->ResetForTest();   // under the test's data folder
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"before the crash");
    SetEngineCrashFilter(&FakeEngineFilter);
    std::thread(CrashFilterTestWorker).join();
}

} // namespace

TEST(CrashFilter, TheFaultingThreadsBacktraceGoesToTheLog)
{
    char pattern[] = "/tmp/crashfilter-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    std::filesystem::path root = pattern;
    setenv("KAVRO_APPDATA", pattern, 1);
    // The child is a fork of this process: it logs under the folder set here.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(CrashOnASecondThread(), ::testing::KilledBySignal(SIGSEGV), "engine filter ran");

    std::vector<std::string> lines = LogLines(root / "TALVERN/Logs");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    size_t crash = 0;
    while (crash < lines.size() && lines[crash].find("[Error]|crash: signal 11, backtrace of the faulting thread:") ==
                                       std::string::npos)
        ++crash;
    ASSERT_LT(crash, lines.size()) << "no crash line";
    ASSERT_GT(crash, 0u);
    EXPECT_NE(std::string::npos, lines[crash - 1].find("[Say]|before the crash")) << "the file goes on as it was";
    auto tid = [](const std::string& line) { return line.substr(line.find("[TID:"), 16); };
    EXPECT_NE(tid(lines[crash - 1]), tid(lines[crash])) << "the faulting thread is not the one that logged first";
    // The frames follow, innermost first: the faulting function, then its caller on
    // the same thread; the thread that started it is not in this backtrace.
    size_t fault = lines.size(), caller = lines.size();
    for (size_t i = crash + 1; i < lines.size(); ++i) {
        EXPECT_NE(std::string::npos, lines[i].find("]|[Error]|")) << lines[i];
        if (fault == lines.size() && lines[i].find("(CrashFilterTestFaultHere+0x") != std::string::npos)
            fault = i;
        if (caller == lines.size() && lines[i].find("(CrashFilterTestWorker+0x") != std::string::npos)
            caller = i;
        EXPECT_EQ(std::string::npos, lines[i].find("CrashOnASecondThread")) << lines[i];
    }
    ASSERT_LT(fault, lines.size()) << "no frame of the faulting function";
    EXPECT_LT(fault, caller);
    EXPECT_LT(caller, lines.size()) << "no frame of its caller";
}
