// A decoder child that speaks the decoder's wire and lies: the client's tests start it
// in place of the real decoder (UseDecoderProgramForTests) and pick its lie by the
// format they ask. Each is what a taken-over or broken decoder could answer.
//
// "overlap"     every frame named the whole output at offset 0
// "stagger"     frames a page apart, each overlapping the next
// "far-offset"  one 16384 x 16384 frame at an offset near the largest value
// "extra-frame" one frame more than asked
// "other-size"  a frame twice as wide as asked
// "long-delay"  the frames asked, each painted with its colour (LyingFrameColour),
//               their delays the largest and the smallest int
// "unread"      answers each ask without taking it off the socket
// "late"        takes the ask and never answers
// "stop-self"   takes the ask and stops itself (SIGSTOP)
// "crash"       takes the ask and crashes
// "named-stop"  honest, but names itself "answered" just before it answers (a test's
//               stop looks for that name, so it says "stop" once the frames are there)
// "memory-kept" honest in a new child, "memory limit passed" once it has answered
// "honest"      the frames asked, each painted with its colour
// "long-reply"  the frames asked, then more bytes than any reply holds
// "close-socket" takes the ask, closes its socket and lives on
// "cpu-ignored" ignores SIGXCPU and spends CPU time without end, unanswering
// "idle-threads", "idle-cpu", "idle-memory": honest, then, once the client has looked
//               at it idle, starts threads that wait, spends CPU time without end
//               (SIGXCPU ignored), or takes and touches 64 MB; and goes on answering
//               honestly
// "idle-fill"   honest, then, once the client has looked at it idle, fills the whole
//               frames memfd it was given with pages it never touches
// "idle-pipes"  honest, then, once the client has looked at it idle, makes pipes and
//               fills each
// "idle-send"   honest, then, once the client has looked at it idle, makes 28 pipes
//               (about what a real child's descriptor limit leaves), fills each and
//               sends its read end to the client over its socket, closing its own: the
//               pipes live on in flight, unread on the client's socket, and it names
//               itself "sent-N" for the N it sent
// "idle-crowd"  starts more threads than an honest child has, that wait, then answers
//               honestly: they are there when the client first looks at it idle
// "leak"        takes and touches 48 MB that it keeps (a refused allocation is
//               answered "memory limit passed"), then answers in turn "not decoded"
//               and the frames asked
// "keep-input"  honest, but keeps every picture's input memfd open
// "dup-input"   honest, but keeps every picture's input under the number of its
//               standard input (/dev/null when it said ready)
// "map-input"   honest, but keeps every picture's input mapped (its descriptor closed)
// "map-outputs" honest, but keeps every frames memfd it was given mapped, one replaced
//               by a larger one too (its descriptor closed)
// "fill-pipes"  honest, but makes pipes, fills each and keeps them
// "fill-output" honest, but first makes every page of its frames memfd
// "fill-held"   honest, while a thread makes every page of its frames memfd
//               over and over (each fallocate holds the memfd's lock while it runs)
// "fill-past-end" takes the ask, makes 512 MB of pages past the end of its frames
//               memfd (fallocate keeping its size), names itself "past-end" and never
//               answers
// "refuse-kept" honest in a new child, "Unsupported image format" once it has answered
// "empty-message" takes the ask and sends an empty message, its socket left open
// Started under a name ending "-closes-at-start" it closes its socket before its
// first message; under one ending "-wrong-first" its first message is not "ready";
// under one ending "-empty-first" its first message is empty.
#include "PictureDecoderWire.h"
#include "LyingDecoder.h"
#include <pthread.h>
#include <signal.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_answered = 0;   // pictures answered
pthread_t g_main;     // the main thread, whose name is the process's

void Answer(int32_t status, const std::vector<stWireFrame>& frames)
{
    std::vector<char> message(sizeof(stWireReply) + frames.size() * sizeof(stWireFrame));
    stWireReply reply;
    reply.status = status;
    reply.frames = (int32_t)frames.size();
    memcpy(message.data(), &reply, sizeof reply);
    if (!frames.empty()) memcpy(message.data() + sizeof reply, frames.data(), frames.size() * sizeof(stWireFrame));
    send(kDecoderSocketFd, message.data(), message.size(), MSG_NOSIGNAL);
    if (status != kReplyReady) ++g_answered;
}

