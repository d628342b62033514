// Second process for the layer's tests. With KAVRO_PEER_OUT set it records its
// arguments, working folder and KAVRO_PEER_VAR into that file; otherwise the first
// argument names what to do.
#include "win32/LogSink.h"
#include "win32/Win32.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::wstring Wide(const char* text)
{
    return PathFromNarrow(text);
}

void SignalReady(const char* eventName)
{
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(eventName).c_str());
    if (ready)
        SetEvent(ready);
}

[[noreturn]] void SleepForever()
{
    for (;;)
        pause();
}

// Items separated by NUL bytes, written whole through a rename so a reader never
// sees half of it.
int Record(const char* outFile, int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + '\0';
    char cwd[4096];
    text += std::string("cwd=") + (getcwd(cwd, sizeof(cwd)) ? cwd : "") + '\0';
    const char* var = getenv("KAVRO_PEER_VAR");
    text += std::string("var=") + (var ? var : "(unset)") + '\0';
    std::string temp = std::string(outFile) + ".part";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f)
        return 2;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return rename(temp.c_str(), outFile) == 0 ? 0 : 2;
}

// Opens the mapping and event the test made, fills the whole mapping, signals.
int FillLink(const char* mapName, const char* eventName)
{
    HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(mapName).c_str());
    if (!map)
        return 3;
    auto* view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return 4;
    for (size_t i = 0; i < (1u << 20); ++i)
        view[i] = (unsigned char)((i * 31 + 7) & 0xFF);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(eventName).c_str());
    if (!event)
        return 5;
    SetEvent(event);
    UnmapViewOfFile(view);
    CloseHandle(event);
    CloseHandle(map);
    return 0;
}

// Makes pidfd_open fail with the error from here on, as an old kernel (ENOSYS) or
// a sandbox (EPERM) does.
bool RefusePidfdOpen(int error)
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((unsigned)error & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

FILE* g_logFile = nullptr;

// Every log line of the layer, one per line (ASCII is all the layer's lines hold).
void FileSink(const wchar_t*, int, int, const wchar_t* format, va_list args)
{
    wchar_t line[1024];
    vswprintf(line, sizeof line / sizeof line[0], format, args);
    for (const wchar_t* c = line; *c; ++c)
        fputc(*c < 128 ? (char)*c : '?', g_logFile);
    fputc('\n', g_logFile);
    fflush(g_logFile);
}

// Without pidfd_open: every call that holds processes by pidfd fails, and the log
// says so once. Exits 0 when each call failed with the error the kernel gave.
int WithoutPidfd(int error, const char* logFile)
{
    g_logFile = fopen(logFile, "w");
    if (!g_logFile || !RefusePidfdOpen(error))
        return 2;
    SetLogSink(FileSink);
    // Ending its own name looks at itself, which it never ends: a pidfd is asked for all the same.
    std::wstring exe = GetProcessExePath(getpid());
    std::wstring folder = exe.substr(0, exe.rfind(L'/'));
    for (int round = 0; round < 3; ++round) {
        errno = 0;
        if (PidfdOpen(getppid()) != -1 || errno != error)
            return 3;
        if (TerminateProcessesByExeName(exe.substr(exe.rfind(L'/') + 1), folder, 100) != 0)
            return 4;
    }
    SetLogSink(nullptr);
    fclose(g_logFile);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* out = getenv("KAVRO_PEER_OUT"))
        return Record(out, argc, argv);
    if (argc < 2)
        return 1;
    std::string mode = argv[1];
    if (mode == "sleep")
        SleepForever();
    if (mode == "mutex" && argc == 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(argv[2]).c_str());
        if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
            return 3;
        SignalReady(argv[3]);
        SleepForever();
    }
    if (mode == "link" && argc == 4)
        return FillLink(argv[2], argv[3]);
    if (mode == "signalled-event" && argc == 4) {
        // Leaves a signalled event behind when killed, as a crashed run would.
        HANDLE event = CreateEventW(nullptr, FALSE, TRUE, Wide(argv[2]).c_str());
        if (!event)
            return 3;
        SignalReady(argv[3]);
        SleepForever();
    }
    if (mode == "stubborn" && argc == 3) {
        signal(SIGTERM, SIG_IGN);
        SignalReady(argv[2]);
        SleepForever();
    }
    if (mode == "no-pidfd" && argc == 4)
        return WithoutPidfd(atoi(argv[2]), argv[3]);
    if (mode == "end-own-name" && argc == 3) {
        // Asks to end every process of its own name in its own folder: itself included.
        std::wstring exe = GetProcessExePath(getpid());
        std::wstring folder = exe.substr(0, exe.rfind(L'/'));
        int ended = TerminateProcessesByExeName(exe.substr(exe.rfind(L'/') + 1), folder, 500);
        FILE* f = fopen(argv[2], "w");
        if (!f)
            return 2;
        fprintf(f, "%d", ended);
        fclose(f);
        return 0;
    }
    return 1;
}
