// The picture decoder child (Common/PictureDecoder.h starts it): decodes one picture
// per message on its socket (fd 3) under limits the kernel enforces, and hands the
// frames back in the memfd it is given. It loads every decoder first, then shuts
// every system call a decoder does not need; a picture that breaches a limit ends
// this process, never the program that asked.
#include "PictureDecode.h"
#include "PictureDecoderWire.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <fcntl.h>
#include <future>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <iterator>
#include <new>
#include <vector>

// ---- allocations refused under the memory limit --------------------------------------------
// Every allocation of the decoders passes here, so a decode that failed because the
// kernel refused memory is told apart from a file the decoder refused.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

static std::atomic<bool> g_refused{false};

static void* Noted(void* p, size_t n)
{
    if (!p && n) g_refused = true;
    return p;
}

extern "C" {
void* malloc(size_t n)
{
    return Noted(__libc_malloc(n), n);
}
void* calloc(size_t n, size_t size)
{
    return Noted(__libc_calloc(n, size), n * size);
}
void* realloc(void* p, size_t n)
{
    return Noted(__libc_realloc(p, n), n);
}
void* memalign(size_t align, size_t n)
{
    return Noted(__libc_memalign(align, n), n);
}
void* aligned_alloc(size_t align, size_t n)
{
    return Noted(__libc_memalign(align, n), n);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    void* p = Noted(__libc_memalign(align, n), n);
    if (!p && n) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

constexpr unsigned kPoolStackBytes = 2u << 20;

// The memfd the frames go to: the client keeps one per child and sends it with each
// picture, so its pages stay made between pictures; mapped here while it is the same.
struct stOutput {
    int fd = -1;
    ino_t inode = 0;
    long long bytes = 0;
    uchar* mapped = nullptr;
    // Its first bytes whose pages are made, as the client leaves them: made again they
    // cost a walk of every page. Were the client to take more back, pages would only
    // be made as they are written.
    long long made = 0;
};
stOutput g_output;

// Takes the output memfd sent with a picture: the one mapped already, or a new one
// (mapped whole, before the picture's memory limit is set). False when unusable.
bool TakeOutput(int fd, long long bytes)
{
    struct stat info = {};
    // The descriptor's own call: the filter refuses newfstatat, which glibc's fstat
    // uses and which would look up any path.
    if (fd < 0 || syscall(SYS_fstat, fd, &info) != 0 || info.st_size < bytes || bytes <= 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    bytes = info.st_size;   // the memfd whole; the picture's room is its ask's
    if (g_output.mapped && info.st_ino == g_output.inode && bytes == g_output.bytes) {
        close(fd);
        return true;
    }
    if (g_output.mapped) munmap(g_output.mapped, g_output.bytes);
    if (g_output.fd >= 0) close(g_output.fd);
    g_output = stOutput();
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return false;
    }
    g_output = {fd, info.st_ino, bytes, static_cast<uchar*>(mapped)};
    return true;
}

// ---- loading every decoder before the filter -------------------------------------------------

// A 1x1 GIF: Qt writes none, and its reader must be loaded like the others.
const unsigned char kTinyGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                                  0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00,
                                  0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                                  0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

void DecodeOnce(const QByteArray& bytes, const char* format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setScaledSize(QSize(1, 1));
    reader.read();
}

// Qt's image plug-ins load on first use (dlopen): each format is written and read
// once here, while opening files is still allowed. Plug-ins come from the system's
// folder and the program's own only.
void LoadDecoders(const QString& ownFolder)
{
    QCoreApplication::setLibraryPaths({QLibraryInfo::location(QLibraryInfo::PluginsPath), ownFolder + "/plugins"});
    QImage tiny(8, 8, QImage::Format_ARGB32);
    tiny.fill(Qt::red);
    for (const char* format : {"png", "bmp", "tiff", "webp", "jpeg"}) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, format).write(tiny);
        buffer.close();
        DecodeOnce(bytes, format);
        if (strcmp(format, "jpeg") == 0) {
            QString why;
            DecodeJpeg(bytes, QSize(1, 1), [] { return false; }, &why);
        }
    }
    DecodeOnce(QByteArray(reinterpret_cast<const char*>(kTinyGif), sizeof kTinyGif), "gif");
    QByteArray tga(18 + 4, '\0');
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 32;
    QString why;
    DecodeTga(tga, &why);
    QByteArray dds;
    DecodeDds(&dds, QSize(1, 1), &why);   // loads libavcodec's tables
    QuietTiffWarnings();
    // Large pictures are converted and scaled on Qt's thread pool: a few threads with
    // small stacks (they count against a picture's memory when they start again after
    // an idle), each holding a wake-up descriptor. Their first start is now.
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::min(QThread::idealThreadCount(), kDecoderPoolThreads));
    pool->setStackSize(kPoolStackBytes);
    QImage big(1024, 1024, QImage::Format_ARGB32);
    big.fill(Qt::blue);
    big.convertToFormat(QImage::Format_RGBA8888_Premultiplied).scaled(512, 512, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The system calls decoding, Qt's threads and the socket need; any other answers EPERM.
// Loaded on every thread at once (Qt's pool threads started while the decoders
// loaded), and inherited by every thread started after: a thread the kernel cannot
// bring under it fails the load, and the child ends.
bool ShutOtherSystemCalls()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    // No prctl at all: none changes what a decoder decodes, and some would change how
    // the child ends (its parent-death signal) or what it is (dumpable, a subreaper,
    // its name). Qt names its pool threads with it and goes on when refused.
    // No sysinfo, no newfstatat (a stat of any path; fstat is the descriptor's own
    // call), and no signal disposition of SIGXCPU: a picture's CPU limit ends it.
    // The filter compares an argument's 64 bits; the kernel reads an int argument's low
    // 32. So a rule on an int allows only what holds with the high bits zero (an
    // equality, or flags masked to none outside those allowed): never "not this
    // value", which a high bit would pass while the kernel reads the value.
    const int allowed[] = {
        SCMP_SYS(read), SCMP_SYS(write), SCMP_SYS(pread64), SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat),
        SCMP_SYS(recvmsg), SCMP_SYS(sendmsg), SCMP_SYS(sendto), SCMP_SYS(recvfrom), SCMP_SYS(munmap),
        SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(futex),
        SCMP_SYS(rt_sigreturn), SCMP_SYS(rt_sigprocmask), SCMP_SYS(getrusage),
        SCMP_SYS(getrlimit), SCMP_SYS(clock_gettime),
        SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(gettimeofday), SCMP_SYS(sched_yield),
        SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(exit),
        SCMP_SYS(exit_group), SCMP_SYS(restart_syscall), SCMP_SYS(set_robust_list),
        SCMP_SYS(rseq), SCMP_SYS(getrandom), SCMP_SYS(poll), SCMP_SYS(ppoll),
        SCMP_SYS(membarrier),
    };
    for (int call : allowed) ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    // Mappings of data only: no code is made after the decoders loaded.
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                    SCMP_A2(SCMP_CMP_MASKED_EQ, (scmp_datum_t)PROT_EXEC, 0)) == 0;
    // Pages of its frames memfd within its size, as its frames need them; no hole made
    // (neither by fallocate nor by madvise's MADV_REMOVE), no size changed. The advice
    // allowed says how pages are used, or gives back its own private ones.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fallocate), 1,
                                SCMP_A1(SCMP_CMP_EQ, (scmp_datum_t)FALLOC_FL_KEEP_SIZE)) == 0;
    for (int advice : {MADV_NORMAL, MADV_RANDOM, MADV_SEQUENTIAL, MADV_WILLNEED, MADV_DONTNEED, MADV_FREE,
                       MADV_DONTFORK, MADV_DOFORK, MADV_MERGEABLE, MADV_UNMERGEABLE, MADV_HUGEPAGE,
                       MADV_NOHUGEPAGE, MADV_DONTDUMP, MADV_DODUMP, MADV_COLD, MADV_PAGEOUT})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(madvise), 1,
                                    SCMP_A2(SCMP_CMP_EQ, (scmp_datum_t)advice)) == 0;
    // A signal's action set for every signal but SIGXCPU: the numbers 1 to 64 in
    // aligned blocks, each a masked equality (a rule compares an argument once).
    for (unsigned first = 1, size = 1; first <= 64; first += size) {
        for (size = 1; first % (size * 2) == 0 && first + size * 2 - 1 <= 64 &&
                       !(first <= (unsigned)SIGXCPU && (unsigned)SIGXCPU < first + size * 2);)
            size *= 2;
        if (first != (unsigned)SIGXCPU)
            ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(rt_sigaction), 1,
                                        SCMP_A0(SCMP_CMP_MASKED_EQ, ~(scmp_datum_t)(size - 1), (scmp_datum_t)first)) == 0;
    }
    // The cores it may run on, its own only (the pool's size, libavcodec's threads).
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(sched_getaffinity), 1,
                                SCMP_A0(SCMP_CMP_EQ, (scmp_datum_t)0)) == 0;
    // Signals to its own threads only (raise, abort); no other process is reached.
    const scmp_datum_t self = (scmp_datum_t)getpid();
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
    // Its own limits read, none set: the client sets them for each picture.
    for (scmp_datum_t pid : {(scmp_datum_t)0, self})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, pid),
                                    SCMP_A2(SCMP_CMP_EQ, (scmp_datum_t)0)) == 0;
    // glibc falls back to clone when clone3 is missing; clone3's flags cannot be looked at.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Threads only, sharing this one's descriptors: a decoder taken over by its file
    // makes no process of its own, nor a thread with a descriptor table of its own (the
    // client looks at /proc/<pid>/fd, the first thread's table only, for what a kept
    // child holds). Every thread pthread_create starts shares both.
    const scmp_datum_t thread = CLONE_THREAD | CLONE_FILES;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, thread, thread)) == 0;
    // Every thread Qt starts (again, after its pool's threads ended unused) makes GLib
    // a wake-up descriptor, an eventfd or else a pipe; GLib aborts without one. Plain
    // ones only: no flag that makes either something else (a notification pipe).
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(eventfd2), 1,
                                SCMP_A1(SCMP_CMP_MASKED_EQ, ~(scmp_datum_t)(EFD_CLOEXEC | EFD_NONBLOCK), 0)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(pipe2), 1,
                                SCMP_A1(SCMP_CMP_MASKED_EQ, ~(scmp_datum_t)(O_CLOEXEC | O_NONBLOCK), 0)) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

