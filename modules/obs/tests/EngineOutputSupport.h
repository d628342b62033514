// Shared by the engine's publishing and recording tests: a local RTMP server (nginx
// with its RTMP module, a child on a free loopback port that records every stream),
// ffprobe readings of written files, and a look into the engine's log.
#pragma once
#include "EngineTestSupport.h"
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// nginx with the RTMP module, application "live", every stream recorded as
// "<folder>/rec/<stream key>.flv".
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
             << "  application live { live on; record all; record_path " << records << "; } } }\n";
        conf.close();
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

private:
    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

inline long FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long)info.st_size : -1;
}

// ffprobe's "key=value" lines of one stream ("v:0", "a:0") or of the format ("").
inline std::map<std::string, std::string> Probe(const std::string& path, const std::string& stream)
{
    std::string command = "ffprobe -v error ";
    command += stream.empty() ? "-show_entries format=duration,format_name"
                              : "-select_streams " + stream + " -show_entries stream=codec_name,width,height,r_frame_rate";
    command += " -of default=noprint_wrappers=1 '" + path + "' 2>/dev/null";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t equals = text.find('=');
        if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    pclose(pipe);
    return values;
}

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether any of the engine's log files (UTF-16LE, under the data folder) holds text.
inline bool EngineLogContains(const std::string& dataFolder, const std::wstring& text)
{
    std::string needle;
    for (wchar_t c : text) {
        needle += (char)(c & 0xFF);
        needle += (char)((c >> 8) & 0xFF);
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder + "/TALVERN/Logs", error))
        if (ReadWholeFile(entry.path().string()).find(needle) != std::string::npos) return true;
    return false;
}

inline std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        files.push_back(entry.path().string());
    return files;
}
