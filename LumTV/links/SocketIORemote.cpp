#include "SocketIORemote.h"
#include "sio/sio_client.h"
#include "ByteBuffer.h"
#include "Log.h"
#include "MainWndLink.h"
#include "MainWndMessages.h"
#include "PostedPayload.h"
#include "SiteUrl.h"
#include "SocketIO.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "win32/Kernel.h"
#include "win32/Window.h"

#include <algorithm>
#include <chrono>
#include <deque>

#define REMOTELOG(level, ...) LogAt(L"Barrage\\SocketIORemote", __LINE__)(level, __VA_ARGS__)

namespace {

const char* const kRemoteCommands[] = {
    "start one live stream", "stop one live stream", "switch the lens", "new connect", "cut off",
    "show lefttop logo", "show righttop logo", "set score", "set leftbottom logo", "set rightbottom logo",
    "set subtitle", "start broadcast", "stop broadcast",
};

std::string Text(const std::shared_ptr<sio::message>& data, const char* key)
{
    return CSocketIO::GetMapString(data, key);
}

std::wstring WideText(const std::shared_ptr<sio::message>& data, const char* key)
{
    return Utf8ToWide(Text(data, key));
}

} // namespace

// The push-status reports waiting for the worker. Shared with it, so that a worker
// still in a request when the connection goes can finish on its own.
struct SocketIORemote::stPushQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::string> bodies;   // under lock
    bool bRunning = false;            // under lock: the worker has not ended
    bool bClosing = false;            // under lock: no new reports; the worker ends when the queue is empty
    std::atomic<bool> bStop{false};   // abort the report in flight and drop the rest

    static void Run(std::shared_ptr<stPushQueue> queue)
    {
        std::unique_lock<std::mutex> guard(queue->lock);
        while (!queue->bStop) {
            if (queue->bodies.empty()) {
                if (queue->bClosing) break;
                queue->wake.wait(guard);
                continue;
            }
            std::string body = std::move(queue->bodies.front());
            queue->bodies.pop_front();
            guard.unlock();
            SendPushStatus(body, &queue->bStop);
            guard.lock();
        }
        queue->bRunning = false;
        queue->wake.notify_all();
    }
};

const unsigned SocketIORemote::ConnectWaitMs;
const unsigned SocketIORemote::StopWaitMs;
const size_t SocketIORemote::MaxWaitingCommands;
const size_t SocketIORemote::MaxStreams;

SocketIORemote::SocketIORemote(IMainWndLink* mainWnd)
    : m_pClient(std::make_unique<sio::client>()), m_pWndMain(mainWnd), m_pPushQueue(std::make_shared<stPushQueue>())
{
}

SocketIORemote::~SocketIORemote()
{
    Post(WM_REMOTE_CLOSED);
    std::shared_ptr<sio::socket> socket;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        socket = m_pSocket;
    }
    if (socket)
        socket->off_all();
    m_pClient->clear_con_listeners();
    m_pClient->clear_socket_listeners();
    m_pClient->sync_close();

    // What is queued (the final "0" or "-1" among it) still goes out within the
    // bound; past it the report in flight is aborted, the rest dropped, and the
    // worker left to end on its own with the queue it shares.
    std::unique_lock<std::mutex> guard(m_pPushQueue->lock);
    m_pPushQueue->bClosing = true;
    m_pPushQueue->wake.notify_all();
    if (!m_pPushQueue->wake.wait_for(guard, std::chrono::milliseconds(StopWaitMs),
                                     [this] { return !m_pPushQueue->bRunning; })) {
        m_pPushQueue->bStop = true;
        m_pPushQueue->wake.notify_all();
        REMOTELOG(LOG_ERROR, L"SocketIORemote push status report still running at exit\r\n");
    }
}

int SocketIORemote::Connect(std::string url)
{
    m_pClient->set_open_listener([this] { OnOpen(); });
    m_pClient->set_close_listener([](sio::client::close_reason) { REMOTELOG(LOG_SAY, L"SocketIO Closed\n"); });
    m_pClient->set_fail_listener([this] { OnFail(); });
    m_pClient->set_reconnect_listener([](unsigned, unsigned) {});
    m_pClient->set_socket_open_listener(
        [](const std::string&) { REMOTELOG(LOG_SAY, L"SocketIORemote Socket Open\r\n"); });
    m_pClient->set_socket_close_listener(
        [](const std::string&) { REMOTELOG(LOG_SAY, L"SocketIORemote Socket Close\r\n"); });
    m_pClient->set_reconnect_attempts(0xEFFFFFFF);
    m_pClient->connect(url);
    REMOTELOG(LOG_SAY, L"SocketIO Connect %ls\n", Utf8ToWide(url).c_str());

    // The client keeps retrying in the background: the UI thread waits only a little.
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_bConnected)
        m_cvSignal.wait_for(lock, std::chrono::milliseconds(ConnectWaitMs), [this] { return m_bSignalled; });
    return 0;
}

