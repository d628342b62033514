// The remote-control connection (remote mode only): a socket.io connection to the
// control service. It shakes hands with the login token, which makes the account
// an official one and a certified host, and obeys the service's commands: streams
// to show, timed lens switches and score changes, overlays, the push address, and
// the start and end of the broadcast. Whatever touches the main window or the
// engine reaches the UI thread as a posted message, in the order the commands came.
// It also reports the push status to the site, from a worker of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IMainWndLink;
// The socket.io client stays out of this header: its socket's "emit" must not meet
// Qt's keyword macro of the same name in the files that include the main window.
namespace sio {
class client;
class socket;
class event;
class message;
} // namespace sio

// A command timed to a stream's clock.
struct stRemoteCommand {
    std::string strCommand;                 // "switch the lens" or "set score"
    std::wstring strLiveUrl;                // the stream whose clock decides
    int nTime = 0;                          // stream time in ms at which it falls due
    std::shared_ptr<sio::message> pData;    // "set score": the whole command
};

// The payload of WM_REMOTE_NEW_CONNECT (freed by the main window).
struct stRemoteConnect {
    std::string strToken, strStreamUrl, strStreamName, strRoomId, strUserName;
};

class SocketIORemote {
public:
    explicit SocketIORemote(IMainWndLink* mainWnd);
    // Posts WM_REMOTE_CLOSED, removes the listeners and closes synchronously; the
    // queued push-status reports are sent within StopWaitMs, then what is left is
    // aborted.
    virtual ~SocketIORemote();
    SocketIORemote(const SocketIORemote&) = delete;
    SocketIORemote& operator=(const SocketIORemote&) = delete;

    // Starts connecting (retrying without end) and waits for the first open or
    // fail, at most ConnectWaitMs; returns 0 in every case.
    int Connect(std::string url);

    // Timer 32 of the main window (UI thread): runs the timed commands that fell due.
    void ProcessSchedule();
    void ApplyScore(const stRemoteCommand& command);

    // Queues one push-status report for the worker, which sends the reports one by
    // one in this order; false only when the connection is going.
    bool ReportPushStatus(const std::string& token, const std::string& pushAddress, int fps, int bitrate,
                          int droppedFrames, int totalStreamTime, int status);
    // The body of that report and its synchronous send (the worker's step).
    static std::string MakePushStatusBody(const std::string& token, const std::string& pushAddress, int fps,
                                          int bitrate, int droppedFrames, int totalStreamTime, int status);
    static bool SendPushStatus(const std::string& body, const std::atomic<bool>* abort);

    // The main window's answer to WM_REMOTE_START_STREAM (UI thread), with the
    // start's number the message carries: an answer is about that start only. A
    // stream it shows counts toward MaxStreams, and one past them ends the stream
    // started longest ago other than the first (the one the broadcast falls back
    // to), as a stop command would. A stream it could not show leaves the registry
    // with its timed commands, without a message, so that it never ends one that
    // plays. Every stream the registry lists is shown or still to be answered: what
    // it forgets (a stop, a cut-off) is ended by a WM_REMOTE_STOP_STREAM, or by the
    // new room's empty scene.
    void StreamShown(const std::wstring& url, unsigned long long start);
    void ForgetStream(const std::wstring& url, unsigned long long start);

    // The registry's streams in position order, and the schedule (tests, logs).
    std::vector<std::wstring> GetStreams();
    std::vector<stRemoteCommand> GetSchedule();

    // The listener of every command (network thread; the fuzz target feeds it too).
    void OnCommand(sio::event& event);

    static const unsigned ConnectWaitMs = 3000;
    static const unsigned StopWaitMs = 500;
    // Timed commands that may wait at once; a new one past it pushes out the oldest.
    static const size_t MaxWaitingCommands = 64;
    // Streams shown at once, each a player decoding its stream.
    static const size_t MaxStreams = 4;

private:
    struct stPushQueue;
    struct stStream {
        std::wstring url;
        unsigned long long started = 0;   // the start's number: order of the starts, which switches do not change
        bool shown = false;               // the main window shows it
    };

    // Network thread, each under m_lock.
    void OnOpen();
    void OnFail();
    void Handshake();
    void OnHandshake(sio::event& event);
    void Signal();

    // The commands (network thread, under m_lock).
    void StartStream(const std::wstring& url);
    void StopStream(const std::wstring& url);
    void DropScheduled(const std::wstring& url);
    void Schedule(const stRemoteCommand& command);
    void NewConnect(const std::shared_ptr<sio::message>& data);
    void CutOff();
    void ShowOrHide(const std::string& flag, unsigned showMessage, unsigned hideMessage, void* payload,
                    const wchar_t* showLog, const wchar_t* hideLog);
    // Plain values only: heap payloads go with PostPayload, freed when the window is gone.
    void Post(unsigned message, void* wParam = nullptr, void* lParam = nullptr);

    // The schedule's steps (UI thread, under m_lock).
    bool RunCommand(const stRemoteCommand& command, std::map<int, stStream>::iterator entry);
    std::map<int, stStream>::iterator FindStart(const std::wstring& url, unsigned long long start);
    void MoveToFront(std::map<int, stStream>::iterator entry);

    std::unique_ptr<sio::client> m_pClient;
    std::shared_ptr<sio::socket> m_pSocket;   // under m_lock
    std::mutex m_lock;
    std::condition_variable m_cvSignal;
    bool m_bSignalled = false;                // under m_lock
    bool m_bConnected = false;                // under m_lock
    IMainWndLink* m_pWndMain;
    std::vector<stRemoteCommand> m_vecSchedule;     // under m_lock
    // The one list of remote streams: the main window shows what this registry
    // starts and ends, and keeps no order or bound of its own.
    std::map<int, stStream> m_mapStreams;           // under m_lock
    unsigned long long m_nStarts = 0;               // under m_lock
    std::shared_ptr<stPushQueue> m_pPushQueue;
};
