#include "KavroTVBarDump.h"

#include "win32/CrashFrames.h"
#include "win32/Shell.h"
#include "win32/Utf8.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Worked out before any crash: the handler may only use async-signal-safe calls.
char g_logPath[4096];
// A stack of its own, so that a stack overflow can still be reported.
alignas(16) char g_altStack[64 * 1024];

void WriteText(int fd, const char* text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= (size_t)written;
    }
}

void WriteNumber(int fd, long value)
{
    char digits[24];
    int n = sizeof(digits) - 1;
    digits[n] = '\0';
    bool negative = value < 0;
    unsigned long rest = negative ? (unsigned long)(-value) : (unsigned long)value;
    do {
        digits[--n] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && n > 1);
    if (negative)
        digits[--n] = '-';
    WriteText(fd, digits + n);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    // A fault inside the walk, a guarded step, ends only the walk.
    ReturnFromGuardedFault();
    // One crashing thread writes; a second crash, or a fault of the handler itself,
    // ends the process.
    static std::atomic<bool> entered{false};
    if (entered.exchange(true))
        EndBySignal(signal);
    int fd = open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        WriteText(fd, "KavroTVBarrageTool crashed: signal ");
        WriteNumber(fd, signal);
        WriteText(fd, ", pid ");
        WriteNumber(fd, (long)getpid());
        WriteText(fd, "\nBacktrace:\n");
        // Unwound from the signal's context: a jump to a wild address is stepped over
        // to its caller, where a plain backtrace would fault at that address again.
        void* frames[kMaxCrashFrames];
        int count = CollectCrashFrames(signal, info, context, frames);
        backtrace_symbols_fd(frames, count, fd);
        close(fd);
    }
    EndBySignal(signal);
}

bool MakeFolders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string LogFolder()
{
    std::wstring folder = GetDataFolder();
    // UTF-8 whatever the locale: this runs before anything has set one.
    return folder.empty() ? std::string() : kavro_utf8::ToUtf8(folder) + "/Logs/";
}

} // namespace

bool RunCrashHandler()
{
    std::string folder = LogFolder();
    if (folder.empty() || !MakeFolders(folder))
        return false;
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char name[128];
    strftime(name, sizeof(name), "KavroTVBarrageTool-crash-%Y%m%d-%H%M%S", &local);
    int written = snprintf(g_logPath, sizeof(g_logPath), "%s%s-%ld.log", folder.c_str(), name, (long)getpid());
    if (written <= 0 || written >= (int)sizeof(g_logPath)) {
        g_logPath[0] = '\0';
        return false;
    }
    // The first walk loads the unwinder; doing it now keeps malloc out of the handler.
    PrepareCrashFrames();

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // Not deferred: a fault inside the handler comes back to it, to end the walk or
    // the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int signal : kFatalSignals)
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

const char* CrashLogPath()
{
    return g_logPath;
}
