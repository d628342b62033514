// The program's crash handler: the engine's filter writes its note, the faulting
// thread's backtrace goes into the daily log, and the signal ends the process;
// also after a jump to a wild address and a stack overflow.
#include "CrashFilter.h"
#include "Log.h"
#include "win32/Kernel.h"
#include "win32/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The functions a backtrace must name are exported (the test program exports its
// symbols as the program does). Each call that must leave its caller's frame on the
// stack is followed by an empty statement the compiler may not move, so that it is
// no tail call in any build type.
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
    asm volatile("" ::: "memory");
}

// A call through a pointer that holds a wild address, as a corrupted function
// pointer or a smashed vtable makes.
extern "C" __attribute__((noinline, visibility("default"))) void CrashFilterTestCallWild(uintptr_t address)
{
    auto function = reinterpret_cast<void (*)()>(address);
    function();
    asm volatile("" ::: "memory");
}

volatile bool g_keepRecursing = true;

extern "C" __attribute__((noinline, visibility("default"))) int CrashFilterTestRecurse(volatile char* outer)
{
    volatile char frame[512];
    frame[0] = (char)(outer[0] + 1);
    int depth = g_keepRecursing ? CrashFilterTestRecurse(frame) : 0;
    asm volatile("" ::: "memory");
    return depth + frame[0];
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

} // namespace

void (*g_crash)() = nullptr;

// In the child: a line under the test's data folder, the handler, then the crash.
extern "C" __attribute__((noinline, visibility("default"))) void CrashFilterTestLogThenCrash()
{
    InstallDailyLog();
    CLog::GetInstance()->ResetForTest();   // under the test's data folder
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"before the crash");
    SetEngineCrashFilter(&FakeEngineFilter);
    g_crash();
    asm volatile("" ::: "memory");
}

namespace {

// Runs `crash` in a child process (a fork of this one, logging under a fresh data
// folder), expects it to end by SIGSEGV after the engine's note, and returns the
// child's log from its crash line on.
std::vector<std::string> CrashRecord(void (*crash)())
{
    char pattern[] = "/tmp/crashfilter-XXXXXX";
    if (!mkdtemp(pattern)) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    std::filesystem::path root = pattern;
    setenv("KAVRO_APPDATA", pattern, 1);
    GTEST_FLAG_SET(death_test_style, "fast");
    g_crash = crash;
    EXPECT_EXIT(CrashFilterTestLogThenCrash(), ::testing::KilledBySignal(SIGSEGV), "engine filter ran");

    std::vector<std::string> lines = LogLines(root / "TALVERN/Logs");
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    size_t crashLine = 0;
    while (crashLine < lines.size() &&
           lines[crashLine].find("[Error]|crash: signal 11, backtrace of the faulting thread:") == std::string::npos)
        ++crashLine;
    if (crashLine == lines.size()) {
        ADD_FAILURE() << "no crash line";
        return {};
    }
    EXPECT_GT(crashLine, 0u);
    if (crashLine > 0) {
        EXPECT_NE(std::string::npos, lines[crashLine - 1].find("[Say]|before the crash")) << "the file goes on as it was";
    }
    for (size_t i = crashLine + 1; i < lines.size(); ++i)
        EXPECT_NE(std::string::npos, lines[i].find("]|[Error]|")) << lines[i];
    return std::vector<std::string>(lines.begin() + (long)crashLine, lines.end());
}

// The first frame line (after the crash line) that names `function`; the record's
// size when none does.
size_t FrameOf(const std::vector<std::string>& record, const std::string& function)
{
    for (size_t i = 1; i < record.size(); ++i)
        if (record[i].find("(" + function + "+0x") != std::string::npos)
            return i;
    return record.size();
}

uintptr_t g_wildAddress = 0;

} // namespace

