#include "PictureDecoder.h"
#include "PictureDecoderWire.h"
#include "TextHelpers.h"
#include "win32/Process.h"
#include "win32/Thread.h"
#include <QCryptographicHash>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <linux/sockios.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kIdleChildrenKept = 1;        // more callers at once start more; the rest end after
constexpr int kStopPollMs = 20;                // how soon a stop is seen
constexpr long long kDecoderFixedBytes = 64LL << 20;
// A frame is read in pieces of this size, the stop and the clock looked at between them.
constexpr long long kReadPieceBytes = 8LL << 20;
constexpr int kMostFrameSide = 65535;
// The longest a GIF can show a frame (65535 hundredths of a second). A longer delay is
// the file's own and shortened, not refused; a thousand such still sum within an int.
constexpr int kLongestFrameDelayMs = 655350;
// A kept child's CPU time over its life: its hard limit, so a child that ignores the
// SIGXCPU of a picture's limit is killed. One with too little left for a picture's
// allowance is replaced by a new one.
constexpr int kChildLifetimeCpuSeconds = 3600;
constexpr int kMostCpuSeconds = 600;   // a picture's allowance at most
// What an idle child may still do after its answer: the rest of its answer's return
// (freeing the picture's memory) and its pool's threads ending. More, and it did
// something between pictures: it is ended, not reused.
constexpr long long kIdleCpuNs = 100LL * 1000 * 1000;
constexpr long long kIdleGrowthBytes = 1LL << 20;

// What a child held when it went idle (from /proc): it may only shrink until its next
// picture.
struct stIdleState {
    long long threads = 0;
    long long cpuNs = 0;
    long long addressBytes = 0;
    long long residentBytes = 0;
    long long outputBytes = 0;   // pages of its frames memfd, counted in no figure of the child's
};

// The descriptors a child held when it said ready: 0 to 2, its socket and what its
// decoders opened while they loaded, each by number and what it is. The wake-up
// eventfds of Qt's threads are counted apart: they close and open again under other
// numbers as the pool's threads end and start, and hold nothing.
struct stReadyDescriptors {
    std::vector<std::pair<int, std::string>> held;
    int eventfds = 0;
};

struct stChild {
    pid_t pid = -1;
    int socket = -1;   // the client's end, close-on-exec
    // The memfd the child writes frames to, kept with it and sealed against shrinking
    // and growing (so a read of it within its size never faults past its end).
    int output = -1;
    // The output mapped whole, read-only, for copying frames out: a read() of it walks
    // the page cache page by page, which cost more than all the rest of an answer.
    // Only the pages a frame was copied from count here, and they go with the child's.
    const uchar* mapped = nullptr;
    long long bytes = 0;
    int answered = 0;   // pictures it answered before: a kept child's state may be to blame
    // Its address space when it said it was ready: each picture's limit is this and
    // the picture's room, so a kept child's ceiling never climbs with what it kept.
    long long baseBytes = 0;
    long long cpuLimitNs = 0;   // the picture's CPU limit in its CPU time; 0: none set yet
    stIdleState idle;           // when it was given back
    stReadyDescriptors ready;
};

std::mutex g_lock;
std::vector<stChild> g_idle;   // guarded by g_lock
// Children started or being started, and not yet reaped; guarded by g_lock. A caller
// takes its place here before it starts a child, so the count never passes the bound.
int g_alive = 0;
int g_started = 0;   // children started in the process (tests); guarded by g_lock
std::condition_variable g_turns;   // told whenever a child ends or goes idle
std::string g_programForTests;   // guarded by g_lock
std::function<void(const QString&)> g_missingNotice;   // guarded by g_lock
bool g_missingTold = false;                            // guarded by g_lock

// A fresh child's refusal of a file, kept so that the same bytes asked the same way
// again are refused without a child: the file's verdict waits for the file to change.
// The ask is part of the key (its limits decide a verdict); the digest of the bytes is
// taken only when an ask matches one, so a file decoded costs no digest.
struct stVerdict {
    stWireAsk wire;      // as asked, its input's size included
    QByteArray digest;   // SHA-256 of the bytes
    QString why;
    bool bLimitPassed = false;
};
constexpr size_t kVerdictsKept = 256;   // the oldest goes first
std::deque<stVerdict> g_verdicts;       // guarded by g_lock

// The install folder of a program or module file: the folder it stands in, or the one
// above for a program in a subfolder of its own name (KavroLive/KavroLive), as the
// install lays them out. Empty when the file has no folder.
std::string InstallFolderOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::string();
    std::string folder = file.substr(0, slash);
    size_t up = folder.rfind('/');
    if (up != std::string::npos && up > 0 && folder.compare(up + 1, std::string::npos, file, slash + 1) == 0)
        return folder.substr(0, up + 1);
    return folder + "/";
}

// Whether path's folder, when it exists, lets others write in it.
bool OthersMayWriteIn(const std::string& path)
{
    struct stat folder = {};
    std::string name = path.substr(0, std::max<size_t>(1, path.rfind('/')));
    return stat(name.c_str(), &folder) != 0 || (folder.st_mode & S_IWOTH) != 0;
}

// The decoder at path as it may be run, its links resolved (what is run is what was
// looked at): an executable regular file that neither others may write nor stands,
// or is linked from, a folder others may write in (anyone could have put it there,
// or changed it). Empty when it may not.
std::string TrustedProgram(const std::string& path)
{
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real)) return std::string();
    std::string file = real;
    struct stat info = {};
    bool trusted = stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0 &&
                   (info.st_mode & S_IWOTH) == 0 && !OthersMayWriteIn(file) && !OthersMayWriteIn(path);
    return trusted ? file : std::string();
}

// The file this code was loaded from, its links resolved: the engine module when it
// holds this copy, else the program. Asked of the loader, as a host program elsewhere
// may load the engine from the install folder.
std::string FileOfThisCode()
{
    Dl_info info = {};
    link_map* map = nullptr;
    char real[PATH_MAX];
    if (dladdr1(reinterpret_cast<void*>(&InstallFolderOf), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
        map && map->l_name && *map->l_name && realpath(map->l_name, real))
        return real;
    return realpath("/proc/self/exe", real) ? real : std::string();
}

std::string FindProgram()
{
    std::string exe;
    char real[PATH_MAX];
    if (realpath("/proc/self/exe", real)) exe = real;
    std::string found = FindDecoderProgramFor(FileOfThisCode(), exe);
    // Tests and benchmarks run outside the install folder and name it.
    if (const char* dist = getenv("KAVRO_DIST"); found.empty() && dist && *dist)
        found = TrustedProgram(std::string(dist) + "/PictureDecoder");
    return found;
}

std::string ProgramPath()
{
    static const std::string found = FindProgram();
    std::lock_guard<std::mutex> guard(g_lock);
    return g_programForTests.empty() ? found : g_programForTests;
}

// Children alive at once: one per core this process may run on (two at least, so a
// slow picture holds no other back), each decoding with a core of its own. More
// callers wait their turn.
int MostChildren()
{
    static const int most = [] {
        cpu_set_t cores;
        CPU_ZERO(&cores);
        int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores)
                                                                     : (int)std::thread::hardware_concurrency();
        return std::max(2, count);
    }();
    return most;
}

