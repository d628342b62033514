// A TCP relay on a loopback port in front of a server (the RTMP server of
// RtmpServer.h), standing in for a host's upload line: what a client sends reaches
// the server at most at the set rate, through small socket buffers, and is counted;
// the server's replies pass at once. The speed tester's tests and its benchmark
// compare what it measured with the limit and with what the relay forwarded.
//
//     CRateLimitRelay relay;
//     relay.Start(server.Port(), 700);          // 700 kbps towards the server
//     ... push to rtmp://127.0.0.1:<relay.Port()>/live/key ...
//     long long bytes = relay.Forwarded();
//
// Stall() stops taking the client's bytes (a peer that stopped reading); Cut()
// drops every connection open now (a lost line); SetOnAccept() runs a step on the
// relay's thread as each client is taken, before its bytes move. Hold() keeps the
// clients taken from now on waiting, unanswered, before the relay reaches the
// server, until Hold(false) lets them through (a server that answers late) or
// Cut() drops them (one that never answers, then gives up); a held client that
// hangs up is dropped then.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CRateLimitRelay {
public:
    ~CRateLimitRelay() { Stop(); }

    // Listens on a free loopback port; false when it cannot.
    bool Start(int serverPort, int kbps)
    {
        m_serverPort = serverPort;
        SetRate(kbps);
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // Set before listen so accepted sockets start with the small window.
        SmallBuffer(m_listen, SO_RCVBUF);
        sockaddr_in address = Loopback(0);
        socklen_t length = sizeof(address);
        if (bind(m_listen, (sockaddr*)&address, sizeof(address)) != 0 || listen(m_listen, 8) != 0 ||
            getsockname(m_listen, (sockaddr*)&address, &length) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
            Stop();
            return false;
        }
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { AcceptLoop(); });
        return true;
    }
    int Port() const { return m_port; }
    void SetRate(int kbps) { m_bytesPerSecond = (int64_t)kbps * 1000 / 8; }
    // Bytes of the clients' that the server was handed.
    long long Forwarded() const { return m_forwarded; }
    int Accepted() const { return m_accepted; }
    // Connections not yet closed by either side.
    int Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return (int)std::count_if(m_links.begin(), m_links.end(), [](const auto& link) { return !link->closed; });
    }
    void Stall(bool stalled)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stalled = stalled;
        m_changed.notify_all();
    }
    void Hold(bool held)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
        if (!held) m_heldCut = false;
        m_changed.notify_all();
    }
    // Clients taken and waiting in Hold.
    int Waiting() const { return m_waiting; }
    void SetOnAccept(std::function<void()> step)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_onAccept = std::move(step);
    }
    // Drops the connections open now; later ones are taken as before.
    void Cut()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heldCut = m_waiting > 0;
        for (auto& link : m_links) link->Shut();
        m_changed.notify_all();
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            for (auto& link : m_links) link->Shut();
            m_changed.notify_all();
        }
        if (m_wake[1] >= 0) (void)!write(m_wake[1], "x", 1);
        if (m_acceptor.joinable()) m_acceptor.join();
        for (auto& link : m_links) link->Join();
        m_links.clear();
        for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]})
            if (*fd >= 0) close(*fd), *fd = -1;
    }

