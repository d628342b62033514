/*
 * Keeps a socket.io connection to the event service and turns its room events into records for the
 * owner window. Connect installs the listeners and waits briefly; on the network thread an open
 * sends the login, and an accepted login subscribes to the room events. Each event is then
 * converted by MakeEvent and pushed to the owner. The socket and the two state flags are shared
 * between the threads under m_lock. SetLoginInfo must come before Connect, because the open
 * listener reads what it stored.
 */
#include "SocketIO.h"
#include "sio/sio_client.h"
#include "Log.h"
#include "TextHelpers.h"
#include "WndBarrInfo.h"

#include <chrono>

// The window's headers bring Qt, whose "emit" keyword macro would eat the
// socket's emit.
#undef emit

namespace {

// How each room event fills its record: the keys of its object argument, in the
// order of the record's texts. A key list of several names is joined by "--".
struct stEventKeys {
    const char* name;
    std::vector<std::vector<const char*>> values;
    bool decodeLast = false;   // the last value is a URL-encoded user text
};

// Built once at first use and shared: OnLoginReply subscribes to each entry and MakeEvent fills
// records from the same table, so both follow when an entry is added here.
const std::vector<stEventKeys>& RoomEvents()
{
    static const std::vector<stEventKeys> events = {
        {"stop", {{"auto"}, {"type"}}},
        {"playtime", {{"playtime"}, {"remaintime"}}},
        {"play subtitle", {{"msg"}}, true},
        {"stop subtitle", {}},
        {"play subtitle_effect", {{"id", "px", "py", "decorationId"}, {"speed", "interval", "duration", "times"}, {"msg"}},
         true},
        {"stop subtitle_effect", {{"id"}}},
        {"alert message", {{"msg"}}},
        {"user room logo update", {}},
        {"room info update", {{"visitor_count"}, {"attention_count"}}},
    };
    return events;
}

} // namespace

const unsigned CSocketIO::ConnectWaitMs;

CSocketIO::CSocketIO(CWndBarrInfo* owner) : m_pHandler(std::make_unique<sio::client>()), m_pOwner(owner) {}

CSocketIO::~CSocketIO()
{
    // The client is destroyed here in the body: m_pHandler is the first member declared, so it
    // would otherwise go last, after m_lock and the strings its listeners use.
    if (m_pHandler) {
        LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CSocketIO Delete m_pHandler\r\n");
        m_pHandler.reset();
    }
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CSocketIO Release\r\n");
}

void CSocketIO::SetLoginInfo(std::string event, std::string info)
{
    m_strLoginEvent = std::move(event);
    m_strLoginInfo = std::move(info);
}

int CSocketIO::Connect(std::string url)
{
    m_pHandler->set_open_listener([this] { OnConnected(); });
    m_pHandler->set_fail_listener([this] { OnFail(); });
    m_pHandler->set_close_listener([](sio::client::close_reason) {});
    m_pHandler->set_reconnect_attempts(0xEFFFFFFF);
    m_pHandler->connect(url);
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CSocketIO  connect url :%ls", AnsiToWide(url.c_str(), (int)url.size()).c_str());

    // The client keeps retrying in the background: the caller (the UI thread) only
    // waits a little for the first outcome.
    std::unique_lock<std::mutex> lock(m_lock);
    // wait_for releases m_lock while it sleeps, which the listeners need to report. m_bSignalled
    // stays set, so an outcome that came before the wait is not missed.
    if (!m_bConnected)
        m_cvSignal.wait_for(lock, std::chrono::milliseconds(ConnectWaitMs), [this] { return m_bSignalled; });
    return 0;
}

// The socket is taken under the lock: the fail listener drops it on the network
// thread.
std::shared_ptr<sio::socket> CSocketIO::CurrentSocket()
{
    // The returned copy keeps the socket alive after the lock is released, even if OnFail drops
    // m_pSocket meanwhile.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pSocket;
}

void CSocketIO::GetPlayTime()
{
    if (std::shared_ptr<sio::socket> socket = CurrentSocket())
        socket->emit("get playtime");
}

void CSocketIO::Close()
{
    if (std::shared_ptr<sio::socket> socket = CurrentSocket())
        socket->off_all();
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CSocketIO m_handler. sync_close\r\n");
    m_pHandler->clear_con_listeners();
    m_pHandler->clear_socket_listeners();
    // m_lock must not be held here: sync_close waits for the network thread, and a listener
    // running there may itself be waiting for m_lock.
    m_pHandler->sync_close();
}