// A place among the children alive left: another caller may start one.
void LeaveTurn()
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        --g_alive;
    }
    g_turns.notify_all();
}

void EndBusyIdleChildren();

// Starts the children from one thread that lives as long as this code: a child's
// parent-death signal comes when the thread that started it ends, not its process,
// and a caller's thread (a pool's, a worker's) may end while its child is kept. The
// same thread looks at the idle children every second: one that does anything while
// no picture comes (spends CPU time with its SIGXCPU blocked) is ended then, not at
// the next picture or its life's CPU limit.
class CSpawner {
public:
    ~CSpawner()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bEnd = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();   // the children still alive end with it
    }
    // Runs start on the spawner's thread and returns once it ran; on the caller's
    // own thread once the spawner has ended (the program ending). False, start not
    // run, when the system refuses the spawner its thread: it is asked again next time.
    bool Run(std::function<void()> start)
    {
        std::packaged_task<void()> task(std::move(start));
        std::future<void> done = task.get_future();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_bEnd) {
                if (!m_thread.joinable() && !StartThread(&m_thread, [this] { Serve(); })) return false;
                m_tasks.push_back(std::move(task));
            }
        }
        if (task.valid()) task();
        m_wake.notify_all();
        done.wait();
        return true;
    }

private:
    void Serve()
    {
        // Its own name: a thread takes its starter's, and the first starter may be a
        // worker that ends long before this thread.
        pthread_setname_np(pthread_self(), "kavro-decstart");
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            if (!m_wake.wait_for(guard, std::chrono::seconds(1), [this] { return m_bEnd || !m_tasks.empty(); })) {
                guard.unlock();
                EndBusyIdleChildren();
                guard.lock();
                continue;
            }
            if (m_tasks.empty()) return;
            std::packaged_task<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            guard.unlock();
            task();
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_tasks;   // guarded by m_lock
    bool m_bEnd = false;                              // guarded by m_lock
    CThread m_thread;
};

CSpawner& Spawner()
{
    static CSpawner spawner;
    return spawner;
}

// Kills a child and reaps it; its status through status. True when the status is
// its own: it had ended, or it was ending (a crash) when killed; false when this kill
// ended it.
bool EndChild(stChild* child, int* status = nullptr)
{
    if (child->pid <= 0) return false;
    int got = 0;
    const bool ended = waitpid(child->pid, &got, WNOHANG) == child->pid;
    if (!ended) {
        kill(child->pid, SIGKILL);
        while (waitpid(child->pid, &got, 0) < 0 && errno == EINTR) {}
    }
    if (status) *status = got;
    close(child->socket);
    if (child->output >= 0) close(child->output);
    if (child->mapped) munmap(const_cast<uchar*>(child->mapped), child->bytes);
    *child = stChild();
    LeaveTurn();
    return ended || !WIFSIGNALED(got) || WTERMSIG(got) != SIGKILL;
}

