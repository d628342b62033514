/*
 * Runs a socket.io connection on a network thread and offers it through client, whose methods
 * forward to a shared CClientCore. Connect starts the thread when needed and posts BeginConnect;
 * the session then reports back through OnSessionOpen, OnSessionPacket and OnSessionEnd, which
 * drive the listeners, the namespace state and the reconnect timer. Connection state such as
 * m_pSession and m_bJoined is used on that thread, while m_lockState covers starting and stopping
 * it, m_lockSocket the socket and the waiting packets, and m_lockListeners the callbacks. Where
 * two are held together, m_lockState is taken before m_lockSocket.
 */
#include "private/sio_core.h"
#include "private/sio_packet.h"
#include "win32/Kernel.h"
#include "win32/LogSink.h"
#include "win32/Utf8.h"
#include <boost/asio/post.hpp>
#include <algorithm>
#include <cmath>

namespace sio {

namespace {

// A query value as a form encodes it: unreserved bytes stay, a blank becomes "+".
std::string UrlEncode(const std::string& text)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    // The loop variable is unsigned so that a byte from 0x80 up indexes Hex correctly: 0xE9 gives
    // "%E9", where a signed char would shift to a negative index.
    for (unsigned char c : text) {
        if (c == ' ')
            out += '+';
        else if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' || c == '_')
            out += (char)c;
        else
            out += {'%', Hex[c >> 4], Hex[c & 0x0F]};
    }
    return out;
}

// Packets kept for a namespace that is not open yet; beyond this the oldest go,
// so an unreachable server cannot make the queue grow without end.
constexpr size_t MAX_PENDING_PACKETS = 1024;
const std::string DEFAULT_NSP = "/";

// Runs one listener, chosen by its member pointer, on the calling thread.
template <class Listener, class... Args>
void Fire(CClientCore& core, Listener CClientCore::stListeners::*which, const wchar_t* name, Args&&... args)
{
    Listener listener;
    {
        // The listener is copied under the lock and called after it is released, so it may set or
        // clear listeners itself without a deadlock. A listener cleared meanwhile can still finish
        // this call through the copy.
        std::lock_guard<std::mutex> lock(core.m_lockListeners);
        listener = core.m_listeners.*which;
    }
    if (!listener)
        return;
    // An exception must not leave here: it would unwind through io_context::run() and end the
    // network thread.
    try {
        listener(std::forward<Args>(args)...);
    } catch (...) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: the %ls listener threw; ignored", name);
    }
}

std::string LowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

// "host[:port]" or "[v6][:port]" into host and port; false with a reason.
bool ParseAuthority(std::string authority, stEndpoint& ep, std::string& port)
{
    // Anything up to the last "@" is user information and does not belong to the host.
    if (size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    port = "80";
    size_t colon = std::string::npos;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string::npos) {
            ep.strError = "unclosed IPv6 address";
            return false;
        }
        // For "[::1]:8080" close is 4, so the host is "::1" and the colon at 5 leads to port
        // "8080". With nothing after the bracket, colon stays npos and the port stays "80".
        ep.strHost = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] != ':') {
            ep.strError = "bad port";
            return false;
        }
        if (close + 1 < authority.size())
            colon = close + 1;
    } else {
        colon = authority.rfind(':');
        ep.strHost = authority.substr(0, colon);
    }
    if (colon != std::string::npos)
        port = authority.substr(colon + 1);
    // At most five digits are let through, so std::stoi below can neither throw nor overflow. An
    // empty port, as in "host:", counts as bad.
    bool digits = !port.empty() && port.size() <= 5 &&
                  std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ep.strHost.empty() || !digits || std::stoi(port) < 1 || std::stoi(port) > 65535) {
        ep.strError = ep.strHost.empty() ? "no host" : "bad port";
        return false;
    }
    return true;
}

} // namespace

