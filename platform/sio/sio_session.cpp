// Engine.IO 3 over a WebSocket (Boost.Beast). In this protocol version the
// client sends the pings: "2" every pingInterval, and a "3" must come back
// within pingTimeout or the connection counts as lost.
#include "private/sio_core.h"
#include "private/sio_packet.h"
#include "private/sio_read_chain.h"
#include "win32/LogSink.h"
#include "win32/Utf8.h"
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <sys/socket.h>
#include <unistd.h>

namespace sio {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using std::chrono::milliseconds;

// Larger text frames close the connection (the client then reconnects).
constexpr size_t MAX_MESSAGE_BYTES = 16 * 1024 * 1024;
// Applied twice: once to the whole run through the resolved addresses, then afresh to the
// WebSocket handshake, so the two together may take up to 20 s. Resolving the name is not covered
// by it.
constexpr int CONNECT_TIMEOUT_MS = 10000;
constexpr int OPEN_TIMEOUT_MS = 10000; // from the WebSocket handshake to the open packet
// How long a close waits for the server's side of the WebSocket close.
constexpr int CLOSE_TIMEOUT_MS = 500;
// A read buffer grown by a big frame is given back once it is this large.
constexpr size_t KEEP_BUFFER_BYTES = 1024 * 1024;

std::wstring Describe(const boost::system::error_code& ec) { return kavro_utf8::FromUtf8(ec.message()); }

// Each step starts the next from its completion handler: resolve, connect, handshake, then a read
// loop beside the write queue and ping timers. The handlers capture shared_from_this(), so the
// session lives as long as an operation is pending. No lock guards the fields, so methods and
// handlers must not run concurrently.
class CWsSession : public CSession, public std::enable_shared_from_this<CWsSession> {
public:
    CWsSession(asio::io_context& io, CClientCore* owner, const stEndpoint& endpoint)
        : m_io(io), m_pOwner(owner), m_endpoint(endpoint), m_resolver(io), m_ws(io),
          m_pReadChain(std::make_shared<CReadChain>(io)), m_timerOpen(io), m_timerPing(io), m_timerPong(io),
          m_timerClose(io)
    {
    }

    void Start() override
    {
        // A bad endpoint is reported through a posted End, so the owner gets OnSessionEnd after
        // Start has returned and not from inside it.
        if (!m_endpoint.strError.empty()) {
            asio::post(m_io, [self = shared_from_this()] { self->End(); });
            return;
        }
        m_resolver.async_resolve(m_endpoint.strHost, m_endpoint.strPort,
                                 [self = shared_from_this()](const boost::system::error_code& ec,
                                                             tcp::resolver::results_type results) {
                                     self->OnResolve(ec, results);
                                 });
    }

    void SendMessage(const std::string& sioPacket) override
    {
        // The '4' marks an Engine.IO message and the packet's own type digit follows it:
        // EncodeEvent's 2["hi",5] goes out as 42["hi",5]. Write drops the frame without a report
        // if the WebSocket is not up or the close has begun.
        std::string frame;
        frame.reserve(sioPacket.size() + 1);
        frame += '4';
        frame += sioPacket;
        Write(std::move(frame));
    }

    void Shutdown() override
    {
        if (m_bEnded || m_bShutdown)
            return;
        // Set before anything else, because OnWrite looks at this flag to send the close once the
        // queue is empty, and the ping timer looks at it to stay quiet.
        m_bShutdown = true;
        StopTimers();
        if (!m_bWsUp)
            return Abort();
        // A server that does not answer the close is cut off.
        m_timerClose.expires_after(milliseconds(CLOSE_TIMEOUT_MS));
        // The limit runs from the Shutdown call, so it covers sending the frames still queued as
        // well as waiting for the server's answer.
        m_timerClose.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !self->m_bEnded)
                self->Abort();
        });
        // With a write in progress the close is left to OnWrite, which sends it after the last
        // queued frame; closing here would cut off the frames still waiting.
        if (!m_bWriting)
            CloseWebSocket();
    }

    void Abort() override
    {
        // Closing the socket makes the pending operations complete with an error. m_bEnded stays
        // false until the posted End runs, so other handlers may still come in between. Calling
        // this twice is harmless, since End acts only once.
        boost::system::error_code ignored;
        m_resolver.cancel();
        beast::get_lowest_layer(m_ws).socket().close(ignored);
        // Ended from a handler of its own, never from inside the caller.
        asio::post(m_io, [self = shared_from_this()] { self->End(); });
    }

