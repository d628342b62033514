// A local RTMP server for the tests and benchmarks that publish: nginx with its RTMP
// module, a child on a free loopback port that records every stream.
#pragma once
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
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

// nginx with the RTMP module: application "live", every stream recorded as
// "<folder>/rec/<stream key>.flv"; application "closed" refuses every publish.
class CRtmpServer {
public:
    ~CRtmpServer() { Stop(); }
    bool Start()
    {
        char pattern[] = "/tmp/obs-rtmp-test-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        m_folder = pattern;
        std::string records = m_folder + "/rec";
        mkdir(records.c_str(), 0777);
        chmod(m_folder.c_str(), 0777);
        chmod(records.c_str(), 0777);
        m_port = FreeLoopbackPort();
        std::ofstream conf(m_folder + "/nginx.conf");
        conf << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
             << "master_process off;\nerror_log " << m_folder << "/error.log;\npid " << m_folder << "/nginx.pid;\n"
             << "events { worker_connections 64; }\n"
             << "rtmp { server { listen 127.0.0.1:" << m_port << ";\n"
             << "  application live { live on; record all; record_path " << records << "; }\n"
             << "  application closed { live on; deny publish all; } } }\n";
        conf.close();
        return Launch();
    }
    // Starts the stopped server again on its port, with its recordings.
    bool Launch()
    {
        if (m_pid > 0) return true;
        std::string prefix = m_folder + "/", confPath = m_folder + "/nginx.conf", errors = m_folder + "/error.log";
        m_pid = fork();
        if (m_pid == 0) {
            execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-e", errors.c_str(), "-c", confPath.c_str(), "-g",
                  "daemon off;", (char*)nullptr);
            _exit(127);
        }
        for (int waited = 0; m_pid > 0 && waited < 5000; waited += 20) {
            if (CanConnect(m_port)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Stop()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int Port() const { return m_port; }
    std::wstring Url() const { return L"rtmp://127.0.0.1:" + std::to_wstring(m_port) + L"/live"; }
    std::string Recording(const std::string& key) const { return m_folder + "/rec/" + key + ".flv"; }
    std::string Folder() const { return m_folder; }

private:
    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};
