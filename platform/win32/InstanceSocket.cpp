/*
 * Lets a later start of a program signal the one already running, through a Unix socket in the
 * user's object folder. The running instance calls Listen, then StartAnswering, whose thread
 * accepts connections, drains each request and runs the callback; the request's content is not
 * examined. The other instance calls Notify with the same name. Close stops the thread before it
 * releases the socket and its file.
 */
#include "Kernel.h"
#include "FileSys.h"
#include "LogSink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include "Thread.h"
#include <thread>

namespace {

// A request is one short line; a peer that sends nothing is not waited for long.
const int kRequestWaitMs = 500;

// An empty result means no usable path, which FillAddress rejects. A "/" in the name is refused,
// as it would lead out of the folder.
std::string SocketPath(const std::wstring& name)
{
    std::wstring folder = GetUserObjectFolder();
    if (folder.empty() || name.empty() || name.find(L'/') != std::wstring::npos) return std::string();
    return PathToNarrow(folder + L"/" + name + L".sock");
}

bool FillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that fills sun_path is refused too, so the zero byte left by memset always ends it.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Drains one request (whatever it holds) so the peer's write never blocks.
void ReadRequest(int fd)
{
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, kRequestWaitMs) > 0) {
        char buffer[64];
        ssize_t n = read(fd, buffer, sizeof buffer);
        (void)n;
    }
}

} // namespace

struct CInstanceSocket::stState {
    std::string path;
    int listenFd = -1;
    std::atomic<bool> stopping{false};
    CThread thread;
};

CInstanceSocket::CInstanceSocket() : m_pState(std::make_unique<stState>()) {}

CInstanceSocket::~CInstanceSocket()
{
    Close();
}

bool CInstanceSocket::Listen(const std::wstring& name)
{
    if (m_pState->listenFd >= 0) return false;
    sockaddr_un address;
    std::string path = SocketPath(name);
    if (!FillAddress(path, address)) return false;
    // Holding the mutex makes any socket file left there a crashed run's.
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        LogAt(__FILEW__, __LINE__)(LOG_WARNING, L"instance socket %s: %s", path.c_str(), strerror(errno));
        close(fd);
        return false;
    }
    // Stored only after success, so Close removes only a socket file this object bound.
    m_pState->path = path;
    m_pState->listenFd = fd;
    return true;
}

bool CInstanceSocket::StartAnswering(std::function<void()> onRequest)
{
    stState* state = m_pState.get();
    // Needs a successful Listen first, and allows one answering thread. The callback runs on that
    // thread, one request at a time.
    if (state->listenFd < 0 || state->thread.joinable() || !onRequest) return false;
    state->thread = CThread([state, onRequest = std::move(onRequest)] {
        for (;;) {
            int peer = accept4(state->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                if (state->stopping) return;
                // A signal or a peer that gave up early is no reason to stop listening.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            ReadRequest(peer);
            close(peer);
            if (state->stopping) return;
            onRequest();
        }
    });
    return true;
}

void CInstanceSocket::Close()
{
    stState* state = m_pState.get();
    if (state->thread.joinable()) {
        // Set before the shutdown, so that the woken accept finds it and returns.
        state->stopping = true;
        shutdown(state->listenFd, SHUT_RDWR);   // wakes the blocked accept
        state->thread.join();
    }
    if (state->listenFd >= 0) {
        // Closed only after the join, so the thread cannot accept on a descriptor number already
        // reused.
        close(state->listenFd);
        state->listenFd = -1;
        unlink(state->path.c_str());
    }
    state->stopping = false;
}

bool CInstanceSocket::Notify(const std::wstring& name)
{
    sockaddr_un address;
    if (!FillAddress(SocketPath(name), address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // True means the bytes were sent, not that the callback ran. MSG_NOSIGNAL turns a vanished
    // peer into an error instead of SIGPIPE.
    bool sent = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(fd, "raise\n", 6, MSG_NOSIGNAL) == 6;
    close(fd);
    return sent;
}