void SocketIORemote::Signal()
{
    m_bSignalled = true;
    m_cvSignal.notify_all();
}

void SocketIORemote::Post(unsigned message, void* wParam, void* lParam)
{
    ::PostMessageW(m_pWndMain->GetHWND(), message, (WPARAM)wParam, (LPARAM)lParam);
}

void SocketIORemote::OnOpen()
{
    std::lock_guard<std::mutex> lock(m_lock);
    Signal();
    m_bConnected = true;
    Handshake();
    REMOTELOG(LOG_SAY, L"SocketIO Connect OK\n");
}

// Every open (reconnects included) shakes hands again with the current token; the
// flags it sets are the main window's, so they are set on its thread.
void SocketIORemote::Handshake()
{
    m_pSocket = m_pClient->socket();
    m_pSocket->on("handshake", [this](sio::event& event) { OnHandshake(event); });
    auto message = sio::object_message::create();
    message->get_map()["username"] = sio::string_message::create(m_pWndMain->GetToken());
    m_pSocket->emit("handshake", sio::message::list(message));
    Post(WM_REMOTE_HANDSHAKE);
}

void SocketIORemote::OnHandshake(sio::event& event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::string ret = Text(event.get_message(), "ret");
    if (ret == "success") {
        Post(WM_REMOTE_LOGIN_OK);
        if (m_pSocket) {
            for (const char* command : kRemoteCommands)
                m_pSocket->on(command, [this](sio::event& e) { OnCommand(e); });
        }
        REMOTELOG(LOG_SAY, L"SocketIO Login Success\r");
    } else if (ret == "failed") {
        REMOTELOG(LOG_ERROR, L"SocketIO Login Failed\r");
    }
}

void SocketIORemote::OnFail()
{
    std::lock_guard<std::mutex> lock(m_lock);
    Signal();
    if (m_pSocket) {
        m_pSocket->off_all();
        m_pSocket.reset();
    }
    m_bConnected = false;
    REMOTELOG(LOG_SAY, L"SocketIORemote 断开\r\n");
}

// The schedule and the registry change here, as each command arrives; what the
// main window or the engine must do is posted, so it happens in the same order.
void SocketIORemote::OnCommand(sio::event& event)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const std::string& name = event.get_name();
    const std::shared_ptr<sio::message>& data = event.get_message();
    if (name == "start one live stream") {
        StartStream(WideText(data, "liveurl"));
    } else if (name == "stop one live stream") {
        StopStream(WideText(data, "liveurl"));
    } else if (name == "switch the lens" || name == "set score") {
        stRemoteCommand command{name, WideText(data, "liveurl"), LeadingIntOr0(Text(data, "time")), nullptr};
        if (name == "set score")
            command.pData = data;
        Schedule(command);
        REMOTELOG(LOG_SAY, name == "set score" ? L"Receive new command: 设置比分: stream:%ls, time:%d"
                                               : L"Receive new command: 切换镜头: stream:%ls, time:%d",
                  command.strLiveUrl.c_str(), command.nTime);
    } else if (name == "new connect") {
        NewConnect(data);
    } else if (name == "cut off") {
        CutOff();
    } else if (name == "show lefttop logo") {
        ShowOrHide(Text(data, "showlogo"), WM_REMOTE_SHOW_LEFTTOP_LOGO, WM_REMOTE_HIDE_LEFTTOP_LOGO, (void*)2,
                   L"SocketIO Show Left Top Logo", L"SocketIO Remove Left Top Logo");
    } else if (name == "show righttop logo") {
        ShowOrHide(Text(data, "showlogo"), WM_REMOTE_SHOW_RIGHTTOP_LOGO, WM_REMOTE_HIDE_RIGHTTOP_LOGO, nullptr,
                   L"SocketIO Show Right Top Logo", L"SocketIO Remove Right Top Logo");
    } else if (name == "set leftbottom logo" || name == "set rightbottom logo" || name == "set subtitle") {
        bool left = name == "set leftbottom logo", subtitle = name == "set subtitle";
        std::string flag = Text(data, subtitle ? "showsubtitle" : "showlogo");
        std::wstring value = WideText(data, subtitle ? "subtitle" : "logourl");
        if (flag == "true") {
            PostPayload(m_pWndMain->GetHWND(),
                        subtitle ? WM_REMOTE_SHOW_SUBTITLE : left ? WM_REMOTE_SHOW_LEFTBOTTOM_LOGO : WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO,
                        std::make_unique<std::wstring>(value));
            REMOTELOG(LOG_SAY, subtitle ? L"SocketIO Show Bottom Text: %ls"
                               : left   ? L"SocketIO Show Left Bottom Logo, URL:%ls"
                                        : L"SocketIO Show Right Bottom Logo : %ls",
                      value.c_str());
        } else if (flag == "false") {
            Post(subtitle ? WM_REMOTE_HIDE_SUBTITLE : left ? WM_REMOTE_HIDE_LEFTBOTTOM_LOGO : WM_REMOTE_HIDE_RIGHTBOTTOM_LOGO);
            REMOTELOG(LOG_SAY, subtitle ? L"SocketIO Remove Bottom Text"
                               : left   ? L"SocketIO Remove Left Bottom Logo"
                                        : L"SocketIO Remove Right Bottom Logo");
        }
    } else if (name == "start broadcast") {
        Post(WM_REMOTE_START_BROADCAST);
    } else if (name == "stop broadcast") {
        // Posted, not sent: the UI thread may be waiting for this thread (a close).
        Post(WM_REMOTE_STOP_BROADCAST);
        REMOTELOG(LOG_SAY, L"SocketIO Stop BroadCast\r");
        m_vecSchedule.clear();
    }
}

