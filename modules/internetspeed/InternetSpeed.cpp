// InternetSpeed.so: measures the upload to the host's push server with an RTMP
// publish of generated data through libavformat, for at most 30 s.
//
// What is sent: one data stream of FLV script tags named "onUploadTest", each
// carrying a long string of random bytes; no audio or video stream at all. The
// address is the host's own push address, so a server that takes the publish hands
// its viewers nothing to show, and the server's own handlers skip the unknown tag.
//
// What is counted: the bytes the server's TCP stack acknowledged (the socket's
// tcpi_bytes_acked), read from the push's own socket, never the bytes handed to the
// socket: on loopback megabytes of those wait in local buffers. Over rtmps (TLS) the
// socket is out of reach and the bytes handed to libavformat are counted.
#include "IInternetSpeed.h"
#include "SpeedMeter.h"
#include "win32/Utf8.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <dlfcn.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include "win32/Thread.h"
#include <thread>
#include <vector>

#define SPEED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const int kBadAddress = -1;    // not an RTMP address: nothing was connected
const int kRefused = -2;       // no connection, or the server refused the publish
const int kLost = -3;          // the connection broke while pushing
const int64_t kTestMs = 30000;
// A stop waits this long for the push to let go; the caller is a UI thread.
const int64_t kStopWaitMs = 50;
const size_t kMaxAddress = 2048;
const size_t kPacketBytes = 8192;
const char kTagName[] = "onUploadTest";

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t length = strlen(prefix);
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

// An RTMP publish address as UTF-8, or "" when it is none: only rtmp and rtmps,
// printable ASCII without spaces, a host, and a bounded length.
std::string CheckedAddress(const std::wstring& url)
{
    if (url.empty() || url.size() > kMaxAddress) return "";
    for (wchar_t c : url)
        if (c <= 0x20 || c >= 0x7F) return "";
    std::string address = kavro_utf8::ToUtf8(url.c_str(), url.size());
    size_t hostAt = StartsWithNoCase(address, "rtmp://") ? 7 : StartsWithNoCase(address, "rtmps://") ? 8 : 0;
    if (hostAt == 0 || hostAt >= address.size() || address[hostAt] == '/' || address[hostAt] == ':') return "";
    return address;
}

int PeerPort(int fd)
{
    sockaddr_storage peer = {};
    socklen_t length = sizeof(peer);
    if (getpeername(fd, (sockaddr*)&peer, &length) != 0) return -1;
    if (peer.ss_family == AF_INET) return ntohs(((sockaddr_in*)&peer)->sin_port);
    if (peer.ss_family == AF_INET6) return ntohs(((sockaddr_in6*)&peer)->sin6_port);
    return -1;
}

// The class name of a libav object (its first member is its AVClass), or "".
const char* ClassName(void* object)
{
    const AVClass* type = object ? *static_cast<const AVClass**>(object) : nullptr;
    return type && type->class_name ? type->class_name : "";
}

// The push's own socket, down libavformat's protocol layers: the output's URL
// context, its rtmp context, that one's TCP URL context, and the TCP context that
// holds the descriptor. The public option tree links every layer but two: the
// stream of an rtmp context and the descriptor of a tcp context, each the member
// after its class. Every step is checked by its class name and the descriptor by
// its peer, so a libavformat laid out otherwise (or rtmps) gives -1, never another
// socket; a scan of the process's sockets could take one another thread opened.
int PushSocket(AVIOContext* output, int port)
{
    struct stRtmpHead {
        const AVClass* type;
        void* stream;
    };
    struct stTcpHead {
        const AVClass* type;
        int fd;
    };
    void* url = av_opt_child_next(output, nullptr);
    if (strcmp(ClassName(url), "URLContext") != 0) return -1;
    void* rtmp = av_opt_child_next(url, nullptr);
    if (strcmp(ClassName(rtmp), "rtmp") != 0) return -1;
    void* stream = static_cast<stRtmpHead*>(rtmp)->stream;
    if (strcmp(ClassName(stream), "URLContext") != 0) return -1;
    void* tcp = av_opt_child_next(stream, nullptr);
    if (strcmp(ClassName(tcp), "tcp") != 0) return -1;
    int fd = static_cast<stTcpHead*>(tcp)->fd;
    int type = 0;
    socklen_t length = sizeof(type);
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return -1;
    return PeerPort(fd) == port ? fd : -1;
}