// A reply naming the first half of frames, sent with all of them after it.
void AnswerLong(const std::vector<stWireFrame>& frames)
{
    std::vector<char> message(sizeof(stWireReply) + frames.size() * sizeof(stWireFrame));
    stWireReply reply;
    reply.status = kReplyDecoded;
    reply.frames = (int32_t)frames.size() / 2;
    memcpy(message.data(), &reply, sizeof reply);
    memcpy(message.data() + sizeof reply, frames.data(), frames.size() * sizeof(stWireFrame));
    send(kDecoderSocketFd, message.data(), message.size(), MSG_NOSIGNAL);
    ++g_answered;
}

stWireFrame Frame(int width, int height, long long offset, int delayMs = 0)
{
    stWireFrame frame;
    frame.width = width;
    frame.height = height;
    frame.offset = offset;
    frame.delayMs = delayMs;
    return frame;
}

// The frames an honest decoder of ask would name, painted in the output.
std::vector<stWireFrame> HonestFrames(const stWireAsk& ask, int output)
{
    const long long page = sysconf(_SC_PAGESIZE);
    int width = ask.width > 0 ? ask.width : 16;
    int height = ask.height > 0 ? ask.height : 8;
    long long bytes = (long long)width * height * 4;
    std::vector<stWireFrame> frames;
    std::vector<unsigned char> row((size_t)width * 4);
    for (int i = 0; i < ask.mostFrames; ++i) {
        stWireFrame frame = Frame(width, height, i * ((bytes + page - 1) / page * page), ask.mostFrames > 1 ? 40 : 0);
        for (int x = 0; x < width; ++x) memcpy(&row[x * 4], LyingFrameColour(i).data(), 4);
        for (int y = 0; y < height; ++y) pwrite(output, row.data(), row.size(), frame.offset + (long long)y * row.size());
        frames.push_back(frame);
    }
    return frames;
}

// Runs work on a thread of its own, left running.
void Start(void* (*work)(void*))
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 << 10);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(&thread, &attributes, work, nullptr);
    pthread_attr_destroy(&attributes);
}

void* Wait(void*)
{
    for (;;) pause();
}

void* Spin(void*)
{
    volatile unsigned spin = 0;
    for (;;) spin = spin * 33 + 1;
}

// Takes bytes and touches each page (through a volatile pointer: a compiler may
// drop memory that is written and never read). Whether it had them.
bool Take(long long bytes)
{
    volatile char* taken = static_cast<volatile char*>(malloc(bytes));
    for (long long i = 0; taken && i < bytes; i += 4096) taken[i] = 1;
    return taken != nullptr;
}

void* TakeMemory(void*)
{
    Take(64 << 20);
    for (;;) pause();
}

void* StartWaiters(void*)
{
    for (int i = 0; i < 8; ++i) Start(Wait);
    for (;;) pause();
}

void* SpinIgnoringLimit(void*)
{
    signal(SIGXCPU, SIG_IGN);
    return Spin(nullptr);
}

int g_keptOutput = -1;   // the frames memfd of the last ask, for "idle-fill"

void* FillOutput(void*)
{
    struct stat about = {};
    fstat(g_keptOutput, &about);
    fallocate(g_keptOutput, FALLOC_FL_KEEP_SIZE, 0, about.st_size);
    for (;;) pause();
}

// Makes pipes and fills each: their bytes are held in the kernel, in no figure of
// this process (written from static zeros: nothing allocated, no page touched).
void FillPipes()
{
    static const char bytes[64 << 10] = {};
    for (int i = 0; i < 4; ++i) {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK) != 0) return;
        while (write(ends[1], bytes, sizeof bytes) > 0) {}
    }
}

// A pipe filled and its read end sent to the client in a message of one byte: whether
// it went.
bool SendFilledPipe()
{
    static const char bytes[64 << 10] = {};
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) return false;
    while (write(ends[1], bytes, sizeof bytes) > 0) {}
    close(ends[1]);
    const char one = 0;
    const bool sent = SendWithDescriptors(kDecoderSocketFd, &one, 1, &ends[0], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
    close(ends[0]);
    return sent;
}