// A score replaces the one of the same stream and moment that still waits (both
// would run in one round, the later showing); every switch runs. The schedule holds
// at most MaxWaitingCommands: a flood to ever new streams or moments pushes the
// oldest out rather than growing the round.
void SocketIORemote::Schedule(const stRemoteCommand& command)
{
    std::erase_if(m_vecSchedule, [&](const stRemoteCommand& waiting) {
        return command.strCommand == "set score" && waiting.strCommand == command.strCommand &&
               waiting.strLiveUrl == command.strLiveUrl && waiting.nTime == command.nTime;
    });
    if (m_vecSchedule.size() >= MaxWaitingCommands) {
        const stRemoteCommand& oldest = m_vecSchedule.front();
        REMOTELOG(LOG_ERROR, L"Remote schedule full, dropped: %ls stream:%ls, time:%d",
                  Utf8ToWide(oldest.strCommand).c_str(), oldest.strLiveUrl.c_str(), oldest.nTime);
        m_vecSchedule.erase(m_vecSchedule.begin());
    }
    m_vecSchedule.push_back(command);
}

void SocketIORemote::ShowOrHide(const std::string& flag, unsigned showMessage, unsigned hideMessage, void* payload,
                                const wchar_t* showLog, const wchar_t* hideLog)
{
    if (flag == "true") {
        Post(showMessage, payload);
        REMOTELOG(LOG_SAY, L"%ls", showLog);
    } else if (flag == "false") {
        Post(hideMessage);
        REMOTELOG(LOG_SAY, L"%ls", hideLog);
    }
}

void SocketIORemote::StartStream(const std::wstring& url)
{
    for (const auto& entry : m_mapStreams)
        if (entry.second.url == url)
            return;
    int position = m_mapStreams.empty() ? 0 : m_mapStreams.rbegin()->first + 1;
    m_mapStreams[position] = stStream{url, ++m_nStarts};
    PostPayload(m_pWndMain->GetHWND(), WM_REMOTE_START_STREAM, std::make_unique<std::wstring>(url), (LPARAM)m_nStarts);
}

// The entry that start made, while the registry still lists it: a stop, a cut-off or
// a new room may have ended it, and the same address may be listed again by a later
// start, whose answer is still to come.
std::map<int, SocketIORemote::stStream>::iterator SocketIORemote::FindStart(const std::wstring& url,
                                                                            unsigned long long start)
{
    return std::find_if(m_mapStreams.begin(), m_mapStreams.end(), [&](const auto& entry) {
        return entry.second.started == start && entry.second.url == url;
    });
}