private:
    static constexpr int kBufferBytes = 8192;   // the kernel doubles it
    static constexpr size_t kChunk = 4096;

    // A client's connection and its own to the server. Each of its two threads
    // wakes the other when it ends; the last one closes both sockets, so a cut
    // line answers the client's next bytes with a reset.
    struct stLink {
        int client = -1, server = -1;
        int running = 2;        // under the relay's mutex, as is closed
        bool closed = false;
        std::thread up, down;
        void Shut()
        {
            if (closed) return;
            shutdown(client, SHUT_RDWR);
            shutdown(server, SHUT_RDWR);
        }
        void Join()
        {
            if (up.joinable()) up.join();
            if (down.joinable()) down.join();
        }
    };

    static sockaddr_in Loopback(int port)
    {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)port);
        return address;
    }
    static void SmallBuffer(int fd, int which)
    {
        int bytes = kBufferBytes;
        setsockopt(fd, SOL_SOCKET, which, &bytes, sizeof(bytes));
    }
    static bool WriteAll(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent, size -= (size_t)sent;
        }
        return true;
    }

    void AcceptLoop()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::function<void()> onAccept;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                onAccept = m_onAccept;
            }
            if (onAccept) onAccept();
            if (!WaitWhileHeld(client)) {
                close(client);   // dropped unanswered, or hung up while held
                continue;
            }
            int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            SmallBuffer(server, SO_SNDBUF);
            sockaddr_in address = Loopback(m_serverPort);
            if (connect(server, (sockaddr*)&address, sizeof(address)) != 0) {
                close(server);
                close(client);   // the server is down: so is the line
                continue;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                close(server);
                close(client);
                return;
            }
            ++m_accepted;
            auto link = std::make_shared<stLink>();
            link->client = client, link->server = server;
            link->up = std::thread([this, link] { Up(*link); });
            link->down = std::thread([this, link] { Down(*link); });
            m_links.push_back(link);
        }
    }

    // False when the held client is to be dropped (Cut, Stop) or hung up meanwhile.
    bool WaitWhileHeld(int client)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        bool hungUp = false;
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(20),
                                   [this] { return !m_held || m_heldCut || m_stopping; })) {
            pollfd peer = {client, POLLRDHUP, 0};
            if (poll(&peer, 1, 0) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
                hungUp = true;
                break;
            }
        }
        --m_waiting;
        bool through = !hungUp && !m_heldCut && !m_stopping;
        if (m_waiting == 0) m_heldCut = false;
        return through;
    }

    // Client to server, paced by a token bucket holding at most 50 ms of the rate.
    void Up(stLink& link)
    {
        using Clock = std::chrono::steady_clock;
        std::vector<char> buffer(kChunk);
        double tokens = 0;
        Clock::time_point last = Clock::now();
        for (;;) {
            size_t allowed = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_stalled || m_stopping; });
                if (m_stopping) break;
                Clock::time_point now = Clock::now();
                double rate = (double)m_bytesPerSecond;
                tokens = std::min(tokens + rate * std::chrono::duration<double>(now - last).count(),
                                  std::max<double>(kChunk, rate / 20));
                last = now;
                // Reads of a quarter chunk at least, not of single bytes.
                if (tokens < kChunk / 4) {
                    auto wait = std::chrono::duration<double>(std::min(1.0, (kChunk / 4) / std::max(rate, 1.0)));
                    m_changed.wait_for(lock, wait);
                    continue;
                }
                allowed = std::min(kChunk, (size_t)tokens);
            }
            ssize_t got = recv(link.client, buffer.data(), allowed, 0);
            if (got <= 0 || !WriteAll(link.server, buffer.data(), (size_t)got)) break;
            tokens -= (double)got;
            m_forwarded += got;
        }
        Finish(link);
    }

    void Down(stLink& link)
    {
        char buffer[kChunk];
        for (ssize_t got; (got = recv(link.server, buffer, sizeof(buffer), 0)) > 0;)
            if (!WriteAll(link.client, buffer, (size_t)got)) break;
        Finish(link);
    }

    void Finish(stLink& link)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link.Shut();
        if (--link.running > 0) return;
        close(link.client);
        close(link.server);
        link.closed = true;
    }

    int m_serverPort = 0, m_port = 0;
    int m_listen = -1, m_wake[2] = {-1, -1};
    std::atomic<int64_t> m_bytesPerSecond{0};
    std::atomic<long long> m_forwarded{0};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stalled = false, m_stopping = false;
    bool m_held = false, m_heldCut = false;   // m_heldCut: the clients waiting now are dropped
    std::atomic<int> m_waiting{0};
    std::function<void()> m_onAccept;
    std::vector<std::shared_ptr<stLink>> m_links;
};