// Started with the socket as its descriptor 3, /dev/null as 0 to 2, nothing else,
// an empty environment (no plug-in or library paths reach it) and default signals,
// from the spawner's thread. Its second argument is this process's id: it ends when
// its parent does, and checks that the parent it has is that one.
bool StartChild(stChild* child, QString* why)
{
    const std::string& program = ProgramPath();
    if (program.empty()) {
        *why = QStringLiteral("decoder not started: PictureDecoder is not in the program folder or beside the engine");
        return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = QStringLiteral("decoder not started: socketpair failed (%1)").arg(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], kDecoderSocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kDecoderSocketFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    StartWithDefaultSignals(&attributes);
    std::string serve = "--serve";
    std::string parent = std::to_string(getpid());
    char* argv[] = {const_cast<char*>(program.c_str()), serve.data(), parent.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = -1;
    int failed = 0;
    const bool ran =
        Spawner().Run([&] { failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment); });
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (!ran || failed != 0) {
        close(ends[0]);
        // A refused thread is the busy system's doing, not a missing decoder: not told as one.
        *why = ran ? QStringLiteral("decoder not started: %1").arg(QString::fromLocal8Bit(strerror(failed)))
                   : QStringLiteral("no thread to start a decoder on");
        return false;
    }
    child->pid = pid;
    child->socket = ends[0];
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_started;
    return true;
}

// How a step of the exchange with a child ended. Lied: it answered what was not asked
// or what it does not have.
// Threads, Cpu: past its bound of threads, or past the picture's CPU limit (its
// SIGXCPU may be blocked).
enum class eWait { Message, Ended, Stopped, TimedOut, Lied, Threads, Cpu };

// Stopped or TimedOut once the caller's stop says so or the deadline has passed, else
// Message: the exchange may go on.
eWait Due(Clock::time_point deadline, const std::function<bool()>& stop, long long* leftMs = nullptr)
{
    if (stop && stop()) return eWait::Stopped;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return eWait::TimedOut;
    if (leftMs) *leftMs = std::min<long long>(left, kStopPollMs);
    return eWait::Message;
}

// A process's /proc/<pid>/<name>, whole ("" once it is gone).
std::string ProcText(pid_t pid, const char* name)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::string text;
    char piece[16384];
    for (ssize_t got; (got = read(fd, piece, sizeof piece)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(piece, (size_t)got);
    }
    close(fd);
    return text;
}

std::string StatusOf(pid_t pid)
{
    return ProcText(pid, "status");
}

// A child's descriptors: each number with what it is (the target of its link), and
// the file a shared memory file names (device, inode; 0 for any other).
struct stDescriptor {
    int number = -1;
    std::string what;
    dev_t device = 0;
    ino_t inode = 0;
};

// False when they cannot be read (the child is gone): it is held to hold more.
bool DescriptorsOf(pid_t pid, std::vector<stDescriptor>* found)
{
    char folder[64];
    snprintf(folder, sizeof folder, "/proc/%d/fd", (int)pid);
    DIR* fds = opendir(folder);
    if (!fds) return false;
    for (dirent* entry = readdir(fds); entry; entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        char path[96];
        snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
        char target[PATH_MAX];
        ssize_t length = readlink(path, target, sizeof target);
        if (length <= 0) continue;   // closed meanwhile
        stDescriptor descriptor{atoi(entry->d_name), std::string(target, (size_t)length)};
        // Only a shared memory file can be the frames memfd: the others need no look.
        struct stat about {};
        if (descriptor.what.rfind("/memfd:", 0) == 0) {
            if (stat(path, &about) != 0) continue;
            descriptor.device = about.st_dev;
            descriptor.inode = about.st_ino;
        }
        found->push_back(std::move(descriptor));
    }
    closedir(fds);
    return true;
}

bool IsEventfd(const stDescriptor& descriptor)
{
    return descriptor.what == "anon_inode:[eventfd]";
}

stReadyDescriptors ReadyDescriptorsOf(pid_t pid)
{
    stReadyDescriptors ready;
    std::vector<stDescriptor> descriptors;
    DescriptorsOf(pid, &descriptors);   // none read: every descriptor is one it did not hold
    for (const stDescriptor& descriptor : descriptors) {
        if (IsEventfd(descriptor)) ++ready.eventfds;
        else ready.held.emplace_back(descriptor.number, descriptor.what);
    }
    return ready;
}

// Whether a child holds no more than when it said ready: those descriptors (or fewer),
// no more wake-up eventfds than it or an honest pool has, and its frames memfd once;
// no pipe (whose bytes the kernel holds), no picture's input, and no message on its
// socket. What a picture left open holds its memory until the child ends; so do the
// descriptors a message sent out of turn carries, in flight on the socket until it is
// read, and in none of the child's figures. Mappings are not read here: a shared
// memory file can be mapped only through a descriptor, and the files it was given
// and let go of are watched at its answer (CReleaseWatch, else MapsOnlyItsOutput).
bool HoldsOnlyWhatItHeldReady(const stChild& child)
{
    pollfd waiting = {child.socket, POLLIN, 0};
    if (poll(&waiting, 1, 0) != 0) return false;
    struct stat output {};
    const bool hasOutput = child.output >= 0 && fstat(child.output, &output) == 0;
    int eventfds = 0, outputs = 0;
    std::vector<stDescriptor> descriptors;
    if (!DescriptorsOf(child.pid, &descriptors)) return false;
    for (const stDescriptor& descriptor : descriptors) {
        if (IsEventfd(descriptor)) ++eventfds;
        else if (hasOutput && descriptor.inode != 0 && descriptor.device == output.st_dev &&
                 descriptor.inode == output.st_ino)
            ++outputs;
        else if (std::find(child.ready.held.begin(), child.ready.held.end(),
                           std::make_pair(descriptor.number, descriptor.what)) == child.ready.held.end())
            return false;
    }
    return eventfds <= std::max(child.ready.eventfds, 1 + kDecoderPoolThreads) && outputs <= 1;
}

// Whether a child's mappings of shared memory files are of its frames memfd only
// ("start-end perms offset major:minor inode path"). Dear (a line for each of the
// hundreds of its libraries' mappings): read only when the files it was given cannot
// be watched for their release.
bool MapsOnlyItsOutput(const stChild& child)
{
    struct stat output {};
    if (child.output < 0 || fstat(child.output, &output) != 0) return false;
    const std::string maps = ProcText(child.pid, "maps");
    if (maps.empty()) return false;
    for (size_t line = 0; line < maps.size();) {
        size_t end = maps.find('\n', line);
        if (end == std::string::npos) end = maps.size();
        const std::string entry = maps.substr(line, end - line);
        line = end + 1;
        if (entry.find("/memfd:") == std::string::npos) continue;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (sscanf(entry.c_str(), "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3 ||
            makedev(major, minor) != output.st_dev || (ino_t)inode != output.st_ino)
            return false;
    }
    return true;
}

// The shared memory files a child was given for a picture and is to let go of (the
// picture's input, a frames memfd replaced by a larger one), watched for their end:
// such a file has no name, so it ends (its watch is removed) as soon as no
// descriptor, mapping or message in flight holds it, before the child's next call
// returns. A child that kept one, open or mapped, is told so without reading its
// mappings. Invalid when the system gives no watch.
class CReleaseWatch {
public:
    CReleaseWatch() : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~CReleaseWatch()
    {
        if (m_fd >= 0) close(m_fd);
    }
    CReleaseWatch(const CReleaseWatch&) = delete;
    CReleaseWatch& operator=(const CReleaseWatch&) = delete;

    bool Valid() const { return m_fd >= 0; }
    // Watches the file of descriptor file, before this process closes it; a file that
    // cannot be watched makes the watch invalid.
    void Watch(int file)
    {
        if (m_fd < 0) return;
        char path[64];
        snprintf(path, sizeof path, "/proc/self/fd/%d", file);
        const int watch = inotify_add_watch(m_fd, path, IN_DELETE_SELF);
        if (watch >= 0) {
            m_pending.push_back(watch);
            return;
        }
        close(m_fd);
        m_fd = -1;
    }
    // Whether every file watched has ended.
    bool AllReleased()
    {
        alignas(inotify_event) char events[4096];
        for (ssize_t got; !m_pending.empty() && (got = read(m_fd, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at + (ssize_t)sizeof(inotify_event) <= got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & (IN_DELETE_SELF | IN_IGNORED))
                    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), event->wd), m_pending.end());
                at += (ssize_t)sizeof *event + event->len;
            }
        return m_pending.empty();
    }

private:
    int m_fd;
    std::vector<int> m_pending;   // watches whose file is still held
};

// Whether the child let go of every shared memory file it was given and does not keep.
bool LetGoOfWhatItWasGiven(const stChild& child, CReleaseWatch* given)
{
    return given->Valid() ? given->AllReleased() : MapsOnlyItsOutput(child);
}

// A line "name value" of a status text, its value; -1 when there is none.
long long StatusValue(const std::string& status, const char* name)
{
    const std::string key = std::string("\n") + name;   // never the first line (its name is)
    size_t at = status.find(key);
    return at == std::string::npos ? -1 : strtoll(status.c_str() + at + key.size(), nullptr, 10);
}

// The CPU time a child has used, in ns; -1 when it cannot be read.
long long CpuNsOf(pid_t pid)
{
    clockid_t clock;
    timespec used = {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &used) != 0) return -1;
    return used.tv_sec * 1000000000LL + used.tv_nsec;
}