private:
    void OnResolve(const boost::system::error_code& ec, const tcp::resolver::results_type& results)
    {
        if (ec)
            return Fail(L"resolving the host", ec);
        // Set once here and not per address, so a host with many dead addresses cannot stretch the
        // attempt.
        beast::get_lowest_layer(m_ws).expires_after(milliseconds(CONNECT_TIMEOUT_MS));
        m_results = results;
        // host_not_found is what gets reported if the list is empty; otherwise each failed address
        // replaces it with its own error.
        ConnectTo(m_results.begin(), asio::error::host_not_found);
    }

    // Each address in turn, as asio's range connect would, but on a socket opened
    // close-on-exec (asio opens its own without): a program started meanwhile (a muxer
    // that libobs starts) would otherwise hold the connection open after we close it.
    void ConnectTo(tcp::resolver::results_type::const_iterator next, boost::system::error_code last)
    {
        if (m_bEnded)
            return;
        if (next == m_results.end())
            return OnConnect(last);
        tcp::socket& socket = beast::get_lowest_layer(m_ws).socket();
        boost::system::error_code error;
        // The socket may still be open from the previous address, and assign refuses a socket that
        // is already open.
        socket.close(error);
        tcp::endpoint to = next->endpoint();
        // The family comes from the endpoint, so IPv4 and IPv6 addresses can be mixed in one list.
        int fd = ::socket(to.protocol().family(), to.protocol().type() | SOCK_CLOEXEC, to.protocol().protocol());
        if (fd < 0)
            return ConnectTo(std::next(next), boost::system::error_code(errno, boost::system::system_category()));
        socket.assign(to.protocol(), fd, error);
        // Until assign succeeds the descriptor belongs to this function and must be closed by
        // hand; afterwards the socket object closes it.
        if (error) {
            ::close(fd);
            return ConnectTo(std::next(next), error);
        }
        beast::get_lowest_layer(m_ws).async_connect(to, [self = shared_from_this(), next](const boost::system::error_code& ec) {
            // The bound or an abort ends the whole attempt; a refusal tries the next address.
            if (!ec || ec == beast::error::timeout || ec == asio::error::operation_aborted)
                return self->OnConnect(ec);
            self->ConnectTo(std::next(next), ec);
        });
    }

    void OnConnect(const boost::system::error_code& ec)
    {
        if (ec)
            return Fail(L"connecting", ec);
        // A successful connect may already have been queued when End ran, and cancelling cannot
        // take it back.
        if (m_bEnded)
            return;
        beast::get_lowest_layer(m_ws).expires_never(); // the WebSocket keeps its own time-outs
        // Pings and events are small frames; without this they could be held back to be merged
        // with later data.
        beast::get_lowest_layer(m_ws).socket().set_option(tcp::no_delay(true));
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = milliseconds(CONNECT_TIMEOUT_MS);
        timeouts.idle_timeout = websocket::stream_base::none(); // Engine.IO pings watch the connection
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        m_ws.read_message_max(MAX_MESSAGE_BYTES);
        m_ws.text(true);
        m_ws.async_handshake(m_endpoint.strHostHeader, m_endpoint.strTarget,
                             [self = shared_from_this()](const boost::system::error_code& ec) { self->OnHandshake(ec); });
    }

    void OnHandshake(const boost::system::error_code& ec)
    {
        if (ec)
            return Fail(L"the WebSocket handshake", ec);
        if (m_bEnded)
            return;
        // From here on Write accepts frames, and Shutdown performs a WebSocket close instead of
        // just dropping the socket.
        m_bWsUp = true;
        m_timerOpen.expires_after(milliseconds(OPEN_TIMEOUT_MS));
        m_timerOpen.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !self->m_bOpen && !self->m_bEnded) {
                LogAt(__FILEW__, __LINE__)(32, L"socket.io: no open packet from the server");
                self->Abort();
            }
        });
        Read();
    }

    void Read()
    {
        // Frames already buffered are handed on without a turn of the io_context.
        auto onRead = [self = shared_from_this()](const boost::system::error_code& ec, size_t) { self->OnRead(ec); };
        // Only one read is outstanding at a time: OnRead calls Read again after it has emptied
        // m_buffer, so the buffer holds a single message.
        m_ws.async_read(m_buffer, asio::bind_executor(m_pReadChain->get_executor(), std::move(onRead)));
    }

    void OnRead(const boost::system::error_code& ec)
    {
        // Every read error ends the session, including the "closed" that follows our own close,
        // which makes this the normal way out after Shutdown.
        if (ec) {
            if (ec == websocket::error::closed)
                LogAt(__FILEW__, __LINE__)(16, L"socket.io: WebSocket closed (code %d)", (int)m_ws.reason().code);
            else if (!m_bEnded)
                LogAt(__FILEW__, __LINE__)(32, L"socket.io: connection lost: %ls", Describe(ec).c_str());
            return End();
        }
        if (m_bEnded)
            return;
        if (!m_ws.got_text()) {
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: binary frame of %zu bytes ignored", m_buffer.size());
        } else {
            // A flat_buffer keeps its bytes in one contiguous block, so a single view covers the
            // whole message.
            auto data = m_buffer.data();
            OnText(std::string_view(static_cast<const char*>(data.data()), data.size()));
        }
        // Only after OnText, whose views point into this buffer. Left unconsumed, the bytes would
        // stand in front of the next message.
        m_buffer.consume(m_buffer.size());
        if (m_buffer.capacity() > KEEP_BUFFER_BYTES)
            m_buffer.shrink_to_fit();
        if (!m_bEnded)
            Read();
    }

    void OnText(std::string_view text)
    {
        if (text.empty()) {
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: empty Engine.IO packet dropped");
            return;
        }
        // The first character is the Engine.IO type and the rest its payload: 42["hi"] gives '4'
        // and 2["hi"], the form DecodeSioPacket reads.
        std::string_view rest = text.substr(1);
        switch (text[0]) {
        case '0':
            return OnOpenPacket(rest);
        case '1':
            LogAt(__FILEW__, __LINE__)(16, L"socket.io: the server closed the session");
            return Abort();
        case '2': // a ping of the server: answer it, though Engine.IO 3 servers do not send them
            // The payload is sent back with the answer, so 2probe is answered by 3probe.
            return Write("3" + std::string(rest));
        case '3':
            return OnPong();
        case '4':
            if (!m_bOpen) {
                LogAt(__FILEW__, __LINE__)(32, L"socket.io: message before the open packet dropped");
                return;
            }
            // The view is valid only during this call, because OnRead empties the buffer
            // afterwards; the owner must copy what it keeps.
            return m_pOwner->OnSessionPacket(this, rest);
        case '5': // upgrade and noop belong to the polling transport
        case '6':
            return;
        default:
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: unknown Engine.IO packet dropped, %zu bytes", text.size());
        }
    }

    void OnOpenPacket(std::string_view json)
    {
        if (m_bOpen) {
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: second open packet ignored");
            return;
        }
        std::string error;
        // DecodeOpenData writes only values from 50 to 3600000 ms, so a pingInterval of 10 leaves
        // the default 25000 in place. A failure is logged, but the session still opens.
        if (!DecodeOpenData(json, m_nPingInterval, m_nPingTimeout, error))
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: %ls; default ping times used", kavro_utf8::FromUtf8(error).c_str());
        // Set before the owner is told, so that messages are let through and End can report that
        // the session had opened.
        m_bOpen = true;
        m_timerOpen.cancel();
        SchedulePing();
        m_pOwner->OnSessionOpen(this);
    }

    void SchedulePing()
    {
        // Armed on opening and again after each pong, so pings never overlap and the interval
        // counts from the last pong. With the defaults a silent connection is given up about 45 s
        // after that pong (25 s + 20 s).
        m_timerPing.expires_after(milliseconds(m_nPingInterval));
        m_timerPing.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !self->m_bEnded && !self->m_bShutdown)
                self->Ping();
        });
    }

    void Ping()
    {
        // Cancelling a timer cannot recall a handler that is already queued. If the handler for
        // ping 7 runs after its pong, m_bAwaitingPong stops it; if ping 8 has gone out meanwhile,
        // the differing number does.
        unsigned sequence = ++m_nPingSequence;
        m_bAwaitingPong = true;
        Write("2");
        m_timerPong.expires_after(milliseconds(m_nPingTimeout));
        m_timerPong.async_wait([self = shared_from_this(), sequence](const boost::system::error_code& ec) {
            if (ec || self->m_bEnded || !self->m_bAwaitingPong || sequence != self->m_nPingSequence)
                return;
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: no pong within %d ms; connection lost", self->m_nPingTimeout);
            self->Abort();
        });
    }

    void OnPong()
    {
        if (!m_bAwaitingPong) {
            LogAt(__FILEW__, __LINE__)(32, L"socket.io: unexpected pong ignored");
            return;
        }
        m_bAwaitingPong = false;
        m_timerPong.cancel();
        if (!m_bShutdown)
            SchedulePing();
    }

    void Write(std::string frame)
    {
        if (m_bEnded || !m_bWsUp || m_bCloseSent)
            return;
        // Beast allows one async_write at a time on a stream, so frames wait here and OnWrite
        // starts the next.
        m_queueWrite.push_back(std::move(frame));
        if (!m_bWriting)
            WriteFront();
    }

    void WriteFront()
    {
        m_bWriting = true;
        // The buffer refers to the string in the queue without copying it, so the front must stay
        // until OnWrite. Adding to the end of a deque leaves existing elements where they are.
        m_ws.async_write(asio::buffer(m_queueWrite.front()),
                         [self = shared_from_this()](const boost::system::error_code& ec, size_t) { self->OnWrite(ec); });
    }

    void OnWrite(const boost::system::error_code& ec)
    {
        m_bWriting = false;
        if (ec) {
            if (!m_bEnded)
                LogAt(__FILEW__, __LINE__)(32, L"socket.io: write failed: %ls", Describe(ec).c_str());
            m_queueWrite.clear();
            return Abort();
        }
        m_queueWrite.pop_front();
        if (m_bEnded)
            return;
        if (!m_queueWrite.empty())
            WriteFront();
        else if (m_bShutdown && !m_bCloseSent)
            CloseWebSocket();
    }

    void CloseWebSocket()
    {
        // Set before the close starts, so that Write lets no frame follow it and OnWrite does not
        // close a second time.
        m_bCloseSent = true;
        // The pending read ends with "closed" once the server answers.
        m_ws.async_close(websocket::close_code::normal, [self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec)
                self->Abort();
        });
    }

    void StopTimers()
    {
        // m_timerClose is left out on purpose: Shutdown calls this and then relies on that timer,
        // so End cancels it separately.
        m_timerOpen.cancel();
        m_timerPing.cancel();
        m_timerPong.cancel();
    }

    void Fail(const wchar_t* what, const boost::system::error_code& ec)
    {
        if (!m_bEnded)
            LogAt(__FILEW__, __LINE__)(16, L"socket.io: %ls failed: %ls", what, Describe(ec).c_str());
        // Called directly rather than posted, since Fail runs only inside completion handlers,
        // whose captured pointer keeps the session alive.
        End();
    }

    void End()
    {
        // Several paths can lead here for one loss, such as a failed read and a posted Abort; this
        // check gives the owner exactly one OnSessionEnd.
        if (m_bEnded)
            return;
        m_bEnded = true;
        StopTimers();
        m_timerClose.cancel();
        boost::system::error_code ignored;
        // Repeated although Abort did the same: a resolve result already queued at that time may
        // have opened a new socket since.
        m_resolver.cancel();
        beast::get_lowest_layer(m_ws).socket().close(ignored);
        m_pOwner->OnSessionEnd(this, m_bOpen);
    }

    asio::io_context& m_io;
    CClientCore* m_pOwner; // outlives every handler: it owns the io_context
    stEndpoint m_endpoint;
    tcp::resolver m_resolver;
    tcp::resolver::results_type m_results;   // the addresses being tried
    websocket::stream<beast::tcp_stream> m_ws;
    beast::flat_buffer m_buffer;
    std::shared_ptr<CReadChain> m_pReadChain;
    asio::steady_timer m_timerOpen, m_timerPing, m_timerPong, m_timerClose;
    // While m_bWriting is set, the front element is the frame being sent.
    std::deque<std::string> m_queueWrite;
    int m_nPingInterval = 25000;
    int m_nPingTimeout = 20000;
    unsigned m_nPingSequence = 0;
    bool m_bAwaitingPong = false;
    bool m_bWsUp = false;     // WebSocket handshake done
    bool m_bOpen = false;     // Engine.IO open packet received
    bool m_bWriting = false;
    bool m_bShutdown = false; // close asked: finish the writes, then close
    bool m_bCloseSent = false;
    bool m_bEnded = false;
};

} // namespace

std::shared_ptr<CSession> CSession::Create(asio::io_context& io, CClientCore* owner, const stEndpoint& endpoint)
{
    // shared_from_this() needs an object owned by a shared_ptr, hence make_shared here and the
    // work left to Start rather than the constructor.
    return std::make_shared<CWsSession>(io, owner, endpoint);
}

} // namespace sio