// The main window answers the starts in their order: every stream started before
// this one is shown or forgotten by now.
void SocketIORemote::StreamShown(const std::wstring& url, unsigned long long start)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto answered = FindStart(url, start);
    // Ended meanwhile: the stop or the new room that ended it follows this answer
    // and ends its source.
    if (answered == m_mapStreams.end())
        return;
    answered->second.shown = true;
    size_t shown = std::count_if(m_mapStreams.begin(), m_mapStreams.end(),
                                 [](const auto& entry) { return entry.second.shown; });
    if (shown <= MaxStreams)
        return;
    // The first stream stays: it is the one the broadcast shows or falls back to.
    auto oldest = m_mapStreams.end();
    for (auto entry = std::next(m_mapStreams.begin()); entry != m_mapStreams.end(); ++entry)
        if (entry->second.shown && entry != answered &&
            (oldest == m_mapStreams.end() || entry->second.started < oldest->second.started))
            oldest = entry;
    if (oldest == m_mapStreams.end())
        return;
    REMOTELOG(LOG_SAY, L"Remote streams past %d: the oldest ended, %ls", (int)MaxStreams, oldest->second.url.c_str());
    StopStream(std::wstring(oldest->second.url));
}

// The stream to fall back to travels as a copy of its own: the registry entry may
// change before the main window reads it. A stream not registered still loses its
// timed commands, and the main window still hears of it.
void SocketIORemote::StopStream(const std::wstring& url)
{
    auto entry = std::find_if(m_mapStreams.begin(), m_mapStreams.end(),
                              [&](const auto& stream) { return stream.second.url == url; });
    if (entry != m_mapStreams.end())
        m_mapStreams.erase(entry);
    DropScheduled(url);
    std::unique_ptr<std::wstring> fallback(m_mapStreams.empty() ? nullptr : new std::wstring(m_mapStreams.begin()->second.url));
    PostPayloads(m_pWndMain->GetHWND(), WM_REMOTE_STOP_STREAM, std::make_unique<std::wstring>(url), std::move(fallback));
}

void SocketIORemote::DropScheduled(const std::wstring& url)
{
    std::erase_if(m_vecSchedule, [&](const stRemoteCommand& command) { return command.strLiveUrl == url; });
}

// Only the start that failed: while it is listed no later start of its address can
// be, and once it is not, what is listed is a later start's.
void SocketIORemote::ForgetStream(const std::wstring& url, unsigned long long start)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto failed = FindStart(url, start);
    if (failed == m_mapStreams.end())
        return;
    m_mapStreams.erase(failed);
    DropScheduled(url);
}

// The main window empties the scene for the new room, the streams' sources with it:
// the registry forgets them as a stop would, or it would count streams no longer shown.
void SocketIORemote::NewConnect(const std::shared_ptr<sio::message>& data)
{
    for (const auto& entry : m_mapStreams)
        DropScheduled(entry.second.url);
    m_mapStreams.clear();
    auto connect = std::make_unique<stRemoteConnect>(stRemoteConnect{Text(data, "token"), Text(data, "streamurl"),
                                                                     Text(data, "streamname"), Text(data, "roomid"),
                                                                     Text(data, "username")});
    PostPayload(m_pWndMain->GetHWND(), WM_REMOTE_NEW_CONNECT, std::move(connect));
}

// Publishing stops first; then the streams the registry forgets end as stops end
// them, so that no source stays shown that nothing counts.
void SocketIORemote::CutOff()
{
    Post(WM_REMOTE_CUT_OFF);
    m_vecSchedule.clear();
    while (!m_mapStreams.empty())
        StopStream(std::wstring(m_mapStreams.rbegin()->second.url));
}

std::vector<std::wstring> SocketIORemote::GetStreams()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::wstring> streams;
    for (const auto& entry : m_mapStreams)
        streams.push_back(entry.second.url);
    return streams;
}

std::vector<stRemoteCommand> SocketIORemote::GetSchedule()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_vecSchedule;
}

void SocketIORemote::ProcessSchedule()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_vecSchedule.empty())
        return;
    if (m_mapStreams.empty()) {
        std::vector<stRemoteCommand> due;
        due.swap(m_vecSchedule);
        for (const stRemoteCommand& command : due)
            RunCommand(command, m_mapStreams.end());
        return;
    }
    // One engine query per stream and round, however many commands wait for it.
    std::map<std::wstring, long long> times;
    auto timeOf = [&](const std::wstring& url) {
        auto known = times.find(url);
        if (known == times.end())
            known = times.emplace(url, (long long)m_pWndMain->GetRemoteStreamTime(url) * 1000).first;
        return known->second;
    };
    // Each stream's first registry entry, found again only after a switch reordered them.
    std::map<std::wstring, std::map<int, stStream>::iterator> entries;
    bool reordered = true;
    size_t kept = 0;
    for (size_t i = 0; i < m_vecSchedule.size(); ++i) {
        if (reordered) {
            entries.clear();
            for (auto entry = m_mapStreams.begin(); entry != m_mapStreams.end(); ++entry)
                entries.emplace(entry->second.url, entry);
            reordered = false;
        }
        stRemoteCommand& command = m_vecSchedule[i];
        auto entry = entries.find(command.strLiveUrl);
        // The stream time can pass 24.8 days of milliseconds: compared in 64 bits.
        if (entry == entries.end() || timeOf(command.strLiveUrl) < command.nTime) {
            if (kept != i)
                m_vecSchedule[kept] = std::move(command);
            ++kept;
            continue;
        }
        reordered = RunCommand(command, entry->second);
    }
    // What ran goes in one step; the waiting keep their order.
    m_vecSchedule.resize(kept);
}