// Waits until the socket is ready for events, polling stop and the child's threads
// (a taken-over child could start thousands), until deadline.
eWait AwaitSocket(const stChild& child, short events, Clock::time_point deadline, const std::function<bool()>& stop)
{
    for (;;) {
        long long slice = 0;
        if (eWait due = Due(deadline, stop, &slice); due != eWait::Message) return due;
        pollfd one = {child.socket, events, 0};
        int ready = poll(&one, 1, (int)slice);
        if (ready < 0 && errno != EINTR) return eWait::Ended;
        if (ready > 0) return eWait::Message;
        // Looked at once a slice passed without the socket: an answer that comes at once
        // costs no reading of the child's figures (its threads are counted again once
        // it is idle, its CPU time bounded by its limit).
        if (StatusValue(StatusOf(child.pid), "Threads:") > kDecoderMostThreads) return eWait::Threads;
        // The kernel's SIGXCPU can be blocked; the hard limit is far, for a kept child.
        if (child.cpuLimitNs > 0 && CpuNsOf(child.pid) >= child.cpuLimitNs) return eWait::Cpu;
    }
}

// Whether the child's end of the socket is closed: a message of no bytes reads as 0
// bytes too, and is a wrong answer, not an end.
bool Closed(int socket)
{
    pollfd one = {socket, POLLRDHUP, 0};
    return poll(&one, 1, 0) != 0 && (one.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

// Waits for the child's next message, polling stop, until deadline.
eWait AwaitMessage(const stChild& child, Clock::time_point deadline, const std::function<bool()>& stop,
                   std::vector<char>* message)
{
    message->resize(sizeof(stWireReply) + kDecoderMostFrames * sizeof(stWireFrame));
    for (;;) {
        if (eWait ready = AwaitSocket(child, POLLIN, deadline, stop); ready != eWait::Message) return ready;
        iovec part = {message->data(), message->size()};
        msghdr header = {};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        ssize_t got = recvmsg(child.socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got < 0 || (got == 0 && Closed(child.socket))) return eWait::Ended;
        // Longer than any reply: what was cut off may not be judged by what was kept.
        if (header.msg_flags & MSG_TRUNC) return eWait::Lied;
        message->resize(got);
        return eWait::Message;
    }
}

int CpuAllowance(int asked)
{
    return std::clamp(asked, 1, kMostCpuSeconds);
}

// The reason a child that was not asked to end gave.
QString DeathReason(int status, const stDecodeAsk& ask, bool* limit)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        *limit = true;
        return QStringLiteral("CPU limit of %1 s passed").arg(CpuAllowance(ask.cpuSeconds));
    }
    if (WIFSIGNALED(status)) return QStringLiteral("crashed (signal %1)").arg(WTERMSIG(status));
    return QStringLiteral("decoder ended (code %1)").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

enum class eTurn { Idle, New, Stopped, TimedOut };

// Waits, polling stop, until an idle child can be taken (unless fresh) or a new one
// may start (its place among those alive taken), or deadline passes. A caller at the
// bound ends an idle child rather than wait for one that is kept for nobody.
eTurn AwaitTurn(stChild* child, const std::function<bool()>& stop, bool fresh, Clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(g_lock);
    for (;;) {
        if (!fresh && !g_idle.empty()) {
            *child = g_idle.back();
            g_idle.pop_back();
            return eTurn::Idle;
        }
        if (g_alive < MostChildren()) {
            ++g_alive;
            return eTurn::New;
        }
        if (!g_idle.empty()) {
            stChild idle = g_idle.back();
            g_idle.pop_back();
            guard.unlock();
            EndChild(&idle);
            guard.lock();
            continue;
        }
        g_turns.wait_for(guard, std::chrono::milliseconds(kStopPollMs));
        guard.unlock();
        // Not under the lock: the caller's stop is its own code.
        const bool stopped = stop && stop();
        guard.lock();
        if (stopped) return eTurn::Stopped;
        if (Clock::now() >= deadline) return eTurn::TimedOut;
    }
}

// The pages its frames memfd holds: the child can fill them without touching them, so
// they show in none of its own figures; -1 when unknown.
long long OutputBytes(const stChild& child)
{
    struct stat about {};
    return child.output >= 0 && fstat(child.output, &about) == 0 ? (long long)about.st_blocks * 512 : -1;
}

// Whether an idle child did nothing since it was given back: no thread started, no
// CPU time spent (past the end of its answer), no memory taken, no page of its frames
// memfd made (never past the warm ones), no descriptor it did not hold when ready. Its
// mappings need no look: it let go of every shared memory file but its frames memfd
// at its answer, and is given none while idle. Threads it started between its answer
// and the look that took its state are in that state: it may still have no more than
// an honest child ever has.
bool StillIdle(const stChild& child)
{
    const std::string status = StatusOf(child.pid);
    const long long threads = StatusValue(status, "Threads:"), address = StatusValue(status, "VmSize:"),
                    resident = StatusValue(status, "VmRSS:"), cpu = CpuNsOf(child.pid), output = OutputBytes(child);
    return threads > 0 && address >= 0 && resident >= 0 && cpu >= 0 && threads <= std::min<long long>(child.idle.threads, 1 + kDecoderPoolThreads) &&
           cpu <= child.idle.cpuNs + kIdleCpuNs && address * 1024 <= child.idle.addressBytes + kIdleGrowthBytes &&
           resident * 1024 <= child.idle.residentBytes + kIdleGrowthBytes && output >= 0 &&
           output <= std::min(child.idle.outputBytes + kIdleGrowthBytes, kDecoderWarmOutputBytes) &&
           HoldsOnlyWhatItHeldReady(child);
}

// An idle child that did nothing while idle, or a new one once it said its decoders
// are loaded. The wall bound (deadline, when not set yet) starts once the child is
// there to decode: a caller waiting its turn is not late.
bool TakeChild(stChild* child, Clock::time_point* deadline, const std::function<bool()>& stop, int wallMs,
               stDecoded* out, bool fresh)
{
    eTurn turn;
    while ((turn = AwaitTurn(child, stop, fresh, *deadline)) == eTurn::Idle && !StillIdle(*child)) EndChild(child);
    if (*deadline == Clock::time_point::max()) *deadline = Clock::now() + std::chrono::milliseconds(std::max(1, wallMs));
    if (turn == eTurn::Stopped || turn == eTurn::TimedOut) {
        out->why = turn == eTurn::Stopped
                       ? QStringLiteral("stopped")
                       : QStringLiteral("wall-clock limit of %1 ms passed while waiting for a decoder").arg(wallMs);
        return false;
    }
    if (turn == eTurn::Idle) return true;
    if (!StartChild(child, &out->why)) {
        LeaveTurn();
        return false;
    }
    std::vector<char> message;
    eWait waited = AwaitMessage(*child, *deadline, stop, &message);
    stWireReply ready;
    if (waited == eWait::Message && message.size() >= sizeof ready) memcpy(&ready, message.data(), sizeof ready);
    if (waited == eWait::Message && ready.version == kDecoderWireVersion && ready.status == kReplyReady) {
        child->baseBytes = StatusValue(StatusOf(child->pid), "VmSize:") * 1024;
        child->ready = ReadyDescriptorsOf(child->pid);
        return true;
    }
    int status = 0;
    const bool ownEnd = EndChild(child, &status);
    bool limit = false;
    out->why = waited == eWait::Stopped    ? QStringLiteral("stopped")
               : waited == eWait::TimedOut ? QStringLiteral("wall-clock limit of %1 ms passed while the decoder started").arg(wallMs)
               : waited != eWait::Ended    ? QStringLiteral("decoder not started: its first message was not that it is ready")
               : ownEnd                    ? QStringLiteral("decoder not started: ") + DeathReason(status, stDecodeAsk(), &limit)
                                           : QStringLiteral("decoder not started: it closed its socket");
    return false;
}

// The pages of the child's frames memfd from offset on go back to the system (the
// memfd keeps its size), whatever frames the child named, by deadline. The hole waits
// for the memfd's lock, which the child holds while it makes pages, so it is made on
// a thread of its own; past deadline the child is killed (its making of pages ends
// with it), and the hole is made after. False when the pages did not go back in time,
// the child made more meanwhile or the system refused the thread: that child is not
// kept (its memfd's pages go with it).
bool GiveBackPages(const stChild& child, long long offset, Clock::time_point deadline)
{
    const long long held = OutputBytes(child);
    if (held < 0) return false;
    if (held <= offset) return true;
    std::promise<void> made;
    std::future<void> done = made.get_future();
    CThread hole;
    if (!StartThread(&hole, [&] {
            fallocate(child.output, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, child.bytes - offset);
            made.set_value();
        }))
        return false;
    const bool inTime = done.wait_until(deadline) == std::future_status::ready;
    if (!inTime) kill(child.pid, SIGKILL);
    hole.join();
    const long long left = OutputBytes(child);
    return inTime && left >= 0 && left <= offset;
}

// Ends the idle children that did something since they were given back.
void EndBusyIdleChildren()
{
    std::vector<stChild> busy;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (auto child = g_idle.begin(); child != g_idle.end();) {
            if (StillIdle(*child)) {
                ++child;
                continue;
            }
            busy.push_back(*child);
            child = g_idle.erase(child);
        }
    }
    for (stChild& child : busy) EndChild(&child);
}