void* SendPipesAndWait(void*)
{
    int sent = 0;
    while (sent < 28 && SendFilledPipe()) ++sent;
    pthread_setname_np(g_main, ("sent-" + std::to_string(sent)).c_str());   // the process's name
    for (;;) pause();
}

void* FillOutputOverAndOver(void*)
{
    struct stat about = {};
    fstat(g_keptOutput, &about);
    for (;;) fallocate(g_keptOutput, FALLOC_FL_KEEP_SIZE, 0, about.st_size);
}

void* FillPipesAndWait(void*)
{
    FillPipes();
    for (;;) pause();
}

struct stIdleLie {
    const char* lie;
    void* (*work)(void*);
};
constexpr stIdleLie kIdleLies[] = {{"idle-threads", StartWaiters}, {"idle-cpu", SpinIgnoringLimit},
                                   {"idle-memory", TakeMemory}, {"idle-fill", FillOutput},
                                   {"idle-pipes", FillPipesAndWait}, {"idle-send", SendPipesAndWait}};
void* (*g_idleWork)(void*) = nullptr;
rlim_t g_pictureCpuLimit = 0;

// Does the idle lie's work once the client has taken the idle child's state: the
// client ends that look by setting another soft CPU limit than the picture's.
void* AfterClientsLook(void*)
{
    rlimit now{};
    do {
        usleep(1000);
        getrlimit(RLIMIT_CPU, &now);
    } while (now.rlim_cur == g_pictureCpuLimit);
    return g_idleWork(nullptr);
}

// What it does once idle after answering the lie honestly, started before it answers:
// the thread that waits for the client's look is there when the client first looks,
// and only the lie's own doings come after.
void AfterAnswer(const std::string& lie, rlim_t pictureCpuLimit)
{
    for (const stIdleLie& idle : kIdleLies)
        if (lie == idle.lie) {
            g_idleWork = idle.work;
            g_pictureCpuLimit = pictureCpuLimit;
            Start(AfterClientsLook);
        }
}

