// Loopback servers and fixtures for the HTTP and remote-log tests.
#pragma once
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A cpp-httplib server on a free port of 127.0.0.1, serving on its own thread.
class CLoopbackServer {
public:
    CLoopbackServer() { m_nPort = m_server.bind_to_any_port("127.0.0.1"); }
    ~CLoopbackServer() { Stop(); }

    httplib::Server& Server() { return m_server; }
    int Port() const { return m_nPort; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

    // Call after the handlers are in place; the socket already listens, so no
    // request made before the thread runs is lost.
    void Start() { m_thread = std::thread([this] { m_server.listen_after_bind(); }); }
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        m_server.stop();
        m_thread.join();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_nPort = -1;
};

// What a test server saw of one request.
struct stSeen {
    std::string strMethod, strPath, strBody, strAgent, strContentType;
};

// The requests a test server saw, recorded on its serving thread.
class CRequestLog {
public:
    void Record(const httplib::Request& request)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back({request.method, request.path, request.body, request.get_header_value("User-Agent"),
                          request.get_header_value("Content-Type")});
    }
    std::vector<stSeen> Seen() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

private:
    mutable std::mutex m_lock;
    std::vector<stSeen> m_seen;
};

// A socket that takes connections (the kernel completes them from its backlog)
// and never reads or writes: a server that never answers.
class CSilentListener {
public:
    CSilentListener()
    {
        m_nSocket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nSocket, (sockaddr*)&address, sizeof(address));
        listen(m_nSocket, 16);
        socklen_t length = sizeof(address);
        getsockname(m_nSocket, (sockaddr*)&address, &length);
        m_nPort = ntohs(address.sin_port);
    }
    ~CSilentListener() { close(m_nSocket); }
    int Port() const { return m_nPort; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }
    // Whether a caller's connection waits to be taken (it never is), within limit.
    bool WaitForCaller(std::chrono::milliseconds limit) const
    {
        pollfd entry = {m_nSocket, POLLIN, 0};
        return poll(&entry, 1, (int)limit.count()) == 1;
    }
    // Takes the waiting caller's connection and reads what it sent until it hangs
    // up; false when it stays on past the limit.
    bool WaitForCallerToLeave(std::chrono::milliseconds limit) const
    {
        int caller = accept(m_nSocket, nullptr, nullptr);
        if (caller < 0) return false;
        auto end = std::chrono::steady_clock::now() + limit;
        bool left = false;
        while (!left && std::chrono::steady_clock::now() < end) {
            pollfd entry = {caller, POLLIN, 0};
            if (poll(&entry, 1, 100) != 1) continue;
            char bytes[4096];
            left = recv(caller, bytes, sizeof bytes, 0) <= 0;
        }
        close(caller);
        return left;
    }

private:
    int m_nSocket = -1;
    int m_nPort = 0;
};

// A loopback port on which nothing listens.
inline int ClosedPort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&address, sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(s, (sockaddr*)&address, &length);
    close(s);
    return ntohs(address.sin_port);
}

// A fresh folder under the system's temporary folder.
inline std::filesystem::path MakeTempFolder(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    char* made = mkdtemp(pattern.data());
    return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

// Writes a site.ini whose hosts all point at base and makes it the one read.
inline void UseSiteIni(const std::filesystem::path& folder, const std::string& base)
{
    std::filesystem::path file = folder / "site.ini";
    std::ofstream out(file, std::ios::trunc);
    out << "[Hosts]\n";
    for (const char* key : {"web", "rest", "ipecho", "anchorflow", "scheduler", "library", "video", "guess"})
        out << key << "=" << base << "\n";
    out << "chat=127.0.0.1\n";
    out.close();
    setenv("KAVRO_SITE_INI", file.c_str(), 1);
}

// All daily log files under the folder, decoded from UTF-16LE into one text.
inline std::wstring ReadLogFiles(const std::filesystem::path& folder)
{
    std::wstring text;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.path().extension() != ".log")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            char32_t unit = (unsigned char)bytes[i] | ((unsigned char)bytes[i + 1] << 8);
            if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
                char32_t low = (unsigned char)bytes[i + 2] | ((unsigned char)bytes[i + 3] << 8);
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
            text += (wchar_t)unit;
        }
    }
    return text;
}

// Polls the condition until it holds or the time is up.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