// What an idle child holds now, and a CPU limit of a second past what it used: the
// SIGXCPU it cannot ignore ends one that spends CPU while idle.
void GoIdle(stChild* child)
{
    const std::string status = StatusOf(child->pid);
    child->idle = {StatusValue(status, "Threads:"), CpuNsOf(child->pid), StatusValue(status, "VmSize:") * 1024,
                   StatusValue(status, "VmRSS:") * 1024, OutputBytes(*child)};
    const rlimit time = {(rlim_t)(child->idle.cpuNs / 1000000000 + 2), (rlim_t)kChildLifetimeCpuSeconds};
    prlimit(child->pid, RLIMIT_CPU, &time, nullptr);
    child->cpuLimitNs = 0;
}

void GiveBack(stChild* child)
{
    if (!HoldsOnlyWhatItHeldReady(*child)) {
        EndChild(child);
        return;
    }
    GoIdle(child);
    std::unique_lock<std::mutex> guard(g_lock);
    if (g_idle.size() < kIdleChildrenKept) {
        g_idle.push_back(*child);
        guard.unlock();
        g_turns.notify_all();
        return;
    }
    guard.unlock();
    EndChild(child);
}

// The child's limits for the picture asked, set from here: a child changes none. Its
// address space: what it held when it started, the picture's mappings (the output
// whole) and the ask's memory, whatever it kept from earlier pictures. Its CPU time:
// what it has used, to the nanosecond, and the picture's allowance, rounded up to the
// limit's whole seconds, so the picture has its whole allowance whatever the child
// did before. False when they cannot be set or the child has too little of its life's
// CPU time left: a new child takes the picture.
bool LimitChild(stChild* child, const stWireAsk& wire)
{
    const long long used = CpuNsOf(child->pid);
    const long long seconds = (used + 999999999) / 1000000000 + wire.cpuSeconds;
    // The soft limit stays below the hard one: a picture past its allowance is sent
    // SIGXCPU (told as a CPU limit); the client kills one that blocks it.
    if (used < 0 || child->baseBytes <= 0 || seconds + 2 > kChildLifetimeCpuSeconds) return false;
    const long long page = sysconf(_SC_PAGESIZE);
    const long long mappings = wire.inputBytes + kDecoderInputPadding + page + child->bytes;
    rlimit memory = {(rlim_t)std::min(child->baseBytes + mappings + wire.mostBytes, kDecoderMostAddressSpace),
                     (rlim_t)kDecoderMostAddressSpace};
    rlimit time = {(rlim_t)seconds, (rlim_t)kChildLifetimeCpuSeconds};
    if (prlimit(child->pid, RLIMIT_AS, &memory, nullptr) != 0 || prlimit(child->pid, RLIMIT_CPU, &time, nullptr) != 0)
        return false;
    child->cpuLimitNs = seconds * 1000000000LL;
    return true;
}