bool BytesAcked(int fd, uint64_t* acked)
{
    tcp_info info = {};
    socklen_t length = sizeof(info);
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked))
        return false;
    *acked = info.tcpi_bytes_acked;
    return true;
}

// Whether the server has closed its side of the connection, which a publish never
// hears from a server that goes on: the line is lost. The push may not find out by
// itself: a server gone while its window was full leaves the push waiting on that
// window, with nothing to answer it, until long after the test's end.
bool PeerClosed(int fd)
{
    const uint8_t kCloseWait = 8;   // TCP_CLOSE_WAIT of <netinet/tcp.h>, which clashes with <linux/tcp.h>
    tcp_info info = {};
    socklen_t length = sizeof(info);
    return fd >= 0 && getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == kCloseWait;
}

// One script tag: the name as an AMF0 string, then an AMF0 long string of random
// bytes, so that a server parses it as a call it does not know.
std::vector<uint8_t> MakeTag()
{
    const size_t nameLength = sizeof(kTagName) - 1, head = 3 + nameLength + 5;
    std::vector<uint8_t> tag(kPacketBytes);
    tag[0] = 0x02;
    tag[1] = (uint8_t)(nameLength >> 8), tag[2] = (uint8_t)nameLength;
    memcpy(&tag[3], kTagName, nameLength);
    uint32_t fill = (uint32_t)(kPacketBytes - head);
    tag[3 + nameLength] = 0x0C;
    for (int i = 0; i < 4; ++i) tag[4 + nameLength + i] = (uint8_t)(fill >> (24 - 8 * i));
    uint32_t state = 0x9E3779B9;   // xorshift: bytes no link layer can squeeze
    for (size_t i = head; i < kPacketBytes; ++i) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        tag[i] = (uint8_t)state;
    }
    return tag;
}

// What one test shares between the caller's thread and its push thread.
struct stRun {
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;     // the push thread is done with libavformat
    bool ended = false;        // the values are final
    int failure = 0;           // one of the negative codes, or 0
    int socket = -1;           // the push's socket while it is open
    uint64_t handed = 0;       // bytes given to libavformat: the count without a socket
    CSpeedMeter meter;
    std::atomic<bool> abort{false};
    int64_t startMs = NowMs();

    // Under the mutex.
    void Read()
    {
        if (ended || socket == -2) return;
        uint64_t taken = handed;
        if (socket >= 0 && !BytesAcked(socket, &taken)) taken = handed;
        meter.Add(NowMs(), taken);
    }
    void Fail(int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!ended && !abort) failure = code;
        ended = true;
    }
    bool OutOfTime() const { return NowMs() - startMs >= kTestMs; }
};

// Asked by libavformat on the push thread, also while a write waits; the socket is
// the push thread's own field, so it is read here without the lock.
int Interrupted(void* opaque)
{
    stRun* run = static_cast<stRun*>(opaque);
    return run->abort || run->OutOfTime() || PeerClosed(run->socket);
}

void InitNetworkOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // libavformat and its TLS library stay loaded when this module goes, with
        // their network set-up: torn down and set up again they would leak it.
        Dl_info library = {};
        if (dladdr((void*)&avformat_network_init, &library) && library.dli_fname)
            dlopen(library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        avformat_network_init();
    });
}

int AddressPort(const std::string& address)
{
    char host[256] = {}, path[8] = {};
    int port = -1;
    av_url_split(nullptr, 0, nullptr, 0, host, sizeof(host), &port, path, sizeof(path), address.c_str());
    if (port > 0) return port;
    return StartsWithNoCase(address, "rtmps://") ? 443 : 1935;
}