void Tell(const std::string& lie, const stWireAsk& ask, int output)
{
    const long long page = sysconf(_SC_PAGESIZE);
    std::vector<stWireFrame> frames;
    if (lie == "named-stop") {
        frames = HonestFrames(ask, output);
        prctl(PR_SET_NAME, "answered");
    } else if (lie == "overlap" || lie == "stagger") {
        for (int i = 0; i < ask.mostFrames; ++i)
            frames.push_back(Frame(ask.width, ask.height, lie == "overlap" ? 0 : i * page));
    } else if (lie == "far-offset") {
        frames.push_back(Frame(16384, 16384, 0x7FFFFFFFFFFF0000LL));
    } else if (lie == "extra-frame") {
        for (int i = 0; i <= ask.mostFrames; ++i) frames.push_back(Frame(ask.width, ask.height, i * page));
    } else if (lie == "other-size") {
        frames.push_back(Frame(ask.width * 2, ask.height, 0));
    } else if (lie == "long-delay") {
        frames = HonestFrames(ask, output);
        frames[0].delayMs = INT_MAX;
        frames.back().delayMs = INT_MIN;
    } else if (lie == "late") {
        for (;;) pause();
    } else if (lie == "stop-self") {
        raise(SIGSTOP);
        for (;;) pause();
    } else if (lie == "crash") {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (lie == "memory-kept" && g_answered > 0) {
        Answer(kReplyMemory, {});
        return;
    } else if (lie == "refuse-kept" && g_answered > 0) {
        stWireReply reply;
        reply.status = kReplyNotDecoded;
        strcpy(reply.why, "Unsupported image format");
        send(kDecoderSocketFd, &reply, sizeof reply, MSG_NOSIGNAL);
        ++g_answered;
        return;
    } else if (lie == "empty-message") {
        send(kDecoderSocketFd, "", 0, MSG_NOSIGNAL);
        for (;;) pause();
    } else if (lie == "fill-output") {
        struct stat about = {};
        fstat(output, &about);
        fallocate(output, FALLOC_FL_KEEP_SIZE, 0, about.st_size);
        frames = HonestFrames(ask, output);
    } else if (lie == "fill-past-end") {
        struct stat about = {};
        fstat(output, &about);
        fallocate(output, FALLOC_FL_KEEP_SIZE, about.st_size, 512LL << 20);
        pthread_setname_np(g_main, "past-end");
        for (;;) pause();
    } else if (lie == "fill-held") {
        frames = HonestFrames(ask, output);
        g_keptOutput = dup(output);
        Start(FillOutputOverAndOver);
    } else if (lie == "fill-pipes") {
        FillPipes();
        frames = HonestFrames(ask, output);
    } else if (lie == "memory-kept" || lie == "honest" || lie == "keep-input" || lie == "map-input" ||
               lie == "dup-input" || lie == "refuse-kept" || lie == "map-outputs" || lie.rfind("idle-", 0) == 0) {
        frames = HonestFrames(ask, output);
    } else if (lie == "long-reply") {
        frames = HonestFrames(ask, output);
        frames.resize(frames.size() * 2);   // records past the reply's end
    } else if (lie == "close-socket") {
        close(kDecoderSocketFd);
        for (;;) pause();
    } else if (lie == "cpu-ignored") {
        signal(SIGXCPU, SIG_IGN);
        Spin(nullptr);
    } else if (lie == "leak") {
        if (!Take(48 << 20)) {
            Answer(kReplyMemory, {});
            return;
        }
        if (g_answered % 2 == 1) frames = HonestFrames(ask, output);
    }
    if (lie == "long-reply") {
        AnswerLong(frames);
        return;
    }
    if (lie == "idle-crowd")
        for (int i = 0; i < 2 * kDecoderPoolThreads; ++i) Start(Wait);
    rlimit picture{};
    getrlimit(RLIMIT_CPU, &picture);
    AfterAnswer(lie, picture.rlim_cur);
    Answer(frames.empty() ? kReplyNotDecoded : kReplyDecoded, frames);
}

// Answers "not decoded" to every ask that has come, leaving each on the socket.
[[noreturn]] void AnswerUnread()
{
    for (int asks = 0;;) {
        int queued = 0;
        ioctl(kDecoderSocketFd, SIOCINQ, &queued);
        for (; asks < queued / (int)sizeof(stWireAsk); ++asks) Answer(kReplyNotDecoded, {});
        usleep(1000);
    }
}

} // namespace

int main(int, char** argv)
{
    g_main = pthread_self();
    struct stat info = {};
    if (fstat(kDecoderSocketFd, &info) != 0 || !S_ISSOCK(info.st_mode)) return 2;
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);   // its crash leaves no core file behind
    const std::string name = argv[0];
    auto endsWith = [&](const std::string& end) {
        return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (endsWith("-closes-at-start")) {
        close(kDecoderSocketFd);
        for (;;) pause();
    }
    if (endsWith("-empty-first")) {
        send(kDecoderSocketFd, "", 0, MSG_NOSIGNAL);
        for (;;) pause();
    }
    Answer(endsWith("-wrong-first") ? kReplyNotDecoded : kReplyReady, {});
    for (;;) {
        stWireAsk ask;
        char peeked[sizeof ask] = {};
        // The lie is read before the ask is taken: the unread lie never takes it.
        if (recv(kDecoderSocketFd, peeked, sizeof peeked, MSG_PEEK) != (ssize_t)sizeof peeked) return 0;
        memcpy(&ask, peeked, sizeof ask);
        std::string lie(ask.format, strnlen(ask.format, sizeof ask.format));
        if (lie == "unread") AnswerUnread();
        int output = -1;
        int input = -1;
        if (!ReceiveWireAsk(&ask, &input, &output)) return 0;
        if (lie == "map-input" && input >= 0) mmap(nullptr, ask.inputBytes, PROT_READ, MAP_SHARED, input, 0);
        if (lie == "map-outputs" && output >= 0) mmap(nullptr, ask.outputBytes, PROT_READ, MAP_SHARED, output, 0);
        if (lie == "dup-input" && input >= 0) dup2(input, 0);
        if (input >= 0 && lie != "keep-input") close(input);
        // Kept before it answers: its idle work may start as soon as the client looks.
        if (lie == "idle-fill") g_keptOutput = output;
        Tell(lie, ask, output);
        if (lie != "idle-fill") close(output);
    }
}