stEndpoint ParseServerUrl(const std::string& url, const std::map<std::string, std::string>& query)
{
    stEndpoint ep;
    // Raw spaces and control characters would split the request line or the Host header.
    if (std::any_of(url.begin(), url.end(), [](char c) { return (unsigned char)c <= ' ' || c == 0x7F; })) {
        ep.strError = "space or control character in the address";
        return ep;
    }
    std::string rest = url;
    if (size_t schemeEnd = rest.find("://"); schemeEnd != std::string::npos) {
        std::string scheme = LowerAscii(rest.substr(0, schemeEnd));
        if (scheme != "http" && scheme != "ws") {
            ep.strError = scheme == "https" || scheme == "wss" ? "TLS is not supported" : "unknown scheme " + scheme;
            return ep;
        }
        rest = rest.substr(schemeEnd + 3);
    }
    // The fragment goes first, so that neither the authority nor the query below can contain it.
    rest = rest.substr(0, rest.find('#'));
    std::string port;
    if (!ParseAuthority(rest.substr(0, rest.find_first_of("/?")), ep, port))
        return ep;
    ep.strPort = port;
    bool v6 = ep.strHost.find(':') != std::string::npos;
    // An IPv6 host lost its brackets in parsing and needs them back here, or its colons would run
    // into the port's.
    ep.strHostHeader = (v6 ? "[" + ep.strHost + "]" : ep.strHost) + ":" + port;
    // The URL's path names a namespace in socket.io; only the default one is offered.
    ep.strTarget = "/socket.io/?EIO=3&transport=websocket";
    if (size_t q = rest.find('?'); q != std::string::npos && q + 1 < rest.size())
        ep.strTarget += "&" + rest.substr(q + 1);
    for (const auto& [key, value] : query)
        ep.strTarget += "&" + UrlEncode(key) + "=" + UrlEncode(value);
    return ep;
}

CClientCore::CClientCore() = default;

CClientCore::~CClientCore()
{
    // The last owner can be the network thread itself (a client destroyed by one
    // of its listeners): it cannot join itself.
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

// Starts the network thread unless one is already running, then hands the endpoint to it. After
// the last attempt failed the thread still runs, so a new connect needs no restart.
void CClientCore::Connect(const stEndpoint& endpoint)
{
    std::unique_lock<std::mutex> lock(m_lockState);
    if (IsNetworkThread()) {
        if (m_bStopping) {
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: connect while closing ignored");
            return;
        }
    } else if (m_thread.joinable() && m_bStopping) {
        // The thread of an earlier close() is ending (bounded by the close deadline).
        lock.unlock();
        // The join happens without m_lockState, because FinishClose takes that lock on the thread
        // being waited for.
        m_thread.join();
        lock.lock();
    }
    if (!m_thread.joinable()) {
        // An io_context whose run() has returned stays stopped until restart(). The work guard
        // then keeps run() from returning while no operation is pending; FinishClose releases it.
        m_io.restart();
        m_work.emplace(m_io.get_executor());
        m_bStopping = false;
        // The thread owns a reference to the core, so the handlers posted with a bare this stay
        // valid while the loop runs.
        std::shared_ptr<CClientCore> self = shared_from_this();
        m_thread = CThread([self] {
            self->m_threadId = std::this_thread::get_id();
            self->m_io.run();
            self->m_bOpened = false;
            self->m_threadId = std::thread::id();
        });
    }
    boost::asio::post(m_io, [this, endpoint] { BeginConnect(endpoint); });
}

// Asks the network thread to close and, if wait is set, joins it. m_bStopping stays set until the
// next Connect, so a repeated call posts no second DoClose but can still wait.
void CClientCore::Close(bool wait)
{
    std::unique_lock<std::mutex> lock(m_lockState);
    if (!m_thread.joinable()) {
        std::lock_guard<std::mutex> lockSocket(m_lockSocket);
        m_queuePending.clear();
        return;
    }
    if (!m_bStopping) {
        m_bStopping = true;
        boost::asio::post(m_io, [this] { DoClose(); });
    }
    if (!wait)
        return;
    if (IsNetworkThread()) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: sync_close called from the network thread: closing without waiting");
        return;
    }
    // FinishClose needs m_lockState to release the work guard, so joining with it held would never
    // end.
    lock.unlock();
    m_thread.join();
}

std::shared_ptr<socket> CClientCore::GetSocket(const std::string& nsp)
{
    if (!nsp.empty() && nsp != DEFAULT_NSP) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: namespace \"%ls\" is not supported", kavro_utf8::FromUtf8(nsp).c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_lockSocket);
    // The core keeps the socket and returns the same one on each call. The socket is handed a weak
    // reference, as a shared one would let the two keep each other alive.
    if (!m_pSocket)
        m_pSocket = std::make_shared<socket>(weak_from_this(), DEFAULT_NSP);
    return m_pSocket;
}

