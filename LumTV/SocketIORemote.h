// The remote-control connection (remote mode only): a socket.io connection to the
// control service. It shakes hands with the login token, which makes the account
// an official one and a certified host, and reports the push status to the site.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class IMainWndLink;
// The socket.io client stays out of this header: its socket's "emit" must not meet
// Qt's keyword macro of the same name in the files that include the main window.
namespace sio {
class client;
class socket;
class event;
} // namespace sio

class SocketIORemote {
public:
    explicit SocketIORemote(IMainWndLink* mainWnd);
    // Posts WM_REMOTE_CLOSED, removes the listeners and closes synchronously.
    virtual ~SocketIORemote();
    SocketIORemote(const SocketIORemote&) = delete;
    SocketIORemote& operator=(const SocketIORemote&) = delete;

    // Starts connecting (retrying without end) and waits for the first open or
    // fail, at most ConnectWaitMs; returns 0 in every case.
    int Connect(std::string url);

    // Timer 32 of the main window. Timed remote commands are not taken yet (the
    // commands are logged and dropped), so nothing is ever due here.
    void ProcessSchedule() {}

    // One POST to the site's "/app/tvu/pushStatus"; true when the transfer completed.
    // Blocks for the request (bounded by the common HTTP time-outs).
    bool ReportPushStatus(const std::string& token, const std::string& pushAddress, int fps, int bitrate,
                          int droppedFrames, int totalStreamTime, int status);
    // The body of that report.
    static std::string MakePushStatusBody(const std::string& token, const std::string& pushAddress, int fps,
                                          int bitrate, int droppedFrames, int totalStreamTime, int status);

    static const unsigned ConnectWaitMs = 3000;

private:
    // Network thread, each under m_lock.
    void OnOpen();
    void OnFail();
    void Handshake();
    void OnHandshake(sio::event& event);
    void OnCommand(sio::event& event);
    void Signal();

    std::unique_ptr<sio::client> m_pClient;
    std::shared_ptr<sio::socket> m_pSocket;   // under m_lock
    std::mutex m_lock;
    std::condition_variable m_cvSignal;
    bool m_bSignalled = false;                // under m_lock
    bool m_bConnected = false;                // under m_lock
    IMainWndLink* m_pWndMain;
};
