#include "Process.h"
#include "FileSys.h"
#include "LogSink.h"
#include "private/Internal.h"
#include "Shell.h"
#include "Time.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The allocator's own starting bounds, kept: a block from 128 KiB up is a mapping of
// its own, and a heap gives back a free end longer than 128 KiB.
const int kOwnMappingBytes = 128 << 10;
const int kKeptHeapEndBytes = 128 << 10;

bool IsOwnUser(int pid)
{
    struct stat st;
    std::string folder = "/proc/" + std::to_string(pid);
    return stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid();
}

std::string ExePath(int pid)
{
    return kavro_win32::ReadLinkPath("/proc/" + std::to_string(pid) + "/exe");
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A process we may end: our own user's, and its executable inside the allowed folder.
bool MayEnd(int pid, const std::string& wantedName, const std::string& folder)
{
    if (pid == getpid() || !IsOwnUser(pid))
        return false;
    std::string exe = ExePath(pid);
    return BaseName(exe) == wantedName && exe.size() > folder.size() + 1 &&
           exe.compare(0, folder.size(), folder) == 0 && exe[folder.size()] == '/';
}

// Waits until every process has exited or the time is up; closes and drops the
// descriptors of those that exited and returns how many did.
int WaitForExits(std::vector<int>& pidfds, DWORD waitMs)
{
    int ended = 0;
    ULONGLONG deadline = GetTickCount64() + waitMs;
    while (!pidfds.empty()) {
        std::vector<pollfd> fds;
        for (int fd : pidfds)
            fds.push_back(pollfd{fd, POLLIN, 0});
        ULONGLONG now = GetTickCount64();
        int timeout = now >= deadline ? 0 : (int)std::min<ULONGLONG>(deadline - now, INT_MAX);
        int ready = poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        std::vector<int> running;
        for (const pollfd& p : fds) {
            if (p.revents) {
                close(p.fd);
                ++ended;
            } else {
                running.push_back(p.fd);
            }
        }
        pidfds.swap(running);
    }
    return ended;
}

} // namespace

std::vector<int> FindProcessesByExeName(const std::wstring& exeName)
{
    std::vector<int> pids;
    std::string wanted = PathToNarrow(MapExecutableName(exeName));
    if (wanted.empty())
        return pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (struct dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || !IsOwnUser((int)pid))
            continue;
        // The full executable name: comm is cut to 15 characters.
        if (BaseName(ExePath((int)pid)) == wanted)
            pids.push_back((int)pid);
    }
    closedir(proc);
    return pids;
}

std::wstring GetProcessExePath(int pid)
{
    return PathFromNarrow(ExePath(pid));
}

int TerminateProcessesByExeName(const std::wstring& exeName, const std::wstring& allowedFolder,
                                DWORD waitMs)
{
    char resolved[PATH_MAX];
    if (allowedFolder.empty() || !realpath(PathToNarrow(allowedFolder).c_str(), resolved))
        return 0;
    std::string folder = resolved;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string wanted = PathToNarrow(MapExecutableName(exeName));

    std::vector<int> pidfds;
    for (int pid : FindProcessesByExeName(exeName)) {
        // The pidfd pins the process: checked and signalled, it cannot be a reused id.
        int pidfd = PidfdOpen(pid);
        if (pidfd < 0)
            continue;
        if (MayEnd(pid, wanted, folder) && PidfdSignal(pidfd, SIGTERM))
            pidfds.push_back(pidfd);
        else
            close(pidfd);
    }
    int ended = WaitForExits(pidfds, waitMs);
    for (int pidfd : pidfds)
        PidfdSignal(pidfd, SIGKILL);
    // SIGKILL cannot be refused; the short wait only lets the kernel finish the exit.
    ended += WaitForExits(pidfds, 2000);
    for (int pidfd : pidfds)
        close(pidfd);
    return ended;
}

int PidfdOpen(int pid)
{
    if (pid <= 0)
        return -1;
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    // A kernel before 5.3 or a sandbox refuses the call for good: whatever holds
    // processes by pidfd (ending stale programs, the page watchdog) then does
    // nothing, which the log says once for the process.
    if (pidfd < 0 && (errno == ENOSYS || errno == EPERM)) {
        int error = errno;
        static std::atomic<bool> s_told{false};
        if (!s_told.exchange(true))
            LogAt(__FILEW__, __LINE__)(LOG_ERROR,
                                       L"pidfd_open refused (%s): processes are neither watched nor ended in this "
                                       L"process (page watchdog, ending programs by name)",
                                       strerrorname_np(error));
        errno = error;
    }
    return pidfd;
}

bool PidfdSignal(int pidfd, int signal)
{
    return pidfd >= 0 && syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

bool PidfdEnded(int pidfd)
{
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = poll(&ended, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;   // readable, or no process behind the descriptor
}

void KeepDescriptorsFromPrograms()
{
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return;
    while (dirent* entry = readdir(folder)) {
        char* end = nullptr;
        long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end || fd <= 2 || fd == dirfd(folder)) continue;
        int flags = fcntl((int)fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl((int)fd, F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(folder);
}

void IgnoreBrokenPipe()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void StartWithDefaultSignals(posix_spawnattr_t* attributes)
{
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(attributes, &none);
    posix_spawnattr_setsigdefault(attributes, &all);
    posix_spawnattr_setpgroup(attributes, 0);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

void ReturnFreedMemory()
{
    // Setting the thresholds fixes them: the allocator no longer raises them itself.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapEndBytes);
}

DWORD GetCurrentProcessId()
{
    return (DWORD)getpid();
}

DWORD GetCurrentThreadId()
{
    return (DWORD)gettid();
}

bool FollowStarter()
{
    const char* starter = getenv(KAVRO_STARTER_ENV);
    if (!starter) return true;
    pid_t pid = (pid_t)atoi(starter);
    unsetenv(KAVRO_STARTER_ENV);   // the companion's own children are not tied to it
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Asked after the starter may have gone: then this process has another parent.
    return pid > 0 && getppid() == pid;
}
