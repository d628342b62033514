// socket.io client for socket.io 2.x servers (Engine.IO 3, WebSocket transport
// only, no TLS). One network thread per client runs the connection and every
// listener; sync_close() ends that thread and must not be called from it.
//
//   sio::client c;
//   c.set_open_listener([&] { c.socket("")->emit("login", msg); });
//   c.set_reconnect_attempts(0xEFFFFFFF);
//   c.connect("http://127.0.0.1:8082");
//   ...
//   c.clear_con_listeners(); c.clear_socket_listeners(); c.sync_close();
#pragma once
#include "sio_message.h"
#include "sio_socket.h"
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace sio {

class client {
public:
    enum close_reason { close_reason_normal, close_reason_drop };
    using con_listener = std::function<void()>;
    using close_listener = std::function<void(close_reason)>;
    using reconnect_listener = std::function<void(unsigned attempt, unsigned delay_ms)>;
    using socket_listener = std::function<void(const std::string& nsp)>;

    client();
    ~client();
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    // open: the connection is up (each reconnect runs it again).
    // fail: connecting failed and no attempt is left.
    // reconnect: a new attempt is due in delay_ms; reconnecting: it starts now.
    // close: the client stopped: close() (normal) or a lost connection without
    // retry (drop). socket open/close: a namespace joined ("40") or left.
    void set_open_listener(const con_listener& listener);
    void set_fail_listener(const con_listener& listener);
    void set_reconnecting_listener(const con_listener& listener);
    void set_reconnect_listener(const reconnect_listener& listener);
    void set_close_listener(const close_listener& listener);
    void set_socket_open_listener(const socket_listener& listener);
    void set_socket_close_listener(const socket_listener& listener);
    void clear_con_listeners();
    void clear_socket_listeners();

    // Retries after a failed or lost connection; the n-th waits
    // min(delay * 1.5^(n-1), delay_max). Defaults: unlimited, 5000 ms, 25000 ms.
    void set_reconnect_attempts(unsigned attempts);
    void set_reconnect_delay(unsigned ms);
    void set_reconnect_delay_max(unsigned ms);

    // url: "http://host[:port]" or "ws://host[:port]"; the path is ignored.
    // Returns at once; the outcome arrives through the listeners.
    void connect(const std::string& url);
    void connect(const std::string& url, const std::map<std::string, std::string>& query);

    // The default namespace ("" or "/"); other namespaces are not offered: null.
    std::shared_ptr<sio::socket> socket(const std::string& nsp = "");

    void close();      // returns at once
    void sync_close(); // returns once the network thread has ended
    bool opened() const;

private:
    std::shared_ptr<CClientCore> m_pCore;
};

} // namespace sio