void CClientCore::SendPacket(std::string packet)
{
    if (IsNetworkThread()) {
        DoSend(std::move(packet));
        return;
    }
    // Holding the lock across the check and the post puts the packet ahead of the DoClose that
    // Close posts under the same lock.
    std::lock_guard<std::mutex> lock(m_lockState);
    if (m_bStopping)
        return; // closed: nothing goes out until the next connect
    if (m_thread.joinable())
        boost::asio::post(m_io, [this, packet = std::move(packet)]() mutable { DoSend(std::move(packet)); });
    else
        QueuePending(std::move(packet)); // not connected yet: goes out once the namespace opens
}

void CClientCore::DoSend(std::string packet)
{
    if (m_bClosing)
        return;
    // An open connection is not enough: until the namespace is joined, packets wait and
    // NamespaceJoined sends them. An emit from the open listener takes this way.
    if (m_pSession && m_bJoined)
        m_pSession->SendMessage(packet);
    else
        QueuePending(std::move(packet));
}

void CClientCore::QueuePending(std::string packet)
{
    std::lock_guard<std::mutex> lock(m_lockSocket);
    // With 1024 packets waiting, the next one pushes out the first, so the queue never grows past
    // the limit.
    if (m_queuePending.size() >= MAX_PENDING_PACKETS) {
        m_queuePending.pop_front();
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: too many emits wait for the connection; the oldest was dropped");
    }
    m_queuePending.push_back(std::move(packet));
}

void CClientCore::BeginConnect(const stEndpoint& endpoint)
{
    if (m_bClosing)
        return;
    // A running reconnect timer counts as connecting, so the new endpoint is ignored then too.
    if (m_pSession || m_bReconnectPending) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: connect while already connecting ignored");
        return;
    }
    m_endpoint = endpoint;
    m_nAttempts = 0;
    StartAttempt();
}

void CClientCore::StartAttempt()
{
    LogAt(__FILEW__, __LINE__)(16, L"socket.io: connecting to %ls", kavro_utf8::FromUtf8(m_endpoint.strHostHeader).c_str());
    m_pSession = CSession::Create(m_io, this, m_endpoint);
    m_pSession->Start();
}

void CClientCore::OnSessionOpen(CSession* session)
{
    // A session that has been replaced or has ended may still report; its calls must not touch the
    // current state.
    if (session != m_pSession.get())
        return;
    m_bOpened = true;
    // Attempts count from the last successful open, so the next loss starts again at the shortest
    // delay.
    m_nAttempts = 0;
    LogAt(__FILEW__, __LINE__)(16, L"socket.io: connection open");
    Fire(*this, &stListeners::open, L"open");
}

void CClientCore::OnSessionPacket(CSession* session, std::string_view text)
{
    if (session != m_pSession.get() || m_bClosing)
        return;
    // packet.data points into text, so it is used up before this method returns.
    stSioPacket packet;
    std::string error;
    if (!DecodeSioPacket(text, packet, error)) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: bad packet dropped (%ls), %zu bytes",
                                   kavro_utf8::FromUtf8(error).c_str(), text.size());
        return;
    }
    if (packet.strNsp != DEFAULT_NSP) {
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: packet for namespace \"%ls\" dropped", kavro_utf8::FromUtf8(packet.strNsp).c_str());
        return;
    }
    switch (packet.nType) {
    case SIO_CONNECT:
        NamespaceJoined();
        break;
    case SIO_DISCONNECT:
        // The server left us without a namespace; a new connection joins it again.
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: the server closed the namespace; reconnecting");
        // A close() called by the socket close listener is posted, not run here, so m_pSession is
        // still set on the next line.
        NamespaceLeft();
        m_pSession->Shutdown();
        break;
    case SIO_EVENT: {
        std::string name;
        message::list args;
        if (!DecodeEventData(packet.data, name, args, error)) {
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: bad event dropped (%ls), %zu bytes",
                                       kavro_utf8::FromUtf8(error).c_str(), text.size());
            return;
        }
        std::shared_ptr<socket> target;
        {
            std::lock_guard<std::mutex> lock(m_lockSocket);
            // The pointer is copied so that Dispatch runs without the lock, which client::socket()
            // also takes. Without a socket the event is dropped.
            target = m_pSocket;
        }
        if (target)
            target->Dispatch(name, std::move(args));
        break;
    }
    case SIO_ERROR:
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: the server reported an error: %ls",
                                   kavro_utf8::FromUtf8(std::string(packet.data.substr(0, 200))).c_str());
        break;
    default:
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: packet of type %d dropped (no acknowledgements or binary data here)",
                                   packet.nType);
        break;
    }
}

