/*
 * Keeps the listener table of one namespace and moves events both ways between it and the client
 * core. emit encodes on the calling thread, then takes a strong reference to the core just long
 * enough to hand the packet over; Dispatch is given arrived events and calls the listener found
 * under their name. m_lock guards the table alone and is released before a listener runs.
 */
#include "private/sio_core.h"
#include "private/sio_packet.h"
#include "win32/LogSink.h"
#include "win32/Utf8.h"

namespace sio {

socket::socket(std::weak_ptr<CClientCore> core, std::string nsp) : m_wpCore(std::move(core)), m_strNsp(std::move(nsp)) {}

void socket::on(const std::string& name, const event_listener& listener)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Assigning swaps the pointer, not the function: a Dispatch already running the earlier
    // listener holds its own reference until it returns.
    m_mapListeners[name] = std::make_shared<const event_listener>(listener);
}

void socket::off(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_mapListeners.erase(name);
}

void socket::off_all()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_mapListeners.clear();
}

void socket::emit(const std::string& name, const message::list& args)
{
    std::string packet;
    // Encoded here, on the caller's thread, so the messages are never shared with the network thread.
    if (!EncodeEvent(name, args, packet)) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: emit \"%ls\" dropped: a text is not UTF-8 or the arguments nest too deep",
                                   kavro_utf8::FromUtf8(name).c_str());
        return;
    }
    std::shared_ptr<CClientCore> core = m_wpCore.lock();
    if (!core) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: emit \"%ls\" dropped: the client is gone", kavro_utf8::FromUtf8(name).c_str());
        return;
    }
    core->SendPacket(std::move(packet));
}

void socket::Dispatch(const std::string& name, message::list args)
{
    std::shared_ptr<const event_listener> listener;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto it = m_mapListeners.find(name);
        if (it == m_mapListeners.end())
            return;
        // Held here: the listener may call on/off for its own name.
        listener = it->second;
    }
    // Past the lock's scope, as m_lock is not recursive and a listener calling on or off would
    // lock it twice.
    event ev(m_strNsp, name, std::move(args));
    try {
        (*listener)(ev);
    } catch (...) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: the listener of \"%ls\" threw; ignored", kavro_utf8::FromUtf8(name).c_str());
    }
}

} // namespace sio