// A memfd of bytes, sealed: the child reads it, and can neither change its size nor,
// for the picture, its content.
int InputFile(const QByteArray& bytes)
{
    int fd = memfd_create("kavro-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    bool ok = ftruncate(fd, (off_t)bytes.size() + kDecoderInputPadding) == 0;
    for (qint64 done = 0; ok && done < bytes.size();) {
        ssize_t wrote = pwrite(fd, bytes.constData() + done, bytes.size() - done, done);
        if (wrote < 0 && errno == EINTR) continue;
        ok = wrote > 0;
        done += std::max<ssize_t>(wrote, 0);
    }
    ok = ok && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (!ok) close(fd);
    return ok ? fd : -1;
}

// The child's frames memfd, at least bytes long: a new one when the one it has is
// shorter (the one replaced watched in given: the child is to let go of it). Sealed
// against growing too: the pages a fallocate that keeps the size makes past its end
// would count in none of the child's figures and limits.
bool EnsureOutput(stChild* child, long long bytes, CReleaseWatch* given)
{
    if (child->output >= 0 && child->bytes >= bytes) return true;
    if (child->output >= 0) {
        given->Watch(child->output);
        close(child->output);
        if (child->mapped) munmap(const_cast<uchar*>(child->mapped), child->bytes);
        child->mapped = nullptr;
    }
    child->output = memfd_create("kavro-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    child->bytes = 0;
    if (child->output < 0 || ftruncate(child->output, (off_t)bytes) != 0 ||
        fcntl(child->output, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
        return false;
    void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, child->output, 0);
    if (mapped == MAP_FAILED) return false;
    child->mapped = static_cast<const uchar*>(mapped);
    child->bytes = bytes;
    return true;
}

// Sends the ask without blocking: a child that does not take it within the wall clock
// is given up (asks queued on its socket would hold their pictures' memory). Ended
// when the child is gone or spoke out of turn (a message waits before it was asked).
eWait SendAsk(const stChild& child, const stWireAsk& wire, int input, int output, Clock::time_point deadline,
              const std::function<bool()>& stop)
{
    pollfd waiting = {child.socket, POLLIN, 0};
    if (poll(&waiting, 1, 0) != 0) return eWait::Ended;
    const int fds[2] = {input, output};
    for (;;) {
        ssize_t sent = SendWithDescriptors(child.socket, &wire, sizeof wire, fds, 2, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == (ssize_t)sizeof wire) return eWait::Message;
        if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return eWait::Ended;
        if (eWait ready = AwaitSocket(child, POLLOUT, deadline, stop); ready != eWait::Message) return ready;
    }
}

// Whether the child took the ask off its socket before it answered: one that answers
// asks it never read would have them pile up on its socket.
bool AskTaken(const stChild& child)
{
    int pending = 0;
    return ioctl(child.socket, SIOCOUTQ, &pending) == 0 && pending == 0;
}

long long FrameBytes(const stWireFrame& frame)
{
    return (long long)frame.width * frame.height * 4;
}

// The frames a reply names, when every one is within what was asked: at the size
// asked, inside the output, no two sharing a byte (so their total is within the ask,
// of which the output is the page-rounded size), as many as asked at most.
bool FramesNamed(const std::vector<char>& message, const stWireAsk& wire, std::vector<stWireFrame>* frames)
{
    stWireReply reply;
    memcpy(&reply, message.data(), sizeof reply);
    if (reply.frames < 1 || reply.frames > wire.mostFrames ||
        message.size() != sizeof reply + (size_t)reply.frames * sizeof(stWireFrame))
        return false;
    frames->resize(reply.frames);
    memcpy(frames->data(), message.data() + sizeof reply, frames->size() * sizeof(stWireFrame));
    const long long page = sysconf(_SC_PAGESIZE);
    const bool sized = wire.width > 0 && wire.height > 0;
    std::vector<std::pair<long long, long long>> spans;   // offset, bytes
    for (const stWireFrame& frame : *frames) {
        if (frame.width <= 0 || frame.height <= 0 || frame.width > kMostFrameSide || frame.height > kMostFrameSide ||
            (sized && (frame.width != wire.width || frame.height != wire.height)))
            return false;
        // Compared with what is left past the offset: a sum could overflow.
        long long bytes = FrameBytes(frame);
        if (frame.offset < 0 || frame.offset % page != 0 || bytes > wire.outputBytes ||
            frame.offset > wire.outputBytes - bytes)
            return false;
        spans.emplace_back(frame.offset, bytes);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].first + spans[i - 1].second) return false;
    return true;
}

// A frame of the child's output, copied out (the memfd is written again by the next
// picture) in pieces, so a stop or the clock ends even a read of hundreds of MB. A
// frame past the warm pages lets go of each piece's pages here once copied: its pages
// go back after the answer anyway, and are not held twice in this process meanwhile.
eWait ReadFrame(const stChild& child, const stWireFrame& frame, Clock::time_point deadline,
                const std::function<bool()>& stop, QImage* picture)
{
    *picture = QImage(frame.width, frame.height, QImage::Format_RGBA8888_Premultiplied);
    if (picture->isNull() || picture->bytesPerLine() != frame.width * 4) return eWait::Ended;
    const long long bytes = FrameBytes(frame);
    const bool large = bytes > kDecoderWarmOutputBytes;
    for (long long done = 0; done < bytes;) {
        if (eWait due = Due(deadline, stop); due != eWait::Message) return due;
        const long long piece = std::min(kReadPieceBytes, bytes - done);
        const uchar* from = child.mapped + frame.offset + done;   // page-aligned: offsets and pieces are
        memcpy(picture->bits() + done, from, piece);
        if (large) madvise(const_cast<uchar*>(from), piece, MADV_DONTNEED);
        done += piece;
    }
    return eWait::Message;
}

// The frames a reply names, all checked before any is read: the child has read a
// hostile file and is believed in nothing.
eWait TakeFrames(const std::vector<char>& message, const stWireAsk& wire, const stChild& child,
                 Clock::time_point deadline, const std::function<bool()>& stop, stDecoded* out)
{
    std::vector<stWireFrame> frames;
    if (!FramesNamed(message, wire, &frames)) return eWait::Lied;
    for (const stWireFrame& frame : frames) {
        QImage picture;
        if (eWait read = ReadFrame(child, frame, deadline, stop, &picture); read != eWait::Message) return read;
        out->frames.push_back(std::move(picture));
        out->delaysMs.push_back(std::clamp(frame.delayMs, 0, kLongestFrameDelayMs));
    }
    return eWait::Message;
}

stWireAsk WireAskOf(const stDecodeAsk& ask)
{
    stWireAsk wire;
    memcpy(wire.format, ask.format.constData(), std::min<size_t>(ask.format.size(), sizeof wire.format - 1));
    wire.flags = (ask.bTestCrash ? (uint32_t)kAskCrash : 0u) | (ask.testCpuMs > 0 ? (uint32_t)kAskSpendCpu : 0u) |
                 (ask.testReachPid > 0 ? (uint32_t)kAskReachOut : 0u) | (ask.bTestManyThreads ? (uint32_t)kAskManyThreads : 0u);
    wire.testNumbers[0] = ask.testReachPid > 0 ? (int32_t)getpid() : ask.testCpuMs;
    wire.testNumbers[1] = ask.testReachPid;
    wire.testNumbers[2] = ask.testReachCall;
    wire.testNumbers[3] = ask.bTestReachOnPool ? 1 : 0;
    wire.width = ask.size.isValid() ? ask.size.width() : 0;
    wire.height = ask.size.isValid() ? ask.size.height() : 0;
    wire.mostFrames = std::max(1, std::min(ask.mostFrames, kDecoderMostFrames));
    wire.cpuSeconds = CpuAllowance(ask.cpuSeconds);
    wire.mostBytes = std::max(0LL, ask.mostBytes);
    wire.inputBytes = ask.bytes.size();
    long long page = sysconf(_SC_PAGESIZE);
    wire.outputBytes = (wire.mostBytes + page - 1) / page * page;
    return wire;
}

// Why a wait that did not bring what was asked ended.
QString WhyNot(eWait waited, const stDecodeAsk& ask)
{
    return waited == eWait::Stopped   ? QStringLiteral("stopped")
           : waited == eWait::Threads ? QStringLiteral("decoder passed its bound of %1 threads").arg(kDecoderMostThreads)
           : waited == eWait::Cpu     ? QStringLiteral("CPU limit of %1 s passed").arg(CpuAllowance(ask.cpuSeconds))
           : waited == eWait::Lied    ? QStringLiteral("decoder answered more than a reply holds")
                                      : QStringLiteral("wall-clock limit of %1 ms passed").arg(ask.wallMs);
}

// Whether a wait ended by the child passing a limit or lying: the file's doing in a
// new child, as a memory limit passed is.
bool FilesDoing(eWait waited)
{
    return waited == eWait::Threads || waited == eWait::Cpu || waited == eWait::Lied;
}

// The end of a child whose answer is not to be used: why, and whether the failure is
// not yet the file's verdict. A limit passed or a lie is the file's only in a new
// child; in a kept one the child's earlier pictures may be to blame.
void Failed(stChild* child, const QString& why, bool transient, stDecoded* out)
{
    const bool kept = child->answered > 0;
    EndChild(child);
    out->frames.clear();
    out->delaysMs.clear();
    out->why = why;
    out->bTransient = transient || kept;
}

// A child that answered as asked is given back for the next picture, unless its
// frames memfd could not be given back its pages or it holds still what it was given.
void KeepOrEnd(stChild* child, bool emptied, CReleaseWatch* given)
{
    ++child->answered;
    if (emptied && LetGoOfWhatItWasGiven(*child, given)) GiveBack(child);
    else EndChild(child);
}

// The child's answer to the ask sent, checked and its frames read; a child that
// answered as asked is given back for the next picture.
void TakeAnswer(stChild* child, const stDecodeAsk& ask, const stWireAsk& wire, Clock::time_point deadline,
                const std::function<bool()>& stop, CReleaseWatch* given, stDecoded* out)
{
    std::vector<char> message;
    eWait waited = AwaitMessage(*child, deadline, stop, &message);
    if (waited != eWait::Message && waited != eWait::Ended) {
        Failed(child, WhyNot(waited, ask), !FilesDoing(waited), out);
        out->bLimitPassed = waited != eWait::Stopped && waited != eWait::Lied;
        return;
    }
    if (waited == eWait::Ended) {
        int status = 0;
        const bool kept = child->answered > 0;
        // Killed here: it was alive with its socket closed.
        out->why = EndChild(child, &status) ? DeathReason(status, ask, &out->bLimitPassed)
                                            : QStringLiteral("decoder closed its socket");
        // A CPU limit passed is the file's verdict in a new child; any other end is a crash.
        out->bTransient = !out->bLimitPassed || kept;
        return;
    }
    stWireReply reply;
    if (message.size() < sizeof reply) {
        Failed(child, QStringLiteral("decoder answered out of turn"), false, out);
        return;
    }
    memcpy(&reply, message.data(), sizeof reply);
    reply.why[sizeof reply.why - 1] = '\0';
    if (reply.version != kDecoderWireVersion ||
        (reply.status != kReplyDecoded && reply.status != kReplyNotDecoded && reply.status != kReplyMemory)) {
        Failed(child, QStringLiteral("decoder answered out of turn"), false, out);
        return;
    }
    if (!AskTaken(*child)) {
        Failed(child, QStringLiteral("decoder answered an ask it did not take"), false, out);
        return;
    }
    if (reply.status == kReplyMemory) {
        // A refused allocation may leave a decoder's state behind: that child ends.
        Failed(child, QStringLiteral("memory limit of %1 MB passed").arg(ask.mostBytes >> 20), false, out);
        out->bLimitPassed = true;
        return;
    }
    if (reply.status == kReplyNotDecoded) {
        QString why = QString::fromUtf8(reply.why);
        if (why.isEmpty()) why = QStringLiteral("the decoder gives no frame");
        // Bad data has its verdict from a fresh child only: a kept child's refusal may be
        // its earlier pictures' doing, or a decoder taken over refusing what comes.
        if (child->answered > 0) {
            Failed(child, why, true, out);
            return;
        }
        // What a refused picture was decoded into goes back, warm pages too: an idle
        // child held a large picture's frames until its next picture.
        out->why = why;
        KeepOrEnd(child, GiveBackPages(*child, 0, deadline), given);
        return;
    }
    eWait taken = TakeFrames(message, wire, *child, deadline, stop, out);
    if (taken != eWait::Message) {
        Failed(child,
               taken == eWait::Lied    ? QStringLiteral("decoder answered frames it does not have")
               : taken == eWait::Ended ? QStringLiteral("no memory for the frames")
                                       : WhyNot(taken, ask),
               taken != eWait::Lied, out);
        out->bLimitPassed = taken == eWait::TimedOut;
        return;
    }
    // The pages past the warm ones go back, whatever the frames named: a large
    // picture's frames are not kept twice, nor pages a child made and named no frame in.
    KeepOrEnd(child, GiveBackPages(*child, kDecoderWarmOutputBytes, deadline), given);
}

// One try in one child, within a whole wall bound of its own: from its turn, or for a
// retry (fresh) from now, its wait for a turn included.
stDecoded DecodeOnce(const stDecodeAsk& ask, const stWireAsk& wire, const std::function<bool()>& stop, bool fresh)
{
    stDecoded out;
    Clock::time_point deadline = fresh ? Clock::now() + std::chrono::milliseconds(std::max(1, ask.wallMs))
                                       : Clock::time_point::max();   // set once a child is there
    stChild child;
    int input = -1;   // made once a child is there: callers waiting their turn hold no copy
    CReleaseWatch given;
    eWait sent = eWait::Ended;
    // An idle child may have ended since (its socket is closed): one more, new.
    for (int attempt = 0; attempt < 2 && sent == eWait::Ended; ++attempt) {
        if (!TakeChild(&child, &deadline, stop, ask.wallMs, &out, fresh || attempt > 0)) {
            if (input >= 0) close(input);
            out.bTransient = true;
            out.bLimitPassed = out.why != QLatin1String("stopped") && Clock::now() >= deadline;
            return out;
        }
        if (input < 0 && (input = InputFile(ask.bytes)) >= 0) given.Watch(input);
        if (input < 0) {
            out.why = QStringLiteral("no shared memory for the picture (%1)").arg(errno);
            out.bTransient = true;
            GiveBack(&child);
            return out;
        }
        if (!EnsureOutput(&child, wire.outputBytes, &given)) {
            close(input);
            Failed(&child, QStringLiteral("no shared memory for the frames (%1)").arg(errno), true, &out);
            return out;
        }
        sent = LimitChild(&child, wire) ? SendAsk(child, wire, input, child.output, deadline, stop) : eWait::Ended;
        if (sent == eWait::Ended) EndChild(&child);
    }
    close(input);
    if (sent != eWait::Message) {
        if (sent == eWait::Ended) out.why = QStringLiteral("decoder takes no picture");
        else Failed(&child, WhyNot(sent, ask), !FilesDoing(sent), &out);
        out.bTransient = out.bTransient || !FilesDoing(sent);
        out.bLimitPassed = sent == eWait::TimedOut || sent == eWait::Threads || sent == eWait::Cpu;
        return out;
    }
    TakeAnswer(&child, ask, wire, deadline, stop, &given, &out);
    return out;
}

bool SameAsk(const stWireAsk& one, const stWireAsk& other)
{
    static_assert(sizeof(stWireAsk) == 80, "every byte of the ask is a field: compared whole");
    return memcmp(&one, &other, sizeof one) == 0;
}

// The verdict a fresh child gave on these bytes asked so, when one is kept.
bool KnownVerdict(const stDecodeAsk& ask, const stWireAsk& wire, stDecoded* out)
{
    auto asked = [&] {
        std::lock_guard<std::mutex> guard(g_lock);
        return std::any_of(g_verdicts.begin(), g_verdicts.end(), [&](const stVerdict& v) { return SameAsk(v.wire, wire); });
    };
    if (!asked()) return false;
    // Not under the lock: a large file's digest takes milliseconds.
    const QByteArray digest = QCryptographicHash::hash(ask.bytes, QCryptographicHash::Sha256);
    std::lock_guard<std::mutex> guard(g_lock);
    for (const stVerdict& verdict : g_verdicts)
        if (SameAsk(verdict.wire, wire) && verdict.digest == digest) {
            out->why = verdict.why;
            out->bLimitPassed = verdict.bLimitPassed;
            return true;
        }
    return false;
}

// Keeps a file's verdict (a failure that is not transient: a fresh child's).
void KeepVerdict(const stDecodeAsk& ask, const stWireAsk& wire, const stDecoded& out)
{
    if (out.bTransient || !out.frames.empty()) return;
    stVerdict verdict{wire, QCryptographicHash::hash(ask.bytes, QCryptographicHash::Sha256), out.why, out.bLimitPassed};
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_verdicts.size() >= kVerdictsKept) g_verdicts.pop_front();
    g_verdicts.push_back(std::move(verdict));
}

// The first failure to start the decoder is told, once, to the notice set.
void TellDecoderMissing(const QString& why)
{
    std::function<void(const QString&)> notice;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_missingTold || !g_missingNotice) return;
        g_missingTold = true;
        notice = g_missingNotice;
    }
    notice(why);
}

} // namespace