void CClientCore::NamespaceJoined()
{
    // A repeated connect packet must not fire the listener again.
    if (m_bJoined)
        return;
    m_bJoined = true;
    // m_bJoined is already set, so what the listener sends goes straight to the session, ahead of
    // the packets that were waiting.
    Fire(*this, &stListeners::socketOpen, L"socket open", DEFAULT_NSP);
    std::deque<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(m_lockSocket);
        // The swap keeps the lock short: other threads can queue while the packets are being sent.
        pending.swap(m_queuePending);
    }
    for (std::string& packet : pending)
        if (m_pSession && m_bJoined)
            m_pSession->SendMessage(packet);
}

void CClientCore::NamespaceLeft()
{
    // Several paths end here (server disconnect, session end, final close); the flag makes the
    // listener fire once per join.
    if (!m_bJoined)
        return;
    m_bJoined = false;
    Fire(*this, &stListeners::socketClose, L"socket close", DEFAULT_NSP);
}

void CClientCore::OnSessionEnd(CSession* session, bool wasOpen)
{
    if (session != m_pSession.get())
        return;
    // Moving the session out keeps it alive until this method returns, while m_pSession is already
    // null for the code below.
    std::shared_ptr<CSession> ended = std::move(m_pSession);
    m_bOpened = false;
    NamespaceLeft();
    if (m_bClosing)
        FinishClose();
    else
        ScheduleReconnect(wasOpen);
}

// With 5000 ms and a maximum of 25000 ms, attempts 0 to 4 wait 5000, 7500, 11250, 16875 and 25000
// ms (25312 before the cap).
unsigned CClientCore::NextDelay(unsigned attempt) const
{
    // The exponent is limited to keep the power finite, and the cap is applied before the cast,
    // since converting a double too large for unsigned is undefined.
    double delay = m_nReconnectDelay * std::pow(1.5, (double)std::min(attempt, 200u));
    return (unsigned)std::min(delay, (double)std::max(m_nReconnectDelayMax.load(), 1u));
}

void CClientCore::ScheduleReconnect(bool wasOpen)
{
    // With a limit of 2, a first connect that fails is followed by two more before the fail
    // listener runs. wasOpen describes the session that just ended, so a lost connection whose
    // retries all fail ends in fail, not close.
    if (m_nAttempts >= m_nReconnectAttempts) {
        LogAt(__FILEW__, __LINE__)(16, L"socket.io: %ls; no attempt left", wasOpen ? L"connection lost" : L"connecting failed");
        if (wasOpen)
            Fire(*this, &stListeners::close, L"close", client::close_reason_drop);
        else
            Fire(*this, &stListeners::fail, L"fail");
        return;
    }
    unsigned delay = NextDelay(m_nAttempts);
    ++m_nAttempts;
    LogAt(__FILEW__, __LINE__)(16, L"socket.io: %ls; attempt %u in %u ms", wasOpen ? L"connection lost" : L"connecting failed",
                               m_nAttempts, delay);
    Fire(*this, &stListeners::reconnect, L"reconnect", m_nAttempts, delay);
    m_bReconnectPending = true;
    m_timerReconnect.expires_after(std::chrono::milliseconds(delay));
    m_timerReconnect.async_wait([this](const boost::system::error_code& ec) {
        // Cancelling cannot recall a handler whose timer has already expired, so DoClose also
        // clears this flag to stop it.
        if (!m_bReconnectPending)
            return;
        m_bReconnectPending = false;
        if (ec || m_bClosing)
            return;
        Fire(*this, &stListeners::reconnecting, L"reconnecting");
        if (!m_bClosing && !m_pSession)
            StartAttempt();
    });
}

void CClientCore::DoClose()
{
    // Set before the session shuts down, so that OnSessionEnd goes to FinishClose instead of a
    // reconnect.
    m_bClosing = true;
    m_bReconnectPending = false;
    m_timerReconnect.cancel();
    if (!m_pSession) {
        FinishClose();
        return;
    }
    // Leave the namespace politely, then close the WebSocket (bounded by the session).
    if (m_bJoined)
        m_pSession->SendMessage("1");
    // FinishClose follows from OnSessionEnd, once the session has ended.
    m_pSession->Shutdown();
}

