// The tests' RTMP server, configured from the template the run script uses too.
#include "RtmpServer.h"

#include <fstream>
#include <sstream>

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

bool CRtmpServer::Start()
{
    std::ifstream in(KAVRO_RTMP_CONF_TEMPLATE);
    std::stringstream text;
    text << in.rdbuf();
    std::string conf = text.str();
    if (!in || conf.empty()) return false;
    char pattern[] = "/tmp/obs-rtmp-test-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    m_folder = pattern;
    std::string records = m_folder + "/rec";
    mkdir(records.c_str(), 0777);
    chmod(m_folder.c_str(), 0777);
    chmod(records.c_str(), 0777);
    m_port = FreeLoopbackPort();
    ReplaceAll(conf, "@FOLDER@", m_folder);
    ReplaceAll(conf, "@PORT@", std::to_string(m_port));
    ReplaceAll(conf, "@RECORD_SUFFIX@", ".flv");
    std::ofstream out(m_folder + "/nginx.conf");
    out << conf;
    out.close();
    return out && Launch();
}

// Through the run script's starter, which gives nginx its open-files limit.
bool CRtmpServer::Launch()
{
    if (m_pid > 0) return true;
    m_pid = fork();
    if (m_pid == 0) {
        execl("/bin/bash", "bash", KAVRO_RTMP_STARTER, m_folder.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Waits while nginx lives (a busy machine may take long to start it); one
    // that ended (its port taken meanwhile) is reaped and reported.
    for (int waited = 0; m_pid > 0 && waited < 120000; waited += 20) {
        if (CanConnect(m_port)) return true;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    return false;
}
