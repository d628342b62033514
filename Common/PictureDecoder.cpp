#include "PictureDecoder.h"
#include "FileHelpers.h"
#include "PictureDecoderWire.h"
#include "TextHelpers.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kIdleChildrenKept = 1;        // more callers at once start more; the rest end after
constexpr int kStopPollMs = 20;                // how soon a stop is seen
constexpr long long kDecoderFixedBytes = 64LL << 20;
// Pages of a child's frames memfd kept made between pictures (a 1920 x 1080 frame, a
// short animation): making them for each picture cost more than decoding it.
constexpr long long kWarmOutputBytes = 32LL << 20;

struct stChild {
    pid_t pid = -1;
    int socket = -1;   // the client's end, close-on-exec
    // The memfd the child writes frames to, kept with it and sealed against shrinking
    // (the child cannot grow it: it may write no file). Read here, never mapped, so
    // its pages do not count twice in this process.
    int output = -1;
    long long bytes = 0;
};

std::mutex g_lock;
std::vector<stChild> g_idle;   // guarded by g_lock
int g_alive = 0;               // children started and not yet reaped; guarded by g_lock

std::string FindProgram()
{
    // Beside the running program, or one level up for the programs in a subfolder of
    // the install folder; tests and benchmarks run outside it and name it.
    std::string folder = WideToUtf8(GetExeFolder());
    std::vector<std::string> places = {folder};
    if (folder.size() > 1) places.push_back(folder.substr(0, folder.rfind('/', folder.size() - 2) + 1));
    if (const char* dist = getenv("KAVRO_DIST"); dist && *dist) places.push_back(std::string(dist) + "/");
    for (const std::string& place : places) {
        std::string path = place + "PictureDecoder";
        struct stat info = {};
        if (!place.empty() && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

const std::string& ProgramPath()
{
    static const std::string path = FindProgram();
    return path;
}

// Kills a child and reaps it; its status through status.
void EndChild(stChild* child, int* status = nullptr)
{
    if (child->pid <= 0) return;
    kill(child->pid, SIGKILL);
    int got = 0;
    while (waitpid(child->pid, &got, 0) < 0 && errno == EINTR) {}
    if (status) *status = got;
    close(child->socket);
    if (child->output >= 0) close(child->output);
    *child = stChild();
    std::lock_guard<std::mutex> guard(g_lock);
    --g_alive;
}

// Started with the socket as its descriptor 3, /dev/null as 0 to 2, nothing else,
// an empty environment (no plug-in or library paths reach it) and default signals.
bool StartChild(stChild* child, QString* why)
{
    const std::string& program = ProgramPath();
    if (program.empty()) {
        *why = QStringLiteral("decoder not started: PictureDecoder is not in the program folder");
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
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string serve = "--serve";
    char* argv[] = {const_cast<char*>(program.c_str()), serve.data(), nullptr};
    char* environment[] = {nullptr};
    pid_t pid = -1;
    int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        *why = QStringLiteral("decoder not started: %1").arg(QString::fromLocal8Bit(strerror(failed)));
        return false;
    }
    child->pid = pid;
    child->socket = ends[0];
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_alive;
    return true;
}

enum class eWait { Message, Ended, Stopped, TimedOut };

// Waits for the child's next message, polling stop, until deadline.
eWait AwaitMessage(const stChild& child, Clock::time_point deadline, const std::function<bool()>& stop,
                   std::vector<char>* message)
{
    message->resize(sizeof(stWireReply) + kDecoderMostFrames * sizeof(stWireFrame));
    for (;;) {
        if (stop && stop()) return eWait::Stopped;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return eWait::TimedOut;
        pollfd one = {child.socket, POLLIN, 0};
        int ready = poll(&one, 1, (int)std::min<long long>(left, kStopPollMs));
        if (ready < 0 && errno != EINTR) return eWait::Ended;
        if (ready <= 0) continue;
        ssize_t got = recv(child.socket, message->data(), message->size(), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (got <= 0) return eWait::Ended;
        message->resize(got);
        return eWait::Message;
    }
}

// The reason a child that was not asked to end gave.
QString DeathReason(int status, const stDecodeAsk& ask, bool* limit)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        *limit = true;
        return QStringLiteral("CPU limit of %1 s passed").arg(ask.cpuSeconds);
    }
    if (WIFSIGNALED(status)) return QStringLiteral("crashed (signal %1)").arg(WTERMSIG(status));
    return QStringLiteral("decoder ended (code %1)").arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

// An idle child, or a new one once it said its decoders are loaded.
bool TakeChild(stChild* child, Clock::time_point deadline, const std::function<bool()>& stop, int wallMs, stDecoded* out)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_idle.empty()) {
            *child = g_idle.back();
            g_idle.pop_back();
            return true;
        }
    }
    if (!StartChild(child, &out->why)) return false;
    std::vector<char> message;
    eWait waited = AwaitMessage(*child, deadline, stop, &message);
    stWireReply ready;
    if (waited == eWait::Message && message.size() >= sizeof ready) memcpy(&ready, message.data(), sizeof ready);
    if (waited == eWait::Message && ready.version == kDecoderWireVersion && ready.status == kReplyReady) return true;
    int status = 0;
    EndChild(child, &status);
    bool limit = false;
    out->why = waited == eWait::Stopped    ? QStringLiteral("stopped")
               : waited == eWait::TimedOut ? QStringLiteral("wall-clock limit of %1 ms passed while the decoder started").arg(wallMs)
                                           : QStringLiteral("decoder not started: ") + DeathReason(status, stDecodeAsk(), &limit);
    return false;
}

