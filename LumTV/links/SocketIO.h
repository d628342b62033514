// The room-event connection: one socket.io connection to the room's event service.
// It logs in as client type 3 with the login token and the room number, and hands
// each room event to its owner window as a record.
//
//   CSocketIO link(window);
//   link.SetLoginInfo("login", token + "->" + room);
//   link.Connect("http://host:8082");   // returns once open or failed, at most ConnectWaitMs
//   ...
//   link.Close();                       // UI thread; no record arrives after it
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CWndBarrInfo;
// The socket.io client stays out of this header: its socket's "emit" must not meet
// Qt's keyword macro of the same name in the files that include the window.
namespace sio {
class client;
class socket;
class event;
class message;
} // namespace sio

// One room event: its name and up to five texts taken from its object argument.
struct stBarrageEvent {
    std::string strName;
    std::string strValue1;
    std::string strValue2;
    std::string strValue3;
    std::string strValue4;
    std::string strValue5;
};

class CSocketIO {
public:
    explicit CSocketIO(CWndBarrInfo* owner);
    ~CSocketIO();
    CSocketIO(const CSocketIO&) = delete;
    CSocketIO& operator=(const CSocketIO&) = delete;

    void SetLoginInfo(std::string event, std::string info);
    // Starts connecting (retrying without end) and waits for the first open or
    // fail, at most ConnectWaitMs; returns 0 in every case.
    int Connect(std::string url);
    // Asks the service for the broadcast's remaining play time; nothing before the
    // first open.
    void GetPlayTime();
    // Removes every listener and closes synchronously. UI thread only.
    void Close();

    // A key's value as text: integer as decimal, string unchanged, anything else
    // (absent, null, floating point, boolean, array, object) empty.
    static std::string GetMapString(const std::shared_ptr<sio::message>& object, const std::string& key);
    static bool IsRoomEvent(const std::string& name);
    // The record of a room event, or false for a name that is no room event.
    static bool MakeEvent(const std::string& name, const std::shared_ptr<sio::message>& object, stBarrageEvent& record);

    static const unsigned ConnectWaitMs = 3000;

private:
    // Network thread, each under m_lock.
    void OnConnected();
    void OnFail();
    void OnLoginReply(bool accepted);
    void OnRoomEvent(sio::event& event);
    void Signal();
    std::shared_ptr<sio::socket> CurrentSocket();

    std::unique_ptr<sio::client> m_pHandler;
    std::shared_ptr<sio::socket> m_pSocket;      // network thread (under m_lock)
    std::mutex m_lock;
    std::condition_variable m_cvSignal;
    bool m_bSignalled = false;                   // under m_lock: open, fail or a login reply came
    bool m_bConnected = false;                   // under m_lock
    CWndBarrInfo* m_pOwner;
    std::string m_strLoginEvent;                 // set before Connect, then read-only
    std::string m_strLoginInfo;
};