stDecoded DecodePicture(const stDecodeAsk& ask, const std::function<bool()>& stop)
{
    if (ask.bytes.isEmpty()) {
        stDecoded out;
        out.why = QStringLiteral("no bytes");
        return out;
    }
    stWireAsk wire = WireAskOf(ask);
    stDecoded out;
    if (KnownVerdict(ask, wire, &out)) {
        // A caller that has stopped hears its stop, as it would from a child.
        if (stop && stop()) {
            out = stDecoded();
            out.why = QStringLiteral("stopped");
            out.bTransient = true;
        }
        return out;
    }
    out = DecodeOnce(ask, wire, stop, false);
    if (!out.bTransient) KeepVerdict(ask, wire, out);
    if (!out.bTransient || out.why == QLatin1String("stopped") || (stop && stop())) return out;
    // Once more at once, in a new child and with a whole wall bound: a busy machine's
    // late decode retried in what was left of its bound would fail again.
    stWireAsk retry = wire;
    retry.flags &= ~(uint32_t)kAskCrash;   // tests: the crash asked happens on the first try
    out = DecodeOnce(ask, retry, stop, true);
    KeepVerdict(ask, wire, out);
    // Not started twice, the second time in a new child: no picture will show.
    if (out.why.startsWith(QLatin1String("decoder not started"))) TellDecoderMissing(out.why);
    return out;
}

