// The site simulator (site-sim/main.js) as a child process on free loopback ports,
// with the parts of its control API the tests use.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class CSiteSimulator {
public:
    ~CSiteSimulator() { Stop(); }

    // Starts node on main.js and waits for its line of ports; false when it did not come.
    bool Start()
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return false;
        std::string main = std::string(KAVRO_SOURCE_DIR) + "/site-sim/main.js";
        std::vector<std::string> words = {"node", main, "--http", "0", "--events", "0", "--remote", "0",
                                          "--control", "0", "--rtmp", "0"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        int spawned = posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            m_pid = -1;
            return false;
        }
        std::string line;
        pollfd wait = {out[0], POLLIN, 0};
        // The pipe ends when node does; the ceiling only bounds a hung start on a busy machine.
        while (line.find('\n') == std::string::npos && poll(&wait, 1, 300000) > 0) {
            char buffer[512];
            ssize_t got = read(out[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            line.append(buffer, (size_t)got);
        }
        close(out[0]);
        Json::Value ports;
        Json::Reader reader;
        if (!reader.parse(line.substr(0, line.find('\n')), ports) || !ports.isObject()) {
            Stop();
            return false;
        }
        m_nHttp = ports["http"].asInt();
        m_nControl = ports["control"].asInt();
        m_nEvents = ports["events"].asInt();
        return m_nHttp > 0 && m_nControl > 0;
    }

    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_nHttp); }
    int EventsPort() const { return m_nEvents; }   // the room-event (socket.io) service
    pid_t Pid() const { return m_pid; }   // node's; -1 when not running

    // A GET of the site itself; empty when it failed.
    std::string Get(const std::string& path) const
    {
        httplib::Client client("127.0.0.1", m_nHttp);
        auto reply = client.Get(path);
        return reply && reply->status == 200 ? reply->body : std::string();
    }

    bool Reset() const { return Control("POST", "/reset", "{}").isObject(); }

    // The next reply of a path (see the control API's POST /script).
    bool Script(const Json::Value& script) const
    {
        Json::FastWriter writer;
        return Control("POST", "/script", writer.write(script))["ok"].asBool();
    }

    // Lets the requests held by the scripts of path go on (a script with "hold");
    // how many went, -1 when the call failed.
    int Release(const std::string& path) const
    {
        Json::Value body;
        body["path"] = path;
        Json::Value reply = Control("POST", "/release", Json::FastWriter().write(body));
        return reply.isObject() ? reply["released"].asInt() : -1;
    }

    // The recorded requests whose path starts with prefix.
    std::vector<std::string> RequestPaths(const std::string& prefix) const
    {
        std::vector<std::string> paths;
        Json::Value reply = Control("GET", "/requests?prefix=" + prefix, "");
        for (const Json::Value& request : reply["requests"])
            paths.push_back(request["path"].asString());
        return paths;
    }

    // Any call of the control API; a null value when it failed.
    Json::Value Call(const char* method, const std::string& path, const std::string& body = "") const
    {
        return Control(method, path, body);
    }

private:
    Json::Value Control(const char* method, const std::string& path, const std::string& body) const
    {
        httplib::Client client("127.0.0.1", m_nControl);
        auto reply = std::string(method) == "GET" ? client.Get(path) : client.Post(path, body, "application/json");
        Json::Value value;
        Json::Reader reader;
        if (!reply || !reader.parse(reply->body, value))
            return Json::Value();
        return value;
    }

    pid_t m_pid = -1;
    int m_nHttp = 0;
    int m_nControl = 0;
    int m_nEvents = 0;
};

// A test suite sharing one simulator, started once for the suite (each suite has
// its own: Derived is the suite's class).
template <class Derived>
class TSimulatorSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pSim = new CSiteSimulator;
        s_bStarted = s_pSim->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_pSim;
        s_pSim = nullptr;
    }
    static inline CSiteSimulator* s_pSim = nullptr;
    static inline bool s_bStarted = false;
};