TEST(CrashFilter, TheFaultingThreadsBacktraceGoesToTheLog)
{
    std::vector<std::string> record = CrashRecord([] { std::thread(CrashFilterTestWorker).join(); });
    ASSERT_GE(record.size(), 2u);
    // The frames follow, innermost first: the faulting function, then its caller on
    // the same thread; the thread that started it is not in this backtrace.
    auto tid = [](const std::string& line) { return line.substr(line.find("[TID:"), 16); };
    size_t fault = FrameOf(record, "CrashFilterTestFaultHere");
    size_t caller = FrameOf(record, "CrashFilterTestWorker");
    ASSERT_LT(fault, record.size()) << "no frame of the faulting function";
    EXPECT_LT(fault, caller);
    EXPECT_LT(caller, record.size()) << "no frame of its caller";
    EXPECT_EQ(record.size(), FrameOf(record, "CrashFilterTestLogThenCrash")) << "a frame of the thread that started the worker";
    for (const std::string& line : record)
        EXPECT_EQ(tid(record[0]), tid(line)) << line;
}

TEST(CrashFilter, TwoThreadsCrashingAtOnceLeaveOneWholeRecord)
{
    std::vector<std::string> record = CrashRecord([] {
        static std::atomic<int> ready{0};
        auto worker = [] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            CrashFilterTestWorker();
        };
        std::thread first(worker), second(worker);
        first.join();
        second.join();
    });
    ASSERT_GE(record.size(), 2u);
    auto tid = [](const std::string& line) { return line.substr(line.find("[TID:"), 16); };
    for (size_t i = 1; i < record.size(); ++i) {
        EXPECT_EQ(std::string::npos, record[i].find("crash: signal")) << "a second record: " << record[i];
        EXPECT_EQ(tid(record[0]), tid(record[i])) << "a line of the other thread: " << record[i];
    }
    EXPECT_LT(FrameOf(record, "CrashFilterTestWorker"), record.size()) << "the record was cut";
}

TEST(CrashFilter, AJumpToAWildAddressIsLoggedWithTheCallersFrames)
{
    // Each address is one the processor cannot run: the unwinder must not read there.
    struct {
        const char* why;
        int protection;   // of a page mapped at the address; -1: nothing is mapped there
    } const cases[] = {
        {"nothing is mapped at the address", -1},
        {"a data page that can be read but not run", PROT_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        void* page = mmap(nullptr, 4096, c.protection < 0 ? PROT_NONE : c.protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, page);
        if (c.protection < 0)
            munmap(page, 4096);
        g_wildAddress = reinterpret_cast<uintptr_t>(page) + 16;
        std::vector<std::string> record = CrashRecord([] { CrashFilterTestCallWild(g_wildAddress); });
        if (c.protection >= 0)
            munmap(page, 4096);
        ASSERT_GE(record.size(), 3u);
        char wild[32];
        snprintf(wild, sizeof(wild), "[0x%lx]", (unsigned long)g_wildAddress);
        EXPECT_NE(std::string::npos, record[1].find(wild)) << "the first frame is the wild address: " << record[1];
        EXPECT_LT(FrameOf(record, "CrashFilterTestCallWild"), record.size()) << "no frame of the wild call's caller";
        EXPECT_LT(FrameOf(record, "CrashFilterTestLogThenCrash"), record.size()) << "the walk stopped at the caller";
    }
}

TEST(CrashFilter, AStackOverflowIsLogged)
{
    struct {
        const char* why;
        void (*crash)();
    } const cases[] = {
        {"on the main thread",
         [] {
             // A small stack, whatever the shell's limit: the overflow comes at once.
             const rlim_t small = 1024 * 1024;
             rlimit limit {};
             getrlimit(RLIMIT_STACK, &limit);
             if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > small) {
                 limit.rlim_cur = small;
                 setrlimit(RLIMIT_STACK, &limit);
             }
             volatile char first = 0;
             CrashFilterTestRecurse(&first);
         }},
        {"on a thread the program starts",
         [] {
             HANDLE thread = CreateThread([] {
                 volatile char first = 0;
                 CrashFilterTestRecurse(&first);
             });
             WaitForSingleObject(thread, INFINITE);
         }},
        {"on a worker thread of the program's kind",
         [] {
             CThread([] {
                 volatile char first = 0;
                 CrashFilterTestRecurse(&first);
             }).join();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> record = CrashRecord(c.crash);
        size_t recursions = 0;
        for (const std::string& line : record)
            recursions += line.find("(CrashFilterTestRecurse+0x") != std::string::npos;
        // The walk goes up the recursion until its bound of frames.
        EXPECT_GE(recursions, 10u) << "frames of the recursion";
    }
}