void CClientCore::FinishClose()
{
    NamespaceLeft();
    {
        std::lock_guard<std::mutex> lock(m_lockSocket);
        // Packets left over must not go out on a later connection.
        m_queuePending.clear();
    }
    LogAt(__FILEW__, __LINE__)(16, L"socket.io: closed");
    // Runs before m_lockState is taken, because a listener that calls connect() or close() takes
    // it too. m_bClosing is still set, so DoSend drops what the listener sends.
    Fire(*this, &stListeners::close, L"close", client::close_reason_normal);
    m_bClosing = false;
    m_nAttempts = 0;
    // Without work the loop ends once the last handlers have run.
    std::lock_guard<std::mutex> lock(m_lockState);
    m_work.reset();
}

// ---- client ----

client::client() : m_pCore(std::make_shared<CClientCore>()) {}

// On the network thread, as when a listener destroys its client, waiting would mean joining
// itself; the thread's own reference then keeps the core until the loop ends.
client::~client()
{
    m_pCore->Close(!m_pCore->IsNetworkThread());
}

// Listeners are replaced under the lock that Fire copies them under, so a change from another
// thread takes effect with the next event.
#define SIO_SET_LISTENER(method, member, type)                      \
    void client::method(const type& listener)                       \
    {                                                               \
        std::lock_guard<std::mutex> lock(m_pCore->m_lockListeners); \
        m_pCore->m_listeners.member = listener;                     \
    }
SIO_SET_LISTENER(set_open_listener, open, con_listener)
SIO_SET_LISTENER(set_fail_listener, fail, con_listener)
SIO_SET_LISTENER(set_reconnecting_listener, reconnecting, con_listener)
SIO_SET_LISTENER(set_reconnect_listener, reconnect, reconnect_listener)
SIO_SET_LISTENER(set_close_listener, close, close_listener)
SIO_SET_LISTENER(set_socket_open_listener, socketOpen, socket_listener)
SIO_SET_LISTENER(set_socket_close_listener, socketClose, socket_listener)
#undef SIO_SET_LISTENER

void client::clear_con_listeners()
{
    // Fire skips an empty listener, but one it copied just before can still run after this
    // returns.
    std::lock_guard<std::mutex> lock(m_pCore->m_lockListeners);
    auto& l = m_pCore->m_listeners;
    l.open = nullptr;
    l.fail = nullptr;
    l.reconnecting = nullptr;
    l.reconnect = nullptr;
    l.close = nullptr;
}

void client::clear_socket_listeners()
{
    std::lock_guard<std::mutex> lock(m_pCore->m_lockListeners);
    m_pCore->m_listeners.socketOpen = nullptr;
    m_pCore->m_listeners.socketClose = nullptr;
}

// These three values are read when the next reconnect is scheduled; a timer already running keeps
// its delay.
void client::set_reconnect_attempts(unsigned attempts) { m_pCore->m_nReconnectAttempts = attempts; }
void client::set_reconnect_delay(unsigned ms) { m_pCore->m_nReconnectDelay = ms; }
void client::set_reconnect_delay_max(unsigned ms) { m_pCore->m_nReconnectDelayMax = ms; }

void client::connect(const std::string& url) { connect(url, {}); }

void client::connect(const std::string& url, const std::map<std::string, std::string>& query)
{
    // A bad address is only logged here; the endpoint goes on to Connect with strError set, like
    // any other.
    stEndpoint endpoint = ParseServerUrl(url, query);
    if (!endpoint.strError.empty())
        LogAt(__FILEW__, __LINE__)(32, L"socket.io: cannot use the address %ls: %ls", kavro_utf8::FromUtf8(url).c_str(),
                                   kavro_utf8::FromUtf8(endpoint.strError).c_str());
    m_pCore->Connect(endpoint);
}

std::shared_ptr<sio::socket> client::socket(const std::string& nsp) { return m_pCore->GetSocket(nsp); }

void client::close() { m_pCore->Close(false); }
void client::sync_close() { m_pCore->Close(true); }
bool client::opened() const { return m_pCore->IsOpened(); }

} // namespace sio
