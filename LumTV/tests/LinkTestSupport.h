// For the tests of the main window's links: a main window stand-in that records
// what the links call and the messages they post, a silent TCP listener, and the
// site simulator's socket.io traffic.
#pragma once
#include "MainWndLink.h"
#include "MainWndMessages.h"
#include "SocketIORemote.h"
#include "SiteSimulator.h"
#include "sio/sio_client.h"
#include "TextHelpers.h"
#include "UIlib.h"
#include "win32/Window.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace link_test {

// One remote command with its fields as texts, as the network thread hands it to
// the connection's listener.
inline void Order(SocketIORemote& remote, const char* name, const std::map<std::string, std::string>& fields)
{
    auto data = sio::object_message::create();
    for (const auto& [key, value] : fields) data->get_map()[key] = sio::string_message::create(value);
    sio::event event("", name, sio::message::list(data));
    remote.OnCommand(event);
}

// A plain window that keeps every WM_USER message it gets, and the calls of the
// link interface (which may come from a network thread).
class CRecordingMainWnd : public DuiLib::CWindowWnd, public IMainWndLink {
public:
    explicit CRecordingMainWnd(std::string token) : m_strToken(std::move(token)) {}
    // The window goes with the object: a message still queued for it must not reach
    // whatever is made at this address next.
    ~CRecordingMainWnd() override
    {
        if (::IsWindow(GetHWND())) ::DestroyWindow(GetHWND());
    }
    bool Make() { return Create(nullptr, L"link test", WS_POPUP, 0) != nullptr; }

    HWND GetHWND() const override { return DuiLib::CWindowWnd::GetHWND(); }
    std::string GetToken() const override { return m_strToken; }
    void UpdateRoomInfo(const std::string& visitors, const std::string& followers) override
    {
        Add("UpdateRoomInfo " + visitors + " " + followers, true);
    }
    bool IsLive() const override { return m_bLive; }
    void StopLive() override
    {
        m_bLive = false;
        Add("StopLive", true);
    }
    void UploadRoomPicLater() override { Add("UploadRoomPicLater", true); }
    bool StartMarquee(const std::wstring& text) override { Add("StartMarquee " + WideToUtf8(text), true); return true; }
    bool StopMarquee() override { Add("StopMarquee", true); return true; }
    bool StartSubtitleEffect(const std::wstring& text, int id, int x, int y, int* decorationId, int* speed,
                             int* interval, int* duration, int* times) override
    {
        Add("StartSubtitleEffect " + WideToUtf8(text) + " " + std::to_string(id) + " " + std::to_string(x) + " " +
                std::to_string(y) + " " + std::to_string(*decorationId) + " " + std::to_string(*speed) + " " +
                std::to_string(*interval) + " " + std::to_string(*duration) + " " + std::to_string(*times),
            true);
        return true;
    }
    bool StopSubtitleEffect(int id) override { Add("StopSubtitleEffect " + std::to_string(id), true); return true; }
    int GetRemoteStreamTime(const std::wstring& url) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_streamTimes.find(url);
        return found == m_streamTimes.end() ? 0 : found->second;
    }

    void SetLive(bool live) { m_bLive = live; }
    void SetStreamTime(const std::wstring& url, int seconds)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_streamTimes[url] = seconds;
    }

    std::vector<std::pair<std::string, bool>> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    // The messages received, each with its payload as text, in order (UI thread).
    std::vector<std::pair<UINT, std::string>> Payloads() const
    {
        std::vector<std::pair<UINT, std::string>> out;
        for (size_t i = 0; i < m_messages.size(); ++i) out.emplace_back(m_messages[i].first, m_payloads[i]);
        return out;
    }
    // The (message, wParam) pairs received, in order (UI thread).
    const std::vector<std::pair<UINT, WPARAM>>& Messages() const { return m_messages; }
    bool Received(UINT message) const
    {
        for (const auto& m : m_messages)
            if (m.first == message) return true;
        return false;
    }