// Opens the publish; the socket's descriptor in *socket (-1 when not found).
AVFormatContext* OpenPush(stRun& run, const std::string& address, int* socket)
{
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, "flv", address.c_str()) < 0 || !context) return nullptr;
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream) {
        avformat_free_context(context);
        return nullptr;
    }
    stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    stream->codecpar->codec_id = AV_CODEC_ID_NONE;
    stream->time_base = {1, 1000};
    context->interrupt_callback = {Interrupted, &run};
    context->flush_packets = 1;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "rtmp,rtmps,tcp,tls", 0);
    int result = avio_open2(&context->pb, address.c_str(), AVIO_FLAG_WRITE, &context->interrupt_callback, &options);
    av_dict_free(&options);
    if (result >= 0) {
        *socket = PushSocket(context->pb, AddressPort(address));
        // A live push has no size or duration to write back at the end.
        AVDictionary* muxer = nullptr;
        av_dict_set(&muxer, "flvflags", "no_duration_filesize", 0);
        result = avformat_write_header(context, &muxer);
        av_dict_free(&muxer);
    }
    if (result < 0) {
        avio_closep(&context->pb);
        avformat_free_context(context);
        return nullptr;
    }
    return context;
}

void ClosePush(AVFormatContext* context)
{
    av_write_trailer(context);   // fails at once after an interrupt: nothing waits
    avio_closep(&context->pb);
    avformat_free_context(context);
}

void Push(std::shared_ptr<stRun> run, std::string address)
{
    InitNetworkOnce();
    int socket = -1;
    AVFormatContext* context = OpenPush(*run, address, &socket);
    if (!context) {
        run->Fail(kRefused);
    } else {
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->socket = socket;
            uint64_t taken = 0;
            if (socket < 0 || !BytesAcked(socket, &taken)) taken = 0;
            run->meter.Begin(NowMs(), taken);
        }
        std::vector<uint8_t> tag = MakeTag();
        AVPacket* packet = av_packet_alloc();
        int64_t begin = NowMs();
        while (packet && !run->abort && !run->OutOfTime()) {
            av_packet_unref(packet);
            if (av_new_packet(packet, (int)tag.size()) < 0) break;
            memcpy(packet->data, tag.data(), tag.size());
            packet->pts = packet->dts = NowMs() - begin;
            packet->stream_index = 0;
            if (av_write_frame(context, packet) < 0) {
                if (!run->abort && !run->OutOfTime()) run->Fail(kLost);
                break;
            }
            std::lock_guard<std::mutex> lock(run->mutex);
            run->handed += tag.size();
            run->Read();
        }
        av_packet_free(&packet);
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            run->Read();
            run->ended = true;
            run->socket = -2;   // gone with the push
        }
        // What still waits in the send buffer (megabytes on a fast link) is dropped:
        // an ended test stops loading the host's line at once.
        if (socket >= 0) {
            linger drop = {1, 0};
            setsockopt(socket, SOL_SOCKET, SO_LINGER, &drop, sizeof(drop));
        }
        ClosePush(context);
    }
    std::lock_guard<std::mutex> lock(run->mutex);
    run->finished = true;
    run->finishedChanged.notify_all();
}