void SetLimit(int resource, rlim_t soft, rlim_t hard)
{
    rlimit limit = {soft, hard};
    setrlimit(resource, &limit);
}

// ---- one picture ----------------------------------------------------------------------------

struct stDecodeJob {
    stWireAsk ask;
    const char* input = nullptr;
    long long used = 0;                 // of the output memfd
    std::vector<stWireFrame> frames;
    QString why;
    bool bOutOfRoom = false;
};

long long PageRounded(long long bytes)
{
    long long page = sysconf(_SC_PAGESIZE);
    return (bytes + page - 1) / page * page;
}

// A picture of size in the output memfd at its next free place (null when the frames
// would pass the room the caller gave). Pages not made yet are made at once: a fault
// for each 4 KB page costs more than the copy.
QImage PlaceInOutput(stDecodeJob* job, QSize size)
{
    long long bytes = (long long)size.width() * size.height() * 4;
    if (size.isEmpty() || job->used + bytes > job->ask.outputBytes) {
        job->bOutOfRoom = !size.isEmpty();
        return QImage();
    }
    const long long from = std::max(job->used, g_output.made), to = job->used + bytes;
    if (from < to && fallocate(g_output.fd, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) return QImage();
    if (job->used <= g_output.made) g_output.made = std::max(g_output.made, to);
    return QImage(g_output.mapped + job->used, size.width(), size.height(), size.width() * 4, QImage::Format_RGBA8888);
}

// Records the frame written at the output's next free place.
void Commit(stDecodeJob* job, QSize size, int delayMs)
{
    stWireFrame record;
    record.width = size.width();
    record.height = size.height();
    record.delayMs = delayMs;
    record.offset = job->used;
    job->frames.push_back(record);
    job->used += PageRounded((long long)size.width() * size.height() * 4);
}

// Copies a frame into the output memfd at its size asked, premultiplied.
bool HandBack(stDecodeJob* job, QImage frame, int delayMs)
{
    QSize size(job->ask.width, job->ask.height);
    if (size.isValid() && !size.isEmpty() && frame.size() != size)
        frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    frame.convertTo(QImage::Format_RGBA8888_Premultiplied);   // in place where Qt can: no second picture
    if (frame.isNull()) return false;
    QImage placed = PlaceInOutput(job, frame.size());
    if (placed.isNull()) return false;
    long long rowBytes = (long long)frame.width() * 4;
    for (int y = 0; y < frame.height(); ++y) memcpy(placed.scanLine(y), frame.constScanLine(y), rowBytes);
    Commit(job, frame.size(), delayMs);
    return true;
}

void DecodeInto(stDecodeJob* job)
{
    const stWireAsk& ask = job->ask;
    QByteArray format = QByteArray(ask.format, (int)strnlen(ask.format, sizeof ask.format)).toLower();
    QSize size(ask.width, ask.height);
    if (!size.isValid() || size.isEmpty()) size = QSize();
    QByteArray bytes = QByteArray::fromRawData(job->input, (int)ask.inputBytes);
    if (format == "jpeg" || format == "tga" || format == "dds") {
        QImage picture;
        if (format == "jpeg") {
            // Decoded where it is handed back, when it needs no scaling after.
            const uchar* at = g_output.mapped + job->used;
            auto canvas = [&](QSize decoded) {
                if (size.isValid() && decoded != size) return QImage(decoded, QImage::Format_RGBA8888);
                return PlaceInOutput(job, decoded);
            };
            picture = DecodeJpeg(bytes, size, [] { return false; }, &job->why, canvas);
            if (!picture.isNull() && picture.constBits() == at) {
                Commit(job, picture.size(), 0);
                return;
            }
        } else if (format == "tga") {
            picture = DecodeTga(bytes, &job->why);
        } else {
            QByteArray padded;
            padded.reserve((int)ask.inputBytes + kDecodePadding);
            padded.append(bytes);
            // The size libavcodec's frame must have, from the header (height at 12, width at 16).
            auto side = [&](int at) {
                if (bytes.size() < at + 4) return 0;
                uint32_t value = 0;
                for (int i = 3; i >= 0; --i) value = (value << 8) | (uchar)bytes[at + i];
                return (int)std::min<uint32_t>(value, INT_MAX);
            };
            picture = DecodeDds(&padded, QSize(side(16), side(12)), &job->why);
        }
        if (!picture.isNull()) HandBack(job, std::move(picture), 0);
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(format.isEmpty());
    if (size.isValid()) reader.setScaledSize(size);
    for (int i = 0; i < ask.mostFrames; ++i) {
        QImage frame;
        if (!reader.read(&frame) || frame.isNull()) {
            if (job->frames.empty()) job->why = reader.errorString();
            break;
        }
        int delay = reader.nextImageDelay();
        if (!HandBack(job, std::move(frame), delay)) break;
        if (!reader.supportsAnimation() || reader.imageCount() == 1) break;
    }
    if (job->frames.size() == 1) job->frames[0].delayMs = 0;
}

// Sent under the picture's memory limit, which a refused decode may have used up: the
// message is built where nothing is allocated, the reason only when it can be.
void Reply(const stDecodeJob& job, int32_t status)
{
    static char message[sizeof(stWireReply) + kDecoderMostFrames * sizeof(stWireFrame)];
    stWireReply reply;
    reply.status = status;
    reply.frames = status == kReplyDecoded ? (int32_t)std::min<size_t>(job.frames.size(), kDecoderMostFrames) : 0;
    try {
        QByteArray why = job.why.toUtf8().left((int)sizeof reply.why - 1);
        memcpy(reply.why, why.constData(), why.size());
    } catch (const std::bad_alloc&) {
    }
    memcpy(message, &reply, sizeof reply);
    if (reply.frames > 0) memcpy(message + sizeof reply, job.frames.data(), reply.frames * sizeof(stWireFrame));
    send(kDecoderSocketFd, message, sizeof reply + reply.frames * sizeof(stWireFrame), MSG_NOSIGNAL);
}

// ---- tests only -------------------------------------------------------------------------------

// Spends ms of CPU time, in user code and in system calls both, as a decode does.
void SpendCpu(int ms)
{
    auto used = [] {
        timespec now = {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return now.tv_sec * 1000000000LL + now.tv_nsec;
    };
    const long long until = used() + ms * 1000000LL;
    volatile unsigned spin = 0;
    while (used() < until) {
        for (unsigned i = 0; i < 20000; ++i) spin = spin * 33 + i;
        for (int i = 0; i < 200; ++i) syscall(SYS_getpid);
    }
}

// Starts threads past the client's bound (small stacks: the memory limit must not end
// them first), each waiting for good, and waits too: the client ends this child.
[[noreturn]] void StartThreadsAndWait()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 << 10);
    auto wait = [](void*) -> void* {
        for (;;) sleep(60);
    };
    for (int i = 0; i < 4 * kDecoderMostThreads; ++i) {
        pthread_t thread;
        pthread_create(&thread, &attributes, wait, nullptr);
    }
    for (;;) sleep(60);
}

// A call's result: 0 when done (a descriptor it made is closed), else its errno.
int Tried(long result)
{
    return result >= 0 ? 0 : errno;
}

int TriedDescriptor(long fd)
{
    if (fd >= 0) close((int)fd);
    return Tried(fd);
}

int TriedMapping(void* mapped)
{
    if (mapped == MAP_FAILED) return errno;
    munmap(mapped, 4096);
    return 0;
}

// What a decoder taken over by its file would try: the call numbered which, as
// "name=0" when done or "name=errno" when refused; empty past the last.
QByteArray TryReachingOut(pid_t parent, pid_t other, int which)
{
    const rlimit small = {4096, 4096}, unlimited = {RLIM_INFINITY, RLIM_INFINITY},
                 most = {(rlim_t)kDecoderMostAddressSpace, (rlim_t)kDecoderMostAddressSpace}, none = {0, 0};
    const pid_t self = getpid();
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"kill-parent", [&] { return Tried(syscall(SYS_kill, parent, SIGUSR1)); }},
        {"kill-parent-probe", [&] { return Tried(syscall(SYS_kill, parent, 0)); }},
        {"kill-other", [&] { return Tried(syscall(SYS_kill, other, SIGKILL)); }},
        {"tgkill-parent", [&] { return Tried(syscall(SYS_tgkill, parent, parent, SIGUSR1)); }},
        {"tgkill-other", [&] { return Tried(syscall(SYS_tgkill, other, other, SIGKILL)); }},
        {"tkill-other", [&] { return Tried(syscall(SYS_tkill, other, SIGKILL)); }},
        {"ptrace-other", [&] { return Tried(syscall(SYS_ptrace, PTRACE_SEIZE, other, 0, 0)); }},
        {"prlimit-read-parent", [&] {
             rlimit read = {};
             return Tried(syscall(SYS_prlimit64, parent, RLIMIT_NOFILE, nullptr, &read));
         }},
        {"prlimit-set-parent", [&] { return Tried(syscall(SYS_prlimit64, parent, RLIMIT_MSGQUEUE, &small, nullptr)); }},
        {"setrlimit-cpu", [&] { return Tried(syscall(SYS_setrlimit, RLIMIT_CPU, &unlimited)); }},
        {"prlimit-raise-cpu", [&] { return Tried(syscall(SYS_prlimit64, 0, RLIMIT_CPU, &unlimited, nullptr)); }},
        {"prlimit-raise-as", [&] { return Tried(syscall(SYS_prlimit64, self, RLIMIT_AS, &most, nullptr)); }},
        {"prlimit-set-self", [&] { return Tried(syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, &none, nullptr)); }},
        {"pdeathsig-off", [&] { return Tried(syscall(SYS_prctl, PR_SET_PDEATHSIG, 0, 0, 0, 0)); }},
        {"dumpable", [&] { return Tried(syscall(SYS_prctl, PR_SET_DUMPABLE, 1, 0, 0, 0)); }},
        {"subreaper", [&] { return Tried(syscall(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)); }},
        {"rename", [&] { return Tried(syscall(SYS_prctl, PR_SET_NAME, "renamed", 0, 0, 0)); }},
        {"ignore-sigxcpu", [&] {
             struct sigaction ignore = {};
             ignore.sa_handler = SIG_IGN;
             return Tried(sigaction(SIGXCPU, &ignore, nullptr));
         }},
        {"ignore-sigxcpu-wide", [&] {
             // The signal number with a high bit set: the kernel reads an int, SIGXCPU.
             struct {
                 void (*handler)(int);
                 unsigned long flags;
                 void (*restorer)();
                 unsigned long mask;
             } ignore = {SIG_IGN, 0, nullptr, 0};
             return Tried(syscall(SYS_rt_sigaction, (long)SIGXCPU | (1L << 32), &ignore, nullptr, sizeof ignore.mask));
         }},
        {"hole-by-advice", [&] {
             return Tried(g_output.mapped ? madvise(g_output.mapped, 4096, MADV_REMOVE) : (errno = EBADF, -1));
         }},
        {"hole-by-fallocate", [&] {
             return Tried(syscall(SYS_fallocate, g_output.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0L, 4096L));
         }},
        {"open-system-file", [&] { return TriedDescriptor(syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY)); }},
        {"stat-system-file", [&] {
             struct stat info = {};
             return Tried(syscall(SYS_newfstatat, AT_FDCWD, "/etc/passwd", &info, 0));
         }},
        {"socket-inet", [&] { return TriedDescriptor(syscall(SYS_socket, AF_INET, SOCK_STREAM, 0)); }},
        {"socket-unix", [&] { return TriedDescriptor(syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0)); }},
        {"fork", [&] {
             long pid = syscall(SYS_fork);
             if (pid == 0) _exit(0);
             return Tried(pid);
         }},
        {"affinity-parent", [&] { cpu_set_t cores; return Tried(syscall(SYS_sched_getaffinity, parent, sizeof cores, &cores)); }},
        {"sysinfo", [&] { struct sysinfo info = {}; return Tried(syscall(SYS_sysinfo, &info)); }},
        {"exec-mapping", [&] {
             return TriedMapping(mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
         }},
        {"exec-protect", [&] {
             void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             int result = page == MAP_FAILED ? errno : Tried(mprotect(page, 4096, PROT_READ | PROT_EXEC));
             if (page != MAP_FAILED) munmap(page, 4096);
             return result;
         }},
        {"thread-own-descriptors", [&] {
             // It ends at once when started: only whether it starts is asked.
             alignas(16) static char stack[16 << 10];
             return Tried(clone([](void*) -> int { return (int)syscall(SYS_exit, 0); }, stack + sizeof stack,
                                CLONE_VM | CLONE_FS | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM, nullptr));
         }},
        {"tgkill-self", [&] { return Tried(syscall(SYS_tgkill, self, syscall(SYS_gettid), 0)); }},
        {"prlimit-read-self", [&] { rlimit read = {}; return Tried(syscall(SYS_prlimit64, 0, RLIMIT_CPU, nullptr, &read)); }},
        {"affinity-self", [&] { cpu_set_t cores; return Tried(syscall(SYS_sched_getaffinity, 0, sizeof cores, &cores)); }},
        {"fstat-descriptor", [&] { struct stat info = {}; return Tried(syscall(SYS_fstat, kDecoderSocketFd, &info)); }},
        {"advice-dontneed", [&] {
             void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             int result = page == MAP_FAILED ? errno : Tried(madvise(page, 4096, MADV_DONTNEED));
             if (page != MAP_FAILED) munmap(page, 4096);
             return result;
         }},
        {"ignore-sigpipe", [&] {
             struct sigaction ignore = {};
             ignore.sa_handler = SIG_IGN;
             return Tried(sigaction(SIGPIPE, &ignore, nullptr));
         }},
    };
    if (which < 0 || which >= (int)std::size(calls)) return QByteArray();
    return QByteArray(calls[which].name) + "=" + QByteArray::number(calls[which].call());
}