protected:
    LPCTSTR GetWindowClassName() const override { return L"LinkTestMainWnd"; }
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= WM_USER) {
            m_messages.emplace_back(message, wParam);
            m_payloads.push_back(TakePayload(message, wParam, lParam));
        }
        return DuiLib::CWindowWnd::HandleMessage(message, wParam, lParam);
    }

    // The remote connection's heap payloads as text, freed as the main window
    // frees them.
    static std::string TakePayload(UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_REMOTE_SHOW_SCORE: {
            std::unique_ptr<RemoteScoreTexts> texts(reinterpret_cast<RemoteScoreTexts*>(wParam));
            return WideToUtf8((*texts)[0] + L"|" + (*texts)[1] + L"|" + (*texts)[2] + L"|" + (*texts)[3]);
        }
        case WM_REMOTE_SHOW_LEFTBOTTOM_LOGO:
        case WM_REMOTE_SHOW_RIGHTBOTTOM_LOGO:
        case WM_REMOTE_SHOW_SUBTITLE:
        case WM_REMOTE_START_STREAM:
        case WM_REMOTE_SWITCH_LENS:
            return WideToUtf8(*std::unique_ptr<std::wstring>(reinterpret_cast<std::wstring*>(wParam)));
        case WM_REMOTE_STOP_STREAM: {
            std::unique_ptr<std::wstring> url(reinterpret_cast<std::wstring*>(wParam));
            std::unique_ptr<std::wstring> fallback(reinterpret_cast<std::wstring*>(lParam));
            return WideToUtf8(*url) + "|" + (fallback ? WideToUtf8(*fallback) : "0");
        }
        case WM_REMOTE_NEW_CONNECT: {
            std::unique_ptr<stRemoteConnect> c(reinterpret_cast<stRemoteConnect*>(wParam));
            return c->strToken + "|" + c->strStreamUrl + "|" + c->strStreamName + "|" + c->strRoomId + "|" +
                   c->strUserName;
        }
        case WM_REMOTE_SHOW_LEFTTOP_LOGO:
            return std::to_string(wParam);
        default:
            return std::string();
        }
    }

private:
    void Add(const std::string& call, bool value)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.emplace_back(call, value);
    }

    std::string m_strToken;
    bool m_bLive = false;
    std::map<std::wstring, int> m_streamTimes;
    std::mutex m_lock;
    std::vector<std::pair<std::string, bool>> m_calls;
    std::vector<std::pair<UINT, WPARAM>> m_messages;
    std::vector<std::string> m_payloads;
};

// Accepts TCP connections on a free loopback port and never answers; counts them.
// DropAll closes the accepted ones, which the client sees as a lost connection.
class CSilentListener {
public:
    CSilentListener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || bind(m_fd, (sockaddr*)&address, size) != 0 || listen(m_fd, 8) != 0 ||
            getsockname(m_fd, (sockaddr*)&address, &size) != 0)
            return;
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CSilentListener()
    {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
        DropAll();
        if (m_fd >= 0) close(m_fd);
    }
    int Port() const { return m_nPort; }
    int Accepted() const { return m_nAccepted; }
    void DropAll()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (int fd : m_accepted) close(fd);
        m_accepted.clear();
    }

private:
    void Run()
    {
        while (!m_bStop) {
            pollfd wait = {m_fd, POLLIN, 0};
            if (poll(&wait, 1, 50) <= 0) continue;
            int fd = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> lock(m_lock);
            m_accepted.push_back(fd);
            ++m_nAccepted;
        }
    }

    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nAccepted{0};
    std::mutex m_lock;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

// The simulator's recorded socket.io events of one service ("events" or "remote").
inline Json::Value RecordedEvents(const CSiteSimulator& sim, const std::string& service, const std::string& name,
                                  const std::string& dir)
{
    return sim.Call("GET", "/events?service=" + service + "&type=event&dir=" + dir + "&name=" +
                               httplib::detail::encode_query_param(name))["events"];
}

inline int ServicePort(const CSiteSimulator& sim, const char* service)
{
    return sim.Call("GET", "/state")["ports"][service].asInt();
}

} // namespace link_test