// Pushes that outlived their stop (a name lookup cannot be interrupted), each with
// a reference to this module: their code stays loaded until they have ended, and an
// unload neither waits for them nor pulls the code from under them. A caller's next
// call joins those that ended and gives their references back; the caller holds a
// reference of its own then, so the module never unloads from inside itself.
class CLeftovers {
public:
    ~CLeftovers()
    {
        // Only at the process's exit, since each one holds the module: no wait then.
        for (stLeftover& leftover : m_list)
            if (leftover.worker.joinable()) leftover.worker.detach();
    }
    void Leave(CThread worker, std::shared_ptr<stRun> run)
    {
        Dl_info module = {};
        void* handle = nullptr;
        if (dladdr((void*)&PushSocket, &module) && module.dli_fname)
            handle = dlopen(module.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_list.push_back({std::move(worker), std::move(run), handle});
    }
    void Reap()
    {
        std::vector<void*> handles;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::erase_if(m_list, [&](stLeftover& leftover) {
                std::lock_guard<std::mutex> runLock(leftover.run->mutex);
                if (!leftover.run->finished) return false;
                leftover.worker.join();   // past its last step: at once
                handles.push_back(leftover.module);
                return true;
            });
        }
        for (void* handle : handles)
            if (handle) dlclose(handle);
    }

private:
    struct stLeftover {
        CThread worker;
        std::shared_ptr<stRun> run;
        void* module;   // the reference that keeps this module loaded
    };
    std::mutex m_mutex;
    std::vector<stLeftover> m_list;
} g_leftovers;

class CInternetSpeed final : public IInternetSpeed {
public:
    // An unload with a push still running (no StopTest before it) waits for its end:
    // the unload takes the push's code with it. A push that a stop left behind holds
    // the module and its own state, so that only happens at the process's exit, which
    // does not wait for it (it may sit in a name lookup for minutes).
    ~CInternetSpeed() { Stop(true); }

    void StartTest(std::wstring url) override
    {
        Stop(false);
        m_run = std::make_shared<stRun>();
        std::string address = CheckedAddress(url);
        if (address.empty()) {
            m_run->failure = kBadAddress;
            m_run->ended = m_run->finished = true;
            return;
        }
        m_worker = CThread(Push, m_run, address);
    }
    void StopTest() override { Stop(false); }
    int GetCurrentKbps() override
    {
        if (!m_run) return 0;
        std::lock_guard<std::mutex> lock(m_run->mutex);
        if (m_run->failure) return m_run->failure;
        m_run->Read();
        return m_run->meter.CurrentKbps();
    }
    int GetAverageKbps() override
    {
        if (!m_run) return 0;
        std::lock_guard<std::mutex> lock(m_run->mutex);
        if (m_run->failure) return m_run->failure;
        m_run->Read();
        return m_run->meter.AverageKbps();
    }

private:
    // The values stay as they are now. The push's connection is shut at once, so a
    // push waiting on its server ends within milliseconds; one still busy after the
    // bound is left to end by itself, owning its run record and the module's code.
    void Stop(bool join)
    {
        if (!join) g_leftovers.Reap();
        if (!m_run) return;
        m_run->abort = true;
        std::unique_lock<std::mutex> lock(m_run->mutex);
        m_run->Read();
        m_run->ended = true;
        if (m_run->socket >= 0) shutdown(m_run->socket, SHUT_RDWR);
        if (!m_worker.joinable()) return;   // left by an earlier stop: it ends by itself
        if (join) m_run->finishedChanged.wait(lock, [this] { return m_run->finished; });
        else m_run->finishedChanged.wait_for(lock, std::chrono::milliseconds(kStopWaitMs), [this] { return m_run->finished; });
        bool finished = m_run->finished;
        lock.unlock();
        if (!m_worker.joinable()) return;
        if (finished) m_worker.join();
        else g_leftovers.Leave(std::move(m_worker), m_run);
    }

    std::shared_ptr<stRun> m_run;
    CThread m_worker;
};

// The module owns its testers: unloading it stops their tests and frees them.
struct stTesters {
    std::mutex mutex;
    std::vector<std::unique_ptr<CInternetSpeed>> list;
} g_testers;

} // namespace

SPEED_EXPORT IInternetSpeed* CreateInstance()
{
    g_leftovers.Reap();
    std::lock_guard<std::mutex> lock(g_testers.mutex);
    g_testers.list.push_back(std::make_unique<CInternetSpeed>());
    return g_testers.list.back().get();
}