void GiveBack(stChild* child)
{
    std::unique_lock<std::mutex> guard(g_lock);
    if (g_idle.size() < kIdleChildrenKept) {
        g_idle.push_back(*child);
        return;
    }
    guard.unlock();
    EndChild(child);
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

// The child's frames memfd, at least bytes long (grown when not).
bool EnsureOutput(stChild* child, long long bytes)
{
    if (child->output >= 0 && child->bytes >= bytes) return true;
    if (child->output < 0) child->output = memfd_create("kavro-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (child->output < 0 || ftruncate(child->output, (off_t)bytes) != 0 ||
        fcntl(child->output, F_ADD_SEALS, F_SEAL_SHRINK) != 0)
        return false;
    child->bytes = bytes;
    return true;
}

bool SendAsk(const stChild& child, const stWireAsk& wire, int input, int output)
{
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec part = {const_cast<stWireAsk*>(&wire), sizeof wire};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(2 * sizeof(int));
    int fds[2] = {input, output};
    memcpy(CMSG_DATA(header), fds, sizeof fds);
    ssize_t sent;
    do sent = sendmsg(child.socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == (ssize_t)sizeof wire;
}

// A frame of the child's output, copied out: the memfd is written again by the
// next picture.
QImage FrameOf(const stChild& child, const stWireFrame& frame)
{
    QImage picture(frame.width, frame.height, QImage::Format_RGBA8888_Premultiplied);
    long long bytes = (long long)frame.width * frame.height * 4;
    if (picture.isNull() || picture.bytesPerLine() != frame.width * 4) return QImage();
    for (long long done = 0; done < bytes;) {
        ssize_t got = pread(child.output, picture.bits() + done, bytes - done, frame.offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return QImage();
        done += got;
    }
    return picture;
}

// The frames a reply names, each checked against what was asked: the child has read
// a hostile file and is believed in nothing.
bool TakeFrames(const std::vector<char>& message, const stDecodeAsk& ask, long long outputBytes, const stChild& child,
                stDecoded* out, long long* used)
{
    stWireReply reply;
    memcpy(&reply, message.data(), sizeof reply);
    if (reply.frames < 1 || reply.frames > std::max(1, ask.mostFrames) ||
        message.size() != sizeof reply + reply.frames * sizeof(stWireFrame))
        return false;
    long long page = sysconf(_SC_PAGESIZE);
    for (int i = 0; i < reply.frames; ++i) {
        stWireFrame frame;
        memcpy(&frame, message.data() + sizeof reply + i * sizeof frame, sizeof frame);
        long long bytes = (long long)frame.width * frame.height * 4;
        if (frame.width <= 0 || frame.height <= 0 || frame.width > 65535 || frame.height > 65535 || frame.offset < 0 ||
            frame.offset % page != 0 || frame.offset + bytes > outputBytes)
            return false;
        QImage picture = FrameOf(child, frame);
        if (picture.isNull()) return false;
        *used = std::max(*used, frame.offset + bytes);
        out->frames.push_back(picture);
        out->delaysMs.push_back(std::max(0, frame.delayMs));
    }
    return true;
}

} // namespace

stDecoded DecodePicture(const stDecodeAsk& ask, const std::function<bool()>& stop)
{
    stDecoded out;
    if (ask.bytes.isEmpty()) {
        out.why = QStringLiteral("no bytes");
        return out;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(1, ask.wallMs));
    stWireAsk wire;
    memcpy(wire.format, ask.format.constData(), std::min<size_t>(ask.format.size(), sizeof wire.format - 1));
    wire.flags = ask.bTestCrash ? (uint32_t)kAskCrash : 0u;
    wire.width = ask.size.isValid() ? ask.size.width() : 0;
    wire.height = ask.size.isValid() ? ask.size.height() : 0;
    wire.mostFrames = std::max(1, std::min(ask.mostFrames, kDecoderMostFrames));
    wire.cpuSeconds = std::max(1, ask.cpuSeconds);
    wire.mostBytes = std::max(0LL, ask.mostBytes);
    wire.inputBytes = ask.bytes.size();
    long long page = sysconf(_SC_PAGESIZE);
    wire.outputBytes = (wire.mostBytes + page - 1) / page * page;
    int input = InputFile(ask.bytes);
    if (input < 0) {
        out.why = QStringLiteral("no shared memory for the picture (%1)").arg(errno);
        return out;
    }
    stChild child;
    bool sent = false;
    // An idle child may have ended since (its socket is closed): one more, new.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (!TakeChild(&child, deadline, stop, ask.wallMs, &out)) {
            close(input);
            return out;
        }
        if (!EnsureOutput(&child, wire.outputBytes)) {
            EndChild(&child);
            close(input);
            out.why = QStringLiteral("no shared memory for the frames (%1)").arg(errno);
            return out;
        }
        sent = SendAsk(child, wire, input, child.output);
        if (!sent) EndChild(&child);
    }
    close(input);
    if (!sent) {
        out.why = QStringLiteral("decoder takes no picture");
        return out;
    }
    std::vector<char> message;
    eWait waited = AwaitMessage(child, deadline, stop, &message);
    stWireReply reply;
    bool formed = waited == eWait::Message && message.size() >= sizeof reply;
    if (formed) memcpy(&reply, message.data(), sizeof reply);
    if (!formed || reply.version != kDecoderWireVersion) {
        int status = 0;
        EndChild(&child, &status);
        out.bLimitPassed = waited == eWait::TimedOut;
        out.why = waited == eWait::Stopped    ? QStringLiteral("stopped")
                  : waited == eWait::TimedOut ? QStringLiteral("wall-clock limit of %1 ms passed").arg(ask.wallMs)
                  : waited == eWait::Ended    ? DeathReason(status, ask, &out.bLimitPassed)
                                              : QStringLiteral("decoder answered out of turn");
        return out;
    }
    reply.why[sizeof reply.why - 1] = '\0';
    if (reply.status == kReplyMemory) {
        // A refused allocation may leave a decoder's state behind: that child ends.
        EndChild(&child);
        out.bLimitPassed = true;
        out.why = QStringLiteral("memory limit of %1 MB passed").arg(ask.mostBytes >> 20);
        return out;
    }
    if (reply.status != kReplyDecoded) {
        GiveBack(&child);
        out.why = QString::fromUtf8(reply.why);
        if (out.why.isEmpty()) out.why = QStringLiteral("the decoder gives no frame");
        return out;
    }
    long long used = 0;
    if (!TakeFrames(message, ask, wire.outputBytes, child, &out, &used)) {
        EndChild(&child);
        out.frames.clear();
        out.delaysMs.clear();
        out.why = QStringLiteral("decoder answered frames it does not have");
        return out;
    }
    // The pages past the warm ones go back: a large picture's frames are not kept twice.
    if (used > kWarmOutputBytes)
        fallocate(child.output, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kWarmOutputBytes, child.bytes - kWarmOutputBytes);
    GiveBack(&child);
    return out;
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

int DecoderChildrenAlive()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_alive;
}

std::string DecoderProgramPath()
{
    return ProgramPath();
}
