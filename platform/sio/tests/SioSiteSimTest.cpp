// The client against the site simulator's own room-event and remote-control
// services, the servers the programs talk to in end-to-end runs.
#include "sio/sio_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

// Starts the simulator as a child process, connects a real client to it over loopback and checks
// both directions of traffic. A test registers its listeners, connects, and emits its login or
// handshake from the open listener; once the answer is in, it injects an event through the
// simulator's control port and waits for it on the socket. The suite shares one simulator, while
// each test has its own client and inbox.
extern char** environ;

namespace {

const char* const kHostToken = "a0e69ff2e3a174ce956c19f6";   // fixture account host1, room 10001

// node site-sim/main.js on free ports; SIGTERM ends it.
class CSiteSim {
public:
    // Spawns node with its output on a pipe and reads one line from it, a JSON object naming the
    // ports. On false after the spawn, m_pid is still set, so the destructor ends the child.
    bool Start()
    {
        int out[2];
        if (pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Changes folder in the child only, so main.js is found there while the test's own working
        // folder stays put.
        posix_spawn_file_actions_addchdir_np(&actions, SITE_SIM_DIR);
        // Port 0 lets the system pick a free one, which is why the real numbers have to be read
        // back from the output.
        const char* argv[] = {"node", "main.js", "--http", "0", "--events", "0", "--remote", "0",
                              "--control", "0", "--rtmp", "0", nullptr};
        int rc = posix_spawnp(&m_pid, "node", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the write end, or read() would never see the pipe end
        // if node exits early.
        close(out[1]);
        if (rc != 0) {
            close(out[0]);
            return false;
        }
        std::string line;
        // A read may deliver only part of the line, so pieces are gathered until the newline
        // arrives.
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            char buffer[512];
            // The pipe ends when node does; the ceiling only bounds a hung start on a busy machine.
            ssize_t n = poll(&p, 1, 300000) > 0 ? read(out[0], buffer, sizeof(buffer)) : -1;
            if (n <= 0)
                break;
            line.append(buffer, n);
        }
        close(out[0]);
        rapidjson::Document ports;
        ports.Parse(line.c_str());
        if (!ports.IsObject() || !ports.HasMember("events"))
            return false;
        m_nEvents = ports["events"].GetInt();
        m_nRemote = ports["remote"].GetInt();
        m_nControl = ports["control"].GetInt();
        return true;
    }
    ~CSiteSim()
    {
        // The check matters beyond skipping a child that never ran: kill() with -1 would signal
        // every process the user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string EventsUrl() const { return "http://127.0.0.1:" + std::to_string(m_nEvents); }
    std::string RemoteUrl() const { return "http://127.0.0.1:" + std::to_string(m_nRemote); }
    // Answers how many sockets the simulator delivered to, or -1 when the request or its reply
    // fails, so a test can tell "nobody listening" (0) from a broken call.
    int Inject(const std::string& path, const std::string& json)
    {
        httplib::Client control("127.0.0.1", m_nControl);
        auto res = control.Post(path.c_str(), json, "application/json");
        rapidjson::Document reply;
        if (!res || res->status != 200 || reply.Parse(res->body.c_str()).HasParseError() || !reply.IsObject())
            return -1;
        return reply["delivered"].GetInt();
    }

private:
    pid_t m_pid = -1;
    int m_nEvents = 0, m_nRemote = 0, m_nControl = 0;
};

// Events seen by one socket, with a bounded wait for them.
struct stInbox {
    // Guards events, which listeners fill while the test waits in WaitFor.
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::vector<sio::message::ptr>> events;

    // The listener keeps this inbox's address, so the inbox must outlive event delivery on the
    // socket.
    void Listen(const sio::socket::ptr& s, const std::string& name)
    {
        s->on(name, [this, name](sio::event& e) {
            std::lock_guard<std::mutex> guard(lock);
            events[name].push_back(e.get_message());
            changed.notify_all();
        });
    }
    // Gives the first event of that name, or null after ten seconds. The event is not removed, so
    // a second call for the same name answers the same one at once.
    sio::message::ptr WaitFor(const std::string& name)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before sleeping, so an event that arrived before the call is not
        // missed.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return !events[name].empty(); });
        return events[name].empty() ? nullptr : events[name].front();
    }
};

class SioSiteSimTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static char s_szRoot[] = "/tmp/sio-sim-XXXXXX";
        // mkdtemp writes the final name into the array, which therefore cannot be a literal. The
        // variable is set before Start() because the child gets its environment at the spawn.
        if (mkdtemp(s_szRoot))
            setenv("KAVRO_APPDATA", s_szRoot, 1);
        s_pSim = new CSiteSim();
        if (!s_pSim->Start()) {
            delete s_pSim;
            s_pSim = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_pSim;
        s_pSim = nullptr;
    }
    // A fatal failure here keeps the test body from running, so the bodies use s_pSim without
    // checking it.
    void SetUp() override { ASSERT_NE(s_pSim, nullptr) << "site-sim did not start (run npm ci in site-sim)"; }