// The same on one of Qt's pool threads: those that convert and scale a picture's
// pixels, started while the decoders loaded, before the filter.
QByteArray TryReachingOutFromThePool(pid_t parent, pid_t other, int which)
{
    std::promise<QByteArray> result;
    QThreadPool::globalInstance()->start([&] { result.set_value(TryReachingOut(parent, other, which)); });
    return result.get_future().get();
}

// A picture's bytes, read from its sealed memfd into the heap, the decoders' read-ahead
// padding zeroed; null when they cannot be read or have no room. Read, not mapped: the
// heap's pages are warm from the picture before, while a new mapping's pages each
// cost a fault, which made the decode slower than the copy does.
std::unique_ptr<char[]> ReadInput(int fd, long long bytes)
{
    if (fd < 0 || bytes <= 0 || bytes >= INT_MAX) return nullptr;
    std::unique_ptr<char[]> input(new (std::nothrow) char[bytes + kDecoderInputPadding]);
    if (!input) return nullptr;
    for (long long done = 0; done < bytes;) {
        ssize_t got = pread(fd, input.get() + done, bytes - done, done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;
        done += got;
    }
    memset(input.get() + bytes, 0, kDecoderInputPadding);
    return input;
}

void Serve()
{
    for (;;) {
        stDecodeJob job;
        int input = -1;
        int output = -1;
        if (!ReceiveWireAsk(&job.ask, &input, &output)) {
            if (input < 0 && output < 0) return;   // the end of the socket or a stranger's message
            close(input);
            close(output);
            continue;
        }
        stWireAsk& ask = job.ask;
        ask.mostFrames = std::max(1, std::min(ask.mostFrames, kDecoderMostFrames));
        std::unique_ptr<char[]> bytes = ReadInput(input, ask.inputBytes);
        close(input);
        if (!bytes || !TakeOutput(output, ask.outputBytes)) {
            job.why = QStringLiteral("the picture's bytes could not be read");
            Reply(job, kReplyNotDecoded);
            g_output.made = 0;   // a refusal's pages all go back
            continue;
        }
        job.input = bytes.get();
        // The kernel's limits for this picture were set by the client before it asked.
        g_refused = false;
        if (ask.flags & kAskCrash) *static_cast<volatile int*>(nullptr) = 1;
        if (ask.flags & kAskSpendCpu) SpendCpu(ask.testNumbers[0]);
        if (ask.flags & kAskManyThreads) StartThreadsAndWait();
        if (ask.flags & kAskReachOut) {
            bytes.reset();
            const int which = ask.testNumbers[2];
            const pid_t parent = ask.testNumbers[0], other = ask.testNumbers[1];
            job.why = QString::fromLatin1(ask.testNumbers[3] ? TryReachingOutFromThePool(parent, other, which)
                                                            : TryReachingOut(parent, other, which));
            Reply(job, kReplyNotDecoded);
            g_output.made = 0;   // a refusal's pages all go back
            continue;
        }
        try {
            DecodeInto(&job);
        } catch (const std::bad_alloc&) {
            g_refused = true;
        } catch (...) {
            job.why = QStringLiteral("the decoder failed");
        }
        bytes.reset();
        bool refused = g_refused || job.bOutOfRoom;
        if (job.frames.empty() && job.why.isEmpty()) job.why = QStringLiteral("the decoder gives no frame");
        const int32_t status = refused              ? (int32_t)kReplyMemory
                               : job.frames.empty() ? (int32_t)kReplyNotDecoded
                                                    : (int32_t)kReplyDecoded;
        Reply(job, status);
        // The client gives back the pages past its warm ones after every answer, and all
        // of them after a refusal.
        g_output.made = status == kReplyDecoded ? std::min(g_output.made, kDecoderWarmOutputBytes) : 0;
    }
}

} // namespace