// True when a lens switch moved its stream to the front of the registry.
bool SocketIORemote::RunCommand(const stRemoteCommand& command, std::map<int, stStream>::iterator entry)
{
    if (command.strCommand == "set score") {
        ApplyScore(command);
        return false;
    }
    // Sent on the UI thread: the main window shows the stream before the walk goes on.
    // A window already gone would never free the text.
    if (IsWindow(m_pWndMain->GetHWND()))
        ::SendMessageW(m_pWndMain->GetHWND(), WM_REMOTE_SWITCH_LENS, (WPARAM) new std::wstring(command.strLiveUrl), 0);
    if (entry == m_mapStreams.end() || entry == m_mapStreams.begin())
        return false;
    MoveToFront(entry);
    return true;
}

// The switched stream takes the first position; those before it move one position
// on; the set of positions stays.
void SocketIORemote::MoveToFront(std::map<int, stStream>::iterator entry)
{
    stStream moved = entry->second;
    for (auto at = entry; at != m_mapStreams.begin();) {
        auto before = std::prev(at);
        at->second = before->second;
        at = before;
    }
    m_mapStreams.begin()->second = moved;
}

void SocketIORemote::ApplyScore(const stRemoteCommand& command)
{
    std::string show = Text(command.pData, "showscore");
    if (show == "true") {
        RemoteScoreTexts texts = {WideText(command.pData, "hostteamname"), WideText(command.pData, "guestteamname"),
                                  WideText(command.pData, "hostteamscore"), WideText(command.pData, "guestteamscore")};
        PostPayload(m_pWndMain->GetHWND(), WM_REMOTE_SHOW_SCORE, std::make_unique<RemoteScoreTexts>(texts));
        REMOTELOG(LOG_SAY, L"SocketIO Set Score:%ls\t%ls\t-\t%ls\t%ls\r", texts[0].c_str(), texts[1].c_str(),
                  texts[2].c_str(), texts[3].c_str());
    } else if (show == "false") {
        Post(WM_REMOTE_HIDE_SCORE);
        REMOTELOG(LOG_SAY, L"SocketIO Remove Score\r");
    }
}

// The token and the push address come from outside and may hold "&" or "=", so
// they are percent-encoded; the numbers go as decimal text.
std::string SocketIORemote::MakePushStatusBody(const std::string& token, const std::string& pushAddress, int fps,
                                               int bitrate, int droppedFrames, int totalStreamTime, int status)
{
    return "token=" + UrlEncode(token) + "&pushaddr=" + UrlEncode(pushAddress) + "&fps=" + std::to_string(fps) +
           "&bitrate=" + std::to_string(bitrate) + "&dropframe=" + std::to_string(droppedFrames) +
           "&totalstreamtime=" + std::to_string(totalStreamTime) + "&status=" + std::to_string(status);
}

bool SocketIORemote::SendPushStatus(const std::string& body, const std::atomic<bool>* abort)
{
    CByteBuffer reply;
    return CThirdCommon::HttpRequest(MakeSiteUrl("/app/tvu/pushStatus"), body, &reply, false, abort);
}

bool SocketIORemote::ReportPushStatus(const std::string& token, const std::string& pushAddress, int fps,
                                      int bitrate, int droppedFrames, int totalStreamTime, int status)
{
    std::lock_guard<std::mutex> guard(m_pPushQueue->lock);
    if (m_pPushQueue->bStop || m_pPushQueue->bClosing)
        return false;
    m_pPushQueue->bodies.push_back(
        MakePushStatusBody(token, pushAddress, fps, bitrate, droppedFrames, totalStreamTime, status));
    if (!m_pPushQueue->bRunning) {
        m_pPushQueue->bRunning = true;
        std::shared_ptr<stPushQueue> queue = m_pPushQueue;
        CloseHandle(CreateThread([queue] { stPushQueue::Run(queue); }));
    }
    m_pPushQueue->wake.notify_all();
    return true;
}