    static CSiteSim* s_pSim;
};
CSiteSim* SioSiteSimTest::s_pSim = nullptr;

// Builds an object message from name and value pairs; when a name occurs twice, the later value
// wins.
sio::message::ptr Object(std::initializer_list<std::pair<const char*, sio::message::ptr>> members)
{
    auto object = sio::object_message::create();
    for (const auto& m : members)
        object->get_map()[m.first] = m.second;
    return object;
}

TEST_F(SioSiteSimTest, RoomEventLoginIsAnsweredAndInjectedEventsArrive)
{
    sio::client c;
    stInbox inbox;
    sio::socket::ptr s = c.socket("");
    inbox.Listen(s, "login success");
    inbox.Listen(s, "play subtitle");
    // As the program's room-event connection does: log in from the open listener.
    c.set_open_listener([&] {
        c.socket("")->emit("login", Object({{"username", sio::string_message::create(kHostToken)},
                                            {"roomid", sio::string_message::create("10001")},
                                            {"clienttype", sio::int_message::create(3)}}));
    });
    c.connect(s_pSim->EventsUrl());
    // The event injected next is addressed to room 10001, so the login that names this room must
    // be answered first.
    ASSERT_NE(inbox.WaitFor("login success"), nullptr);

    EXPECT_EQ(1, s_pSim->Inject("/inject/event",
                                R"({"name":"play subtitle","room":"10001","data":{"msg":"今晚八点开播"}})"));
    sio::message::ptr subtitle = inbox.WaitFor("play subtitle");
    ASSERT_NE(subtitle, nullptr);
    ASSERT_EQ(subtitle->get_flag(), sio::message::flag_object);
    EXPECT_EQ(subtitle->get_map().at("msg")->get_string(), "今晚八点开播");
    // Closes while inbox still exists: it is declared after c and so destroyed before it, yet the
    // listeners point into it.
    c.sync_close();
}

TEST_F(SioSiteSimTest, RemoteControlHandshakeAndCommand)
{
    sio::client c;
    stInbox inbox;
    sio::socket::ptr s = c.socket("");
    inbox.Listen(s, "handshake");
    inbox.Listen(s, "set subtitle");
    c.set_open_listener([&] {
        c.socket("")->emit("handshake", Object({{"username", sio::string_message::create(kHostToken)}}));
    });
    c.connect(s_pSim->RemoteUrl());
    // Request and answer share the name "handshake"; the inbox records only what the server sends,
    // so this is the answer.
    sio::message::ptr reply = inbox.WaitFor("handshake");
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->get_map().at("ret")->get_string(), "success");

    // Unlike the room event, this command names no room; the expected count of 1 is this test's
    // one connection.
    EXPECT_EQ(1, s_pSim->Inject("/inject/remote", R"({"name":"set subtitle","data":{"subtitle":"比分更新"}})"));
    sio::message::ptr command = inbox.WaitFor("set subtitle");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->get_map().at("subtitle")->get_string(), "比分更新");
    c.sync_close();
}

}  // namespace