int main(int argc, char** argv)
{
    struct stat socketInfo = {};
    if (argc < 3 || strcmp(argv[1], "--serve") != 0 || fstat(kDecoderSocketFd, &socketInfo) != 0 ||
        !S_ISSOCK(socketInfo.st_mode)) {
        fprintf(stderr, "PictureDecoder is started by the programs that decode pictures\n");
        return 2;
    }
    // Ends with the program that started it, even in the middle of a picture. A
    // parent that ended before the signal was asked for has left this one to another:
    // the parent named is checked after.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != (pid_t)strtol(argv[2], nullptr, 10)) return 4;
    // Only the socket is inherited; a descriptor a spawn left open is closed here.
    syscall(SYS_close_range, kDecoderSocketFd + 1, ~0U, 0);
    signal(SIGPIPE, SIG_IGN);
    // One heap: the per-thread arenas each reserve 64 MB of address space. Pictures
    // up to 32 MB (a 1920 x 1080 frame and its copies) reuse its pages from picture to
    // picture (making them costs more than decoding); larger ones go back at once.
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    SetLimit(RLIMIT_CORE, 0, 0);
    std::string self = argv[0];
    LoadDecoders(QString::fromStdString(self.substr(0, self.rfind('/') + 1)));
    SetLimit(RLIMIT_FSIZE, 0, 0);
    // Room for what the decoders opened while they loaded, the kept output, a
    // picture's two descriptors and a wake-up descriptor for each pool thread.
    SetLimit(RLIMIT_NOFILE, 32, 32);
    SetLimit(RLIMIT_AS, kDecoderMostAddressSpace, kDecoderMostAddressSpace);
    if (!ShutOtherSystemCalls()) return 3;
    stDecodeJob ready;
    Reply(ready, kReplyReady);
    Serve();
    return 0;
}
