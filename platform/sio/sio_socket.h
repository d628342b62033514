// One socket.io namespace of a client; the client hands it out with socket("").
// It lives across reconnections: its event listeners stay, and the server's
// automatic join of the default namespace opens it again after each reconnect.
#pragma once
#include "sio_message.h"
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sio {

class CClientCore;

class socket {
public:
    using ptr = std::shared_ptr<socket>;
    // Runs on the client's network thread.
    using event_listener = std::function<void(event&)>;

    // A second listener for the same name replaces the first.
    void on(const std::string& name, const event_listener& listener);
    void off(const std::string& name);
    void off_all();

    // Without acknowledgement. Callable from any thread; while the namespace is not
    // open (connecting, reconnecting) the packet waits and goes out once it opens.
    void emit(const std::string& name, const message::list& args = message::list());

    const std::string& get_namespace() const { return m_strNsp; }

    // Made by the client; the socket holds it weakly, so it may outlive the client
    // (its emits are then dropped).
    socket(std::weak_ptr<CClientCore> core, std::string nsp);

private:
    friend class CClientCore;
    // Network thread: hands an arrived event to its listener, if any.
    void Dispatch(const std::string& name, message::list args);

    std::weak_ptr<CClientCore> m_wpCore;
    const std::string m_strNsp;
    std::mutex m_lock;
    // Shared, so an event takes its listener without copying the function.
    std::map<std::string, std::shared_ptr<const event_listener>> m_mapListeners;
};

} // namespace sio
