// Second process for the log's tests: a program whose desktop open is still waiting
// for xdg-open while the program ends. Its one argument is a FIFO that the stand-in
// xdg-open (first on PATH) reads before it fails: the program writes to it only
// once its end has run every exit guard, so the opener's waiting thread writes its
// line into a program that has torn everything down. Prints "late line handled" when
// that line's write has returned.
#include "Log.h"
#include "TextHelpers.h"
#include "win32/Shell.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

const char* g_pRelease = nullptr;
std::atomic<bool> g_bEnded{false};
std::atomic<int> g_nLateLines{0};

// The daily log, counting the lines whose write returned after the end.
void CountingSink(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    CLog::GetInstance()->Write(file, line, level, format, args);
    if (g_bEnded)
        ++g_nLateLines;
}

void ReleaseOpenerAfterTheEnd()
{
    if (!g_pRelease)
        return;
    g_bEnded = true;
    int fd = open(g_pRelease, O_WRONLY | O_CLOEXEC);   // waits for the stand-in to read
    if (fd < 0)
        return;
    ssize_t written = write(fd, "go\n", 3);
    (void)written;
    close(fd);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (g_nLateLines == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_nLateLines > 0) {
        const char done[] = "late line handled\n";
        written = write(STDOUT_FILENO, done, sizeof(done) - 1);
    }
}

// Registered from this file's own initialisation, which runs before that of the
// libraries linked after it: so it runs after every exit guard and static object
// of theirs has gone (the secret list, the logger's guard).
const int g_registered = atexit(ReleaseOpenerAfterTheEnd);

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || g_registered != 0)
        return 2;
    SetLogSink(&CountingSink);
    AddSecretValue(L"peer-secret-7f3a9c");
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"peer started, its secret peer-secret-7f3a9c");
    if (ShellExecuteW(nullptr, L"open", L"http://127.0.0.1:9/rules", nullptr, nullptr, SW_SHOW) <= 32)
        return 3;
    g_pRelease = argv[1];
    return 0;
}
