/*
 * The socket.io client's callbacks drive the connection from its network thread, while Connect and
 * the destructor are called from outside it. Connect sets the listeners and waits briefly; an open
 * sends the handshake, and an accepted reply posts a message to the main window and starts
 * listening for commands. The flags and the current socket are shared between the threads under
 * m_lock. The push status report stands apart: it is a plain HTTP request and needs no open
 * connection.
 */
#include "SocketIORemote.h"
#include "sio/sio_client.h"
#include "ByteBuffer.h"
#include "Log.h"
#include "MainWndLink.h"
#include "MainWndMessages.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "win32/Window.h"

#include <chrono>

namespace {

// The control service's commands. They are heard once the handshake is accepted,
// and for now only logged.
const char* const kRemoteCommands[] = {
    "start one live stream", "stop one live stream", "switch the lens", "new connect", "cut off",
    "show lefttop logo", "show righttop logo", "set score", "set leftbottom logo", "set rightbottom logo",
    "set subtitle", "start broadcast", "stop broadcast",
};

} // namespace

const unsigned SocketIORemote::ConnectWaitMs;

SocketIORemote::SocketIORemote(IMainWndLink* mainWnd) : m_pClient(std::make_unique<sio::client>()), m_pWndMain(mainWnd) {}

SocketIORemote::~SocketIORemote()
{
    ::PostMessageW(m_pWndMain->GetHWND(), WM_REMOTE_CLOSED, 0, 0);
    // The listeners capture this object, so they are removed before the close, which could
    // otherwise call into it while it is being destroyed. The main window is used here too and
    // must outlive this object.
    std::shared_ptr<sio::socket> socket = m_pClient->socket();
    if (socket)
        socket->off_all();
    m_pClient->clear_con_listeners();
    m_pClient->clear_socket_listeners();
    m_pClient->sync_close();
}

int SocketIORemote::Connect(std::string url)
{
    // The listeners are set before connecting because the first event may arrive at once on the
    // network thread.
    m_pClient->set_open_listener([this] { OnOpen(); });
    m_pClient->set_close_listener([](sio::client::close_reason) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIO Closed\n");
    });
    m_pClient->set_fail_listener([this] { OnFail(); });
    m_pClient->set_reconnect_listener([](unsigned, unsigned) {});
    m_pClient->set_socket_open_listener([](const std::string&) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIORemote Socket Open\r\n");
    });
    m_pClient->set_socket_close_listener([](const std::string&) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIORemote Socket Close\r\n");
    });
    m_pClient->set_reconnect_attempts(0xEFFFFFFF);
    m_pClient->connect(url);
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIO Connect %ls\n", Utf8ToWide(url).c_str());

    // The client keeps retrying in the background: the UI thread waits only a little.
    std::unique_lock<std::mutex> lock(m_lock);
    // The wait releases m_lock, which lets OnOpen or OnFail take it. The predicate keeps a
    // spurious wake-up from ending the wait, and an event that came before the lock was taken has
    // already set the flag, so nothing is missed. With no event the call goes on after 3000 ms.
    if (!m_bConnected)
        m_cvSignal.wait_for(lock, std::chrono::milliseconds(ConnectWaitMs), [this] { return m_bSignalled; });
    return 0;
}

// The caller holds m_lock, so a waiting Connect resumes only after that callback has finished its
// work and let go of the lock.
void SocketIORemote::Signal()
{
    m_bSignalled = true;
    m_cvSignal.notify_all();
}

void SocketIORemote::OnOpen()
{
    // The mutex is not recursive: Signal and Handshake run with it held and must not lock it
    // again.
    std::lock_guard<std::mutex> lock(m_lock);
    Signal();
    m_bConnected = true;
    Handshake();
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIO Connect OK\n");
}

// Every open (reconnects included) shakes hands again with the current token.
void SocketIORemote::Handshake()
{
    m_pSocket = m_pClient->socket();
    // The reply handler is in place before the message goes out, so a quick answer finds it.
    m_pSocket->on("handshake", [this](sio::event& event) { OnHandshake(event); });
    auto message = sio::object_message::create();
    // Connect may be blocking the UI thread at this moment, so the calls into the main window made
    // here must not wait for that thread.
    message->get_map()["username"] = sio::string_message::create(m_pWndMain->GetCurrentToken());
    m_pSocket->emit("handshake", sio::message::list(message));
    // Both flags are set on sending, without waiting for the reply.
    m_pWndMain->SetIsHoster(true);
    m_pWndMain->SetOfficialAccount(true);
}

void SocketIORemote::OnHandshake(sio::event& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const sio::message::ptr& reply = event.get_message();
    std::string ret;
    if (reply && reply->get_flag() == sio::message::flag_object) {
        // Only an object with a text member "ret" counts: {"ret":"success"} is accepted, while a
        // number under "ret" or a bare string leaves ret empty and neither branch below runs.
        auto found = reply->get_map().find("ret");
        if (found != reply->get_map().end() && found->second && found->second->get_flag() == sio::message::flag_string)
            ret = found->second->get_string();
    }
    if (ret == "success") {
        ::PostMessageW(m_pWndMain->GetHWND(), WM_REMOTE_LOGIN_OK, 0, 0);
        // OnFail may have dropped the socket since the handshake was sent.
        if (m_pSocket) {
            for (const char* command : kRemoteCommands)
                m_pSocket->on(command, [this](sio::event& e) { OnCommand(e); });
        }
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIO Login Success\r");
    } else if (ret == "failed") {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"SocketIO Login Failed\r");
    }
}

void SocketIORemote::OnCommand(sio::event& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIORemote command not handled yet: %ls",
                               Utf8ToWide(event.get_name()).c_str());
}

void SocketIORemote::OnFail()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A failure wakes Connect as an open does, so an unreachable service need not cost the whole
    // wait. The dropped socket is fetched again by the Handshake of the next open.
    Signal();
    if (m_pSocket) {
        m_pSocket->off_all();
        m_pSocket.reset();
    }
    m_bConnected = false;
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"SocketIORemote 断开\r\n");
}

// The token and the push address come from outside and may hold "&" or "=", so
// they are percent-encoded; the numbers go as decimal text.
std::string SocketIORemote::MakePushStatusBody(const std::string& token, const std::string& pushAddress, int fps,
                                               int bitrate, int droppedFrames, int totalStreamTime, int status)
{
    // The token "a&b" becomes "token=a%26b"; unencoded, its "&" would start a new field.
    return "token=" + UrlEncode(token) + "&pushaddr=" + UrlEncode(pushAddress) + "&fps=" + std::to_string(fps) +
           "&bitrate=" + std::to_string(bitrate) + "&dropframe=" + std::to_string(droppedFrames) +
           "&totalstreamtime=" + std::to_string(totalStreamTime) + "&status=" + std::to_string(status);
}

bool SocketIORemote::ReportPushStatus(const std::string& token, const std::string& pushAddress, int fps,
                                      int bitrate, int droppedFrames, int totalStreamTime, int status)
{
    // The reply is received but not looked at; the result speaks of the transfer alone.
    CByteBuffer reply;
    return CThirdCommon::HttpRequest(MakeSiteUrl("/app/tvu/pushStatus"),
                                     MakePushStatusBody(token, pushAddress, fps, bitrate, droppedFrames,
                                                        totalStreamTime, status),
                                     &reply, false);
}