void CSocketIO::Signal()
{
    m_bSignalled = true;
    m_cvSignal.notify_all();
}

void CSocketIO::OnConnected()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A waiting Connect cannot go on before this lock is released, so it sees m_bConnected and
    // m_pSocket already set.
    Signal();
    m_bConnected = true;

    m_pSocket = m_pHandler->socket();
    // "abc->1001" gives user "abc" and room "1001". Without the arrow the whole text is the user
    // and the room is empty.
    size_t arrow = m_strLoginInfo.find("->");
    std::string user = m_strLoginInfo.substr(0, arrow);
    std::string room = arrow == std::string::npos ? std::string() : m_strLoginInfo.substr(arrow + 2);
    auto login = sio::object_message::create();
    login->get_map()["username"] = sio::string_message::create(user);
    login->get_map()["roomid"] = sio::string_message::create(room);
    login->get_map()["clienttype"] = sio::int_message::create(3);
    m_pSocket->emit(m_strLoginEvent, sio::message::list(login));
    m_pSocket->on("login success", [this](sio::event&) { OnLoginReply(true); });
    m_pSocket->on("sendToMe", [this](sio::event&) { OnLoginReply(false); });
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CSocketIO  on_connected");
}

void CSocketIO::OnLoginReply(bool accepted)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Room events are heard only once the server has taken the login.
    if (accepted && m_pSocket) {
        for (const stEventKeys& keys : RoomEvents())
            m_pSocket->on(keys.name, [this](sio::event& event) { OnRoomEvent(event); });
    }
    Signal();
}

void CSocketIO::OnFail()
{
    std::lock_guard<std::mutex> lock(m_lock);
    Signal();
    // GetPlayTime then does nothing until the next open sets a socket again.
    m_pSocket.reset();
    m_bConnected = false;
    LogAt(__FILEW__, __LINE__)(LOG_SAY, L"CSocketIO  failed");
}

void CSocketIO::OnRoomEvent(sio::event& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    stBarrageEvent record;
    if (!MakeEvent(event.get_name(), event.get_message(), record))
        return;
    // PushEvent runs with m_lock held: calling GetPlayTime or Close from it on this thread would
    // lock the mutex twice.
    m_pOwner->PushEvent(record);
    if (record.strName == "alert message")
        RemoteLog(1, L"SocketIO KEY_MSG_ALERT, Msg:%ls", Utf8ToWide(record.strValue1).c_str());
}

std::string CSocketIO::GetMapString(const std::shared_ptr<sio::message>& object, const std::string& key)
{
    if (!object || object->get_flag() != sio::message::flag_object)
        return std::string();
    auto found = object->get_map().find(key);
    if (found == object->get_map().end() || !found->second)
        return std::string();
    switch (found->second->get_flag()) {
    case sio::message::flag_integer:
        return std::to_string(found->second->get_int());
    case sio::message::flag_string:
        return found->second->get_string();
    default:
        return std::string();
    }
}

bool CSocketIO::IsRoomEvent(const std::string& name)
{
    for (const stEventKeys& keys : RoomEvents())
        if (name == keys.name)
            return true;
    return false;
}

bool CSocketIO::MakeEvent(const std::string& name, const std::shared_ptr<sio::message>& object, stBarrageEvent& record)
{
    for (const stEventKeys& keys : RoomEvents()) {
        if (name != keys.name)
            continue;
        record = stBarrageEvent();
        record.strName = name;
        // Room for three values, the most an entry of RoomEvents has; a fourth would index past
        // this array.
        std::string* fields[] = {&record.strValue1, &record.strValue2, &record.strValue3};
        for (size_t i = 0; i < keys.values.size(); ++i) {
            std::string text;
            // An absent key leaves its place empty, so positions hold: id 7, px 10 and py 20
            // without decorationId give "7--10--20--".
            for (size_t k = 0; k < keys.values[i].size(); ++k)
                text += (k ? "--" : "") + GetMapString(object, keys.values[i][k]);
            bool last = i + 1 == keys.values.size();
            *fields[i] = keys.decodeLast && last ? UrlDecode(text) : text;
        }
        return true;
    }
    return false;
}
