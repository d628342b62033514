// Inside the library: the client's state and its network thread, and the
// Engine.IO session of one connection attempt.
#pragma once
#include "sio/sio_client.h"
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include "win32/Thread.h"
#include <thread>

namespace sio {

// Where one connection goes. strError is set for a URL that cannot be used;
// each attempt then fails at once.
struct stEndpoint {
    std::string strHost;       // for the resolver (no brackets)
    std::string strPort;
    std::string strHostHeader; // host:port as the Host header spells it
    std::string strTarget;     // /socket.io/?EIO=3&transport=websocket&...
    std::string strError;
};
stEndpoint ParseServerUrl(const std::string& url, const std::map<std::string, std::string>& query);

class CClientCore;

// One WebSocket connection speaking Engine.IO 3. Network thread only.
class CSession {
public:
    static std::shared_ptr<CSession> Create(boost::asio::io_context& io, CClientCore* owner, const stEndpoint& endpoint);
    virtual ~CSession() = default;
    virtual void Start() = 0;
    virtual void SendMessage(const std::string& sioPacket) = 0; // wrapped in an engine message
    virtual void Shutdown() = 0; // writes what is queued, then closes the WebSocket (bounded)
    virtual void Abort() = 0;    // drops the TCP connection now
};

class CClientCore : public std::enable_shared_from_this<CClientCore> {
public:
    CClientCore();
    ~CClientCore();

    struct stListeners {
        client::con_listener open, fail, reconnecting;
        client::reconnect_listener reconnect;
        client::close_listener close;
        client::socket_listener socketOpen, socketClose;
    };
    std::mutex m_lockListeners;
    stListeners m_listeners;
    std::atomic<unsigned> m_nReconnectAttempts{0xFFFFFFFFu};
    std::atomic<unsigned> m_nReconnectDelay{5000};
    std::atomic<unsigned> m_nReconnectDelayMax{25000};

    // Any thread but where noted.
    void Connect(const stEndpoint& endpoint);
    void Close(bool wait);
    bool IsOpened() const { return m_bOpened; }
    std::shared_ptr<socket> GetSocket(const std::string& nsp);
    void SendPacket(std::string packet);
    bool IsNetworkThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // From the session, network thread.
    void OnSessionOpen(CSession* session);
    void OnSessionPacket(CSession* session, std::string_view packet);
    void OnSessionEnd(CSession* session, bool wasOpen);

private:
    void BeginConnect(const stEndpoint& endpoint);
    void StartAttempt();
    void ScheduleReconnect(bool wasOpen);
    void DoSend(std::string packet);
    void DoClose();
    void FinishClose();
    void NamespaceJoined();
    void NamespaceLeft();
    void QueuePending(std::string packet);
    unsigned NextDelay(unsigned attempt) const;

    boost::asio::io_context m_io{1};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> m_work;
    CThread m_thread;
    std::atomic<std::thread::id> m_threadId;
    std::atomic<bool> m_bOpened{false};

    // Guards the thread's start and end and m_bStopping.
    std::mutex m_lockState;
    bool m_bStopping = false; // a close was asked; emits are dropped until the next connect

    // The default namespace's socket and the packets waiting for it to open.
    std::mutex m_lockSocket;
    std::shared_ptr<socket> m_pSocket;
    std::deque<std::string> m_queuePending;

    // Network thread only.
    stEndpoint m_endpoint;
    std::shared_ptr<CSession> m_pSession;
    boost::asio::steady_timer m_timerReconnect{m_io};
    bool m_bReconnectPending = false;
    bool m_bClosing = false;
    bool m_bJoined = false; // the server confirmed the default namespace ("40")
    unsigned m_nAttempts = 0;
};

} // namespace sio