void SetDecoderMissingNotice(std::function<void(const QString& why)> notice)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_missingNotice = std::move(notice);
}

long long DecoderBytesFor(QSize size, int frames, QSize decoded)
{
    long long shown = size.isValid() ? (long long)size.width() * size.height() : 0;
    long long worked = decoded.isValid() ? std::max(shown, (long long)decoded.width() * decoded.height()) : shown;
    // The decoder's working pictures (its canvas, a scaled and a converted copy) and
    // libjpeg's coefficients of a progressive file come to about 12 bytes a pixel.
    return std::max(1, frames) * shown * 4 + worked * 12 + kDecoderFixedBytes;
}

int DecodeRetryDelayMs(int failures)
{
    // 1, 2, 4, 8, 16, 32, 60, 60 s: about three minutes of a busy machine, then the
    // picture waits for its file to change as a bad file does.
    constexpr int kTries = 8;
    constexpr int kLongestMs = 60000;
    if (failures < 1) return 0;
    if (failures > kTries) return -1;
    return std::min(kLongestMs, 1000 << std::min(failures - 1, 16));
}

std::string FindDecoderProgramFor(const std::string& moduleFile, const std::string& programFile)
{
    for (const std::string& file : {moduleFile, programFile}) {
        std::string folder = InstallFolderOf(file);
        std::string program = folder.empty() ? std::string() : TrustedProgram(folder + "PictureDecoder");
        if (!program.empty()) return program;
    }
    return std::string();
}

int DecoderChildrenAlive()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_alive;
}

int DecoderChildrenStarted()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_started;
}

int DecoderChildrenMost()
{
    return MostChildren();
}

std::string DecoderProgramPath()
{
    return ProgramPath();
}

void UseDecoderProgramForTests(const std::string& path)
{
    std::vector<stChild> idle;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_programForTests = path;
        g_verdicts.clear();   // another decoder's verdicts
        idle.swap(g_idle);
    }
    for (stChild& child : idle) EndChild(&child);
}
