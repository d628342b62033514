// What the picture decoder's client and its child say over their socket (a
// SOCK_SEQPACKET pair: one message each way per picture). The picture's bytes and
// the decoded frames travel in memfds passed with the messages, never in files.
#pragma once
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

constexpr uint32_t kDecoderWireVersion = 1;
constexpr int kDecoderSocketFd = 3;        // the child's end of the pair
constexpr int kDecoderInputPadding = 64;   // zero bytes past a picture's end (decoders read ahead)
constexpr int kDecoderMostFrames = 1000;
// The pages of a child's frames memfd the client leaves made between pictures (a
// 1920 x 1080 frame, a short animation): making them for each picture cost more than
// decoding it. Those past it go back after every answer, all of them after a refusal.
constexpr long long kDecoderWarmOutputBytes = 32LL << 20;
// The child's address space may never pass this (its hard limit, set before its
// filter); each picture's own limit is set by the client.
constexpr long long kDecoderMostAddressSpace = 8LL << 30;
// A child with more threads is ended by the client: the kernel counts a user's
// threads only, and the filter cannot count.
constexpr int kDecoderMostThreads = 64;
// The threads of Qt's pool that convert and scale pictures: an honest child has these
// and its main thread at most.
constexpr int kDecoderPoolThreads = 8;
static_assert(kDecoderPoolThreads * 4 <= kDecoderMostThreads, "an honest child never nears the thread bound");

enum : uint32_t {
    kAskCrash = 1u,      // tests: the child crashes while decoding
    kAskSpendCpu = 2u,   // tests: the child spends testNumbers[0] ms of CPU before decoding
    // tests: the child makes call testNumbers[2] of those that would reach its parent
    // (testNumbers[0]), another process (testNumbers[1]) or its own limits and end, on
    // its main thread or (testNumbers[3] not 0) a pool thread, and answers its result
    kAskReachOut = 4u,
    kAskManyThreads = 8u,   // tests: the child starts threads past the bound and waits
};

// Client to child, with two descriptors: the picture (inputBytes plus the padding,
// read-only) and the memfd the frames go to (outputBytes long, sealed against
// shrinking and growing).
struct stWireAsk {
    uint32_t version = kDecoderWireVersion;
    uint32_t flags = 0;
    char format[16] = {};
    int32_t width = 0, height = 0;   // 0: its own size
    int32_t mostFrames = 1;
    int32_t cpuSeconds = 0;
    int64_t mostBytes = 0;
    int64_t inputBytes = 0;
    int64_t outputBytes = 0;
    int32_t testNumbers[4] = {};   // the test flags' arguments
};

enum : int32_t {
    kReplyDecoded = 0,
    kReplyNotDecoded = 1,   // why says the decoder's reason
    kReplyMemory = 2,       // an allocation was refused under the memory limit
    kReplyReady = 3,        // the child's first message: its decoders are loaded
};

struct stWireFrame {
    int32_t width = 0, height = 0;   // RGBA8888 premultiplied, rows of width * 4 bytes
    int32_t delayMs = 0;
    int32_t reserved = 0;
    int64_t offset = 0;              // in the output memfd, a multiple of the page size
};

// Child to client: the reply, followed by frames stWireFrame records.
struct stWireReply {
    uint32_t version = kDecoderWireVersion;
    int32_t status = kReplyNotDecoded;
    int32_t frames = 0;
    int32_t reserved = 0;
    char why[240] = {};
};

// One message of size bytes with count descriptors (1 or 2) riding on it: the
// client's ask with its input and output. What sendmsg answers.
inline ssize_t SendWithDescriptors(int socket, const void* bytes, size_t size, const int* fds, int count, int flags)
{
    if (count < 1 || count > 2) {
        errno = EINVAL;
        return -1;
    }
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec part = {const_cast<void*>(bytes), size};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(count * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(count * sizeof(int));
    memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    return sendmsg(socket, &message, flags);
}

// In the child: one message, the ask and its two descriptors (input, output; -1 when
// not sent, and any others closed). False at the end of the socket or for an ask of
// another version.
inline bool ReceiveWireAsk(stWireAsk* ask, int* input, int* output)
{
    char control[CMSG_SPACE(2 * sizeof(int))] = {};
    iovec part = {ask, sizeof *ask};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do got = recvmsg(kDecoderSocketFd, &message, MSG_CMSG_CLOEXEC);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    *input = *output = -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (header && header->cmsg_type == SCM_RIGHTS && header->cmsg_len == CMSG_LEN(2 * sizeof(int))) {
        int fds[2];
        memcpy(fds, CMSG_DATA(header), sizeof fds);
        *input = fds[0];
        *output = fds[1];
    } else if (header && header->cmsg_type == SCM_RIGHTS) {
        int count = (int)((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count; ++i) close(reinterpret_cast<int*>(CMSG_DATA(header))[i]);
    }
    return got == (ssize_t)sizeof *ask && ask->version == kDecoderWireVersion;
}
