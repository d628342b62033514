// A local RTMP server for the tests and benchmarks that publish: nginx with its RTMP
// module, a child on a free loopback port that records every stream.
#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

inline int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (bind(fd, (sockaddr*)&address, sizeof(address)) == 0 && getsockname(fd, (sockaddr*)&address, &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

inline bool CanConnect(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    bool ok = connect(fd, (sockaddr*)&address, sizeof(address)) == 0;
    close(fd);
    return ok;
}

// nginx with the RTMP module, configured from the site simulator's template (the one
// scripts/run.sh uses): application "live", every stream recorded as
// "<folder>/rec/<stream key>.flv"; application "closed" refuses every publish.
// Start and Launch are in RtmpServer.cpp (library kavro_rtmp_server), which knows the
// template and the starter script.
class CRtmpServer {
public:
    ~CRtmpServer() { Stop(); }
    // A fresh folder and a free loopback port, then Launch.
    bool Start();
    // Starts the stopped server again on its port, with its recordings.
    bool Launch();
    void Stop()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    std::wstring Url() const { return L"rtmp://127.0.0.1:" + std::to_wstring(m_port) + L"/live"; }
    std::string Recording(const std::string& key) const { return m_folder + "/rec/" + key + ".flv"; }
    std::string Folder() const { return m_folder; }

private:
    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};
