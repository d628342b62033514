// Drives tests/LinkPeer from a test: starts it (or attaches to one a program
// started), writes its command FIFO and reads its log. See LinkPeer.cpp for the
// commands and log lines.
#pragma once
#include "win32/Shell.h"
#include "win32/Utf8.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Polls the condition every 10 ms until it holds or the bound passes.
inline bool WaitForPeer(const std::function<bool()>& condition, int boundMs = 10000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CLinkPeerClient {
public:
    CLinkPeerClient() = default;
    CLinkPeerClient(std::string folder, int pid) : m_folder(std::move(folder)), m_pid(pid) {}

    // Starts the peer program (LinkPeer or a copy of it) with its files in folder;
    // the scope and any extra variables go to its environment.
    bool Start(const std::string& exe, const std::string& folder, bool mainRole,
               std::vector<std::pair<std::string, std::string>> env = {})
    {
        m_folder = folder;
        stSpawnOptions options;
        options.env = std::move(env);
        options.env.emplace_back("KAVRO_LINKPEER_DIR", folder);
        std::vector<std::wstring> args;
        if (mainRole)
            args.push_back(L"--main");
        m_pid = SpawnProcess(kavro_utf8::FromUtf8(exe), args, options);
        m_bChild = m_pid > 0;
        return m_pid > 0 && WaitForPeer([this] { return Has("start"); });
    }

    int Pid() const { return m_pid; }

    // Writes one command line, once the peer's FIFO exists.
    bool Command(const std::string& line)
    {
        std::string fifo = m_folder + "/" + std::to_string(m_pid) + ".in";
        struct stat st;
        if (!WaitForPeer([&] { return stat(fifo.c_str(), &st) == 0; }))
            return false;
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        std::string text = line + "\n";
        bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size();
        close(fd);
        return ok;
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_folder + "/" + std::to_string(m_pid) + ".log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Log lines that begin with the prefix.
    std::vector<std::string> Matching(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines()) {
            if (line.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line);
        }
        return found;
    }
    bool Has(const std::string& prefix) const { return !Matching(prefix).empty(); }
    bool WaitFor(const std::string& prefix, size_t count = 1, int boundMs = 10000) const
    {
        return WaitForPeer([&] { return Matching(prefix).size() >= count; }, boundMs);
    }

    bool IsRunning() const { return m_pid > 0 && !m_bReaped && !IsZombie() && kill(m_pid, 0) == 0; }
    bool WaitForExit(int boundMs = 10000)
    {
        return WaitForPeer([this] { return !IsRunning(); }, boundMs);
    }
    void Kill()
    {
        if (m_pid > 0 && IsRunning())
            kill(m_pid, SIGKILL);
        WaitForExit();
    }

private:
    bool IsZombie() const
    {
        if (m_bChild) {
            int status;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_bReaped = true;
                return true;
            }
            return m_bReaped;
        }
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string pid, comm, state;
        stat >> pid >> comm >> state;
        return !stat || state == "Z";
    }

    std::string m_folder;
    int m_pid = -1;
    bool m_bChild = false;
    mutable bool m_bReaped = false;
};
