#include "KavroTVBarDump.h"

#include "win32/CrashFrames.h"
#include "win32/Shell.h"
#include "win32/Utf8.h"

#include <cerrno>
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

// Worked out before any crash: the handler may only use async-signal-safe calls.
char g_logPath[4096];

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

// The platform's handler runs this on the first crashing thread only.
void WriteCrashRecord(int signal, siginfo_t* info, void* context)
{
    int fd = open(g_logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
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
    return InstallCrashHandler(&WriteCrashRecord);
}

const char* CrashLogPath()
{
    return g_logPath;
}
