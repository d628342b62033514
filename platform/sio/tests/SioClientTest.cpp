// sio::client against a real socket.io 2.x server (tests/server/server.js,
// started with node on a free loopback port). Each test uses its own "tag" so the
// server's control API acts on that test's connection only.
#include "sio/sio_client.h"
#include "win32/LogSink.h"
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

// The environment handed on to node; POSIX leaves it to the program to declare this variable.
extern char** environ;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A node process running server.js; closing its stdin ends it.
class CNodeServer {
public:
    // Spawns node with its stdin and stdout on pipes and blocks until it prints a line of JSON
    // with its port, for example {"port":40123}. The members are filled in before that wait, so
    // when the wait fails the destructor still closes the pipes and ends the process.
    bool Start(const std::vector<std::string>& extraArgs = {})
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdin becomes the read end of one pipe and its stdout the write end of the
        // other.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends. Holding the write end of its own stdin, it
        // would never see the end of input when the destructor closes ours.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // server.js is passed as a relative name, so node has to start in the directory that holds
        // it.
        posix_spawn_file_actions_addchdir_np(&actions, SIO_TEST_SERVER_DIR);
        std::vector<std::string> args = {"node", "server.js"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        // argv points into the strings of args, so args may not change between here and the spawn.
        // The null pointer added last ends the list.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&m_pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up the child's ends. With out[1] still open here, the read below would
        // never report the end of the pipe if node exits early.
        close(in[0]);
        close(out[1]);
        m_nStdin = in[1];
        m_nStdout = out[0];
        if (rc != 0)
            return false;
        // A pipe may deliver the line in pieces, so they are joined until a newline has been seen.
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{m_nStdout, POLLIN, 0};
            // The pipe ends when node does; the ceiling only bounds a hung start.
            if (poll(&p, 1, 300000) <= 0)
                return false;
            char buffer[256];
            ssize_t n = read(m_nStdout, buffer, sizeof(buffer));
            if (n <= 0)
                return false;
            line.append(buffer, n);
        }
        rapidjson::Document doc;
        doc.Parse(line.c_str());
        if (!doc.IsObject() || !doc.HasMember("port"))
            return false;
        m_nPort = doc["port"].GetInt();
        return true;
    }

    // Closing stdin asks node to end. It is then checked up to 50 times, 20 ms apart, so it has
    // about one second to leave by itself; a process still there after that is killed and waited
    // for, which keeps it from staying behind as a zombie.
    ~CNodeServer()
    {
        if (m_nStdin >= 0)
            close(m_nStdin);
        if (m_nStdout >= 0)
            close(m_nStdout);
        if (m_pid > 0) {
            for (int i = 0; i < 50 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                usleep(20000);
            if (kill(m_pid, SIGKILL) == 0)
                waitpid(m_pid, nullptr, 0);
        }
    }

    int Port() const { return m_nPort; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_nPort); }

    // The server answers a control once it has acted (sent 10 MB, say), which on busy
    // cores takes longer than the HTTP client's default 5 s.
    httplib::Client Http() const
    {
        httplib::Client http("127.0.0.1", m_nPort);
        http.set_read_timeout(120, 0);
        return http;
    }
    // Runs one action of the server's control API on the connection with this tag and returns once
    // the server has answered. extra is appended to the query as it stands, so it brings its own
    // separator, as in "&n=3". False means no answer as well as any status other than 200.
    bool Control(const std::string& action, const std::string& tag, const std::string& extra = "")
    {
        httplib::Client http = Http();
        auto res = http.Get(("/ctl/" + action + "?tag=" + tag + extra).c_str());
        return res && res->status == 200;
    }
    // The frame travels as the request body, so it may hold NUL bytes or invalid UTF-8. kind is
    // the control's name: the tests use "raw" for text frames and "binary" for binary ones.
    bool SendFrame(const std::string& kind, const std::string& tag, const std::string& body)
    {
        httplib::Client http = Http();
        auto res = http.Post(("/ctl/" + kind + "?tag=" + tag).c_str(), body, "application/octet-stream");
        return res && res->status == 200;
    }
    // The server's counters for one tag.
    bool Stats(const std::string& tag, rapidjson::Document& doc)
    {
        httplib::Client http = Http();
        auto res = http.Get(("/stats?tag=" + tag).c_str());
        if (!res || res->status != 200)
            return false;
        // Parsing again replaces the earlier content, so a caller can poll with one and the same
        // document.
        doc.Parse(res->body.c_str());
        return doc.IsObject();
    }
    // Gives 0 for an event the server has not counted yet and also for a failed request, so a
    // caller that polls for a number must bound its wait.
    int EventCount(const std::string& tag, const char* name)
    {
        rapidjson::Document doc;
        if (!Stats(tag, doc) || !doc["events"].HasMember(name))
            return 0;
        return doc["events"][name].GetInt();
    }

private:
    // A negative value marks what was never created, and the destructor passes over it.
    pid_t m_pid = -1;
    int m_nStdin = -1;
    int m_nStdout = -1;
    int m_nPort = 0;
};

// Everything the listeners saw, with a way to wait for it.
struct stRecorder {
    // Guards the counters, lists and events, which the client's network thread changes while the
    // test thread waits for them.
    std::mutex lock;
    std::condition_variable changed;
    int opens = 0, fails = 0, closes = 0, socketOpens = 0, socketCloses = 0, reconnectings = 0;
    std::vector<sio::client::close_reason> closeReasons;
    std::vector<unsigned> delays;
    // When a delay was announced and when the attempt after it began. Entries with the same index
    // belong together, and their difference is the time really waited.
    std::vector<Clock::time_point> reconnectAt, reconnectingAt;
    // One entry per delivery under each name: events["echo"][0][1] is the second argument of the
    // first echo.
    std::map<std::string, std::vector<sio::message::list>> events;
    std::atomic<int> calls{0}; // every listener call, for "nothing after close"

    // Runs the change under the lock and then wakes the waiter, so WaitFor never sees half a
    // change. The change must not call Note, WaitFor or Count itself: each of them locks the same
    // mutex, which is not recursive.
    void Note(const std::function<void()>& change)
    {
        ++calls;
        std::lock_guard<std::mutex> guard(lock);
        change();
        changed.notify_all();
    }
    // The condition runs with the lock held, so it reads the fields directly and must not call
    // Count. It is tested before the first wait as well, so a change made before this call is not
    // missed. The result is false if the condition still does not hold when the bound has passed.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 15s)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, bound, done);
    }
    // The listeners hold the address of this recorder, so the client must have stopped calling
    // them before it goes away. In the tests the recorder is usually declared after the client and
    // is therefore destroyed first, which is why sync_close has to come before the end of the
    // scope.
    void Attach(sio::client& c)
    {
        c.set_open_listener([this] { Note([this] { ++opens; }); });
        c.set_fail_listener([this] { Note([this] { ++fails; }); });
        c.set_close_listener([this](sio::client::close_reason r) { Note([this, r] { ++closes; closeReasons.push_back(r); }); });
        c.set_reconnect_listener([this](unsigned, unsigned delay) {
            Note([this, delay] { delays.push_back(delay); reconnectAt.push_back(Clock::now()); });
        });
        c.set_reconnecting_listener([this] { Note([this] { ++reconnectings; reconnectingAt.push_back(Clock::now()); }); });
        c.set_socket_open_listener([this](const std::string&) { Note([this] { ++socketOpens; }); });
        c.set_socket_close_listener([this](const std::string&) { Note([this] { ++socketCloses; }); });
    }
    void Listen(const sio::socket::ptr& s, const std::string& name)
    {
        // The list is copied because the event lives only as long as the listener call. Capturing
        // ev by reference is enough for the inner function, which Note runs before it returns.
        s->on(name, [this, name](sio::event& ev) { Note([this, name, &ev] { events[name].push_back(ev.get_messages()); }); });
    }
    size_t Count(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(lock);
        // A name not seen so far gets an empty entry here, so the answer is 0 and no lookup can
        // fail.
        return events[name].size();
    }
};

// A loopback port that nothing listens on.
int ClosedPort()
{
    // Binding to port 0 makes the kernel choose a free port, and getsockname tells which one. The
    // socket never listens and is closed again, so connecting to the port is refused instead of
    // being left to wait.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr*)&addr, sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, (sockaddr*)&addr, &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The client's log lines, as the program's logger would receive them.
std::mutex g_logLock;
// Collects for the whole suite and is never cleared, so a search in it also finds lines of earlier
// tests.
std::wstring g_logText;

void CollectLogLine(const wchar_t* file, int line, int level, const wchar_t* format, va_list args)
{
    // A line too long for 2048 wide characters is left out whole, because vswprintf then returns a
    // negative value instead of cutting the text. Formatting needs no lock; only the append does.
    wchar_t text[2048];
    if (vswprintf(text, 2048, format, args) < 0) return;
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logText += text;
    g_logText += L"\n";
}

// The log lines written so far (our lines are ASCII).
std::string ReadLogText()
{
    std::lock_guard<std::mutex> lock(g_logLock);
    std::string text;
    for (wchar_t c : g_logText) text += c < 0x80 ? (char)c : '?';
    return text;
}

// The name of the running test, for example TenMegabyteEventArrivesWhole. It differs for each test
// of the suite, and being made of identifier characters it can go into a query without encoding.
std::string TestTag()
{
    return ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// One node process serves the whole suite, and the tests are kept apart by their tags alone. If it
// does not start, the pointer stays null and the assertion in SetUp fails each test before its
// body can use the server.
class SioClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Installed before the first client exists, so the log is collected from its first line
        // on.
        SetLogSink(&CollectLogLine);
        s_pServer = new CNodeServer();
        if (!s_pServer->Start()) {
            delete s_pServer;
            s_pServer = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        // The pointer is null after a failed start, which delete accepts.
        delete s_pServer;
        s_pServer = nullptr;
    }
    void SetUp() override { ASSERT_NE(s_pServer, nullptr) << "node server.js did not start (run npm ci in tests/server)"; }

    // Connects with this test's tag and waits until the default namespace is open.
    bool ConnectAndJoin(sio::client& c, stRecorder& rec)
    {
        // The listeners go in before connect, as the network thread could otherwise report the
        // opening before anything records it.
        rec.Attach(c);
        c.connect(s_pServer->Url(), {{"tag", TestTag()}});
        return rec.WaitFor([&] { return rec.socketOpens >= 1; });
    }
    // An echo round trip: proves the connection carries events both ways.
    bool EchoRoundTrip(const sio::socket::ptr& s, stRecorder& rec, const std::string& marker)
    {
        // Needs a recorder that already listens for "echo". The count taken before the emit
        // separates the new echo from earlier ones, and the marker makes sure it is the answer to
        // this very emit.
        size_t before = rec.Count("echo");
        s->emit("echo", sio::message::list(marker));
        return rec.WaitFor([&] {
            return rec.events["echo"].size() > before && rec.events["echo"].back()[0]->get_string() == marker;
        });
    }

    static CNodeServer* s_pServer;
};
CNodeServer* SioClientTest::s_pServer = nullptr;

TEST_F(SioClientTest, ConnectRunsTheOpenAndSocketOpenListeners)
{
    sio::client c;
    stRecorder rec;
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    EXPECT_TRUE(c.opened());
    // The namespace opens on top of the connection, so the open listener has already run once when
    // the wait for the namespace ends.
    EXPECT_EQ(rec.opens, 1);
    EXPECT_EQ(rec.fails, 0);
    rapidjson::Document stats;
    ASSERT_TRUE(s_pServer->Stats(TestTag(), stats));
    EXPECT_EQ(stats["connected"].GetInt(), 1) << "the query value reached the server";
    // These compare pointers: both spellings must give the same socket object, while a namespace
    // other than the default one gives null.
    EXPECT_EQ(c.socket("/"), c.socket("")) << "\"\" and \"/\" are the same default namespace";
    EXPECT_EQ(c.socket("/other"), nullptr);
    c.sync_close();
    EXPECT_FALSE(c.opened());
}

TEST_F(SioClientTest, LoginEmittedFromTheOpenListenerIsAnswered)
{
    sio::client c;
    stRecorder rec;
    rec.Attach(c);
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "login success");
    // As the room-event connection does: log in from the open listener, before "40" may have arrived.
    c.set_open_listener([&] {
        auto login = sio::object_message::create();
        login->get_map()["username"] = sio::string_message::create("token-1");
        login->get_map()["roomid"] = sio::string_message::create("1001");
        login->get_map()["clienttype"] = sio::int_message::create(3);
        c.socket("")->emit("login", login);
        rec.Note([&] { ++rec.opens; });
    });
    c.connect(s_pServer->Url(), {{"tag", TestTag()}});
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.events["login success"].empty(); }));
    // First delivery, first argument. The room id went out as text and the client type as a
    // number, and both must come back in that type: "1001" may not turn into 1001.
    const sio::message::ptr& reply = rec.events["login success"][0][0];
    ASSERT_EQ(reply->get_flag(), sio::message::flag_object);
    EXPECT_EQ(reply->get_map().at("username")->get_string(), "token-1");
    EXPECT_EQ(reply->get_map().at("roomid")->get_flag(), sio::message::flag_string);
    EXPECT_EQ(reply->get_map().at("clienttype")->get_flag(), sio::message::flag_integer);
    EXPECT_EQ(reply->get_map().at("clienttype")->get_int(), 3);

    // The reply alone could hide two conversions that cancel each other, so the arguments as the
    // server recorded them are checked too.
    rapidjson::Document stats;
    ASSERT_TRUE(s_pServer->Stats(TestTag(), stats));
    const auto& sent = stats["last"]["login"][0];
    EXPECT_STREQ(sent["roomid"].GetString(), "1001");
    EXPECT_TRUE(sent["clienttype"].IsInt());
    c.sync_close();
}

TEST_F(SioClientTest, ArgumentTypesArePreserved)
{
    sio::client c;
    stRecorder rec;
    sio::socket::ptr s = c.socket("");
    // Registered before connecting; the socket object exists from the start, whether or not there
    // is a connection.
    rec.Listen(s, "types");
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    ASSERT_TRUE(s_pServer->Control("emit-types", TestTag()));
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.events["types"].empty(); }));
    const auto& m = rec.events["types"][0][0]->get_map();
    EXPECT_EQ(m.at("int")->get_flag(), sio::message::flag_integer);
    EXPECT_EQ(m.at("int")->get_int(), 42);
    EXPECT_EQ(m.at("negative")->get_int(), -7);
    // This is 2^53 - 1, the largest integer up to which a JavaScript number is exact, so node can
    // still send it unchanged. It does not fit in 32 bits, so it also shows that integers are kept
    // in 64.
    EXPECT_EQ(m.at("big")->get_int(), 9007199254740991LL);
    // JSON has a single number type, so the flag follows from the value as written: 42 becomes an
    // integer and 1.5 a double.
    EXPECT_EQ(m.at("float")->get_flag(), sio::message::flag_double);
    EXPECT_EQ(m.at("float")->get_double(), 1.5);
    // Strings are held as UTF-8 bytes; this one mixes characters of one, two and three bytes.
    EXPECT_EQ(m.at("string")->get_string(), "h\xC3\xA9llo \xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(m.at("yes")->get_flag(), sio::message::flag_boolean);
    EXPECT_TRUE(m.at("yes")->get_bool());
    EXPECT_FALSE(m.at("no")->get_bool());
    EXPECT_EQ(m.at("nothing")->get_flag(), sio::message::flag_null);
    EXPECT_EQ(m.at("object")->get_map().at("inner")->get_string(), "x");
    const auto& array = m.at("array")->get_vector();
    ASSERT_EQ(array.size(), 5u);
    EXPECT_EQ(array[0]->get_flag(), sio::message::flag_integer);
    EXPECT_EQ(array[1]->get_flag(), sio::message::flag_string);
    EXPECT_EQ(array[2]->get_flag(), sio::message::flag_double);
    EXPECT_EQ(array[3]->get_flag(), sio::message::flag_null);
    EXPECT_EQ(array[4]->get_flag(), sio::message::flag_boolean);
    c.sync_close();
}

TEST_F(SioClientTest, EchoedArgumentsComeBackUnchanged)
{
    sio::client c;
    stRecorder rec;
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    auto nested = sio::object_message::create();
    // The quote in the key and the line break in the value have to be escaped in the packet and
    // restored on the way back; the last character takes four bytes in UTF-8.
    nested->insert("quote\"key", "line\nbreak \xF0\x9F\x98\x80");
    auto array = sio::array_message::create();
    array->push(sio::int_message::create(-9007199254740991LL));
    // 0.1 has no exact binary form. The comparison for equality further down holds only if the
    // encoder writes enough digits to read the same double back.
    array->push(sio::double_message::create(0.1));
    nested->insert("array", array);
    // One argument of each type in a single emit. The empty string, false and null must each keep
    // their place and type, so that six arguments go out and six come back.
    s->emit("echo", sio::message::list{sio::int_message::create(7), sio::double_message::create(-2.25),
                                       sio::string_message::create(""), sio::bool_message::create(false),
                                       sio::null_message::create(), nested});
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.events["echo"].empty(); }));
    const sio::message::list& back = rec.events["echo"][0];
    ASSERT_EQ(back.size(), 6u);
    EXPECT_EQ(back[0]->get_int(), 7);
    EXPECT_EQ(back[1]->get_flag(), sio::message::flag_double);
    EXPECT_EQ(back[1]->get_double(), -2.25);
    EXPECT_EQ(back[2]->get_flag(), sio::message::flag_string);
    EXPECT_EQ(back[3]->get_flag(), sio::message::flag_boolean);
    EXPECT_EQ(back[4]->get_flag(), sio::message::flag_null);
    const auto& m = back[5]->get_map();
    EXPECT_EQ(m.at("quote\"key")->get_string(), "line\nbreak \xF0\x9F\x98\x80");
    EXPECT_EQ(m.at("array")->get_vector()[0]->get_int(), -9007199254740991LL);
    EXPECT_EQ(m.at("array")->get_vector()[1]->get_double(), 0.1);
    c.sync_close();
}

TEST_F(SioClientTest, EventWithoutArgumentArrivesWithANullMessage)
{
    sio::client c;
    stRecorder rec;
    sio::socket::ptr s = c.socket("");
    sio::message::ptr first;
    // Keeps get_message beside the full list. Without arguments the list is empty, yet get_message
    // still returns a message of the null type and not a null pointer, so a listener can ask it
    // for its map and find that empty.
    s->on("bare", [&](sio::event& ev) { rec.Note([&] { first = ev.get_message(); rec.events["bare"].push_back(ev.get_messages()); }); });
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    ASSERT_TRUE(s_pServer->Control("emit-bare", TestTag()));
    ASSERT_TRUE(rec.WaitFor([&] { return !rec.events["bare"].empty(); }));
    EXPECT_EQ(rec.events["bare"][0].size(), 0u);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->get_flag(), sio::message::flag_null);
    EXPECT_TRUE(first->get_map().empty());
    c.sync_close();
}

TEST_F(SioClientTest, OffAndOffAllStopDelivery)
{
    sio::client c;
    stRecorder rec;
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    rec.Listen(s, "types");
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    // An event that does not arrive cannot be waited for. The echo requested after it serves as
    // the sign: when that is back, the types event has already passed without a listener.
    s->off("types");
    ASSERT_TRUE(s_pServer->Control("emit-types", TestTag()));
    ASSERT_TRUE(EchoRoundTrip(s, rec, "after off")) << "events keep their order, so types came before";
    EXPECT_EQ(rec.Count("types"), 0u);
    s->off_all();
    s->emit("echo", sio::message::list("unheard"));
    // Once the server has it, its reply is on the way ahead of anything emitted later.
    auto deadline = Clock::now() + 10s;
    // No listener is left to report the reply, so the server's own count is polled instead. It
    // reaches 2 with the echo of the round trip and the unheard one.
    while (s_pServer->EventCount(TestTag(), "echo") < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(s_pServer->EventCount(TestTag(), "echo"), 2);
    rec.Listen(s, "types");
    ASSERT_TRUE(s_pServer->Control("emit-types", TestTag()));
    // This types event was sent after the reply to the unheard echo. Its arrival therefore proves
    // that the reply came in before it, and the echo count still being 1 proves that nobody was
    // called for it.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events["types"].size() == 1; }));
    EXPECT_EQ(rec.Count("echo"), 1u) << "the echo after off_all had no listener";
    c.sync_close();
}

TEST_F(SioClientTest, LostConnectionReconnectsWithGrowingDelays)
{
    sio::client c;
    stRecorder rec;
    // A low start and a low limit let the delays reach the limit within four attempts.
    c.set_reconnect_delay(100);
    c.set_reconnect_delay_max(250);
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    // Three refused handshakes after the loss make the delays grow before the fourth attempt succeeds.
    ASSERT_TRUE(s_pServer->Control("refuse", TestTag(), "&n=3"));
    // The refusals are ordered before the drop, because the first retry follows 100 ms after the
    // loss and could otherwise still be accepted.
    ASSERT_TRUE(s_pServer->Control("drop", TestTag()));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.opens == 2 && rec.socketOpens == 2; }));
    {
        std::lock_guard<std::mutex> guard(rec.lock);
        // Each delay is one and a half times the one before: 100, 150, 225, and then 337, which
        // the limit cuts to 250.
        EXPECT_EQ(rec.delays, (std::vector<unsigned>{100, 150, 225, 250}));
        EXPECT_EQ(rec.reconnectings, 4);
        ASSERT_EQ(rec.reconnectAt.size(), 4u);
        ASSERT_EQ(rec.reconnectingAt.size(), 4u);
        // Only the lower bound is checked, since a busy machine may start an attempt late but none
        // may start early.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_GE(rec.reconnectingAt[i] - rec.reconnectAt[i], std::chrono::milliseconds(rec.delays[i]))
                << "attempt " << i + 1 << " waited its delay";
        // A loss that is followed by retries closes the namespace once. It is neither a failure
        // nor a close of the client, as those two report that the client has given up or was
        // closed.
        EXPECT_EQ(rec.socketCloses, 1);
        EXPECT_EQ(rec.fails, 0);
        EXPECT_EQ(rec.closes, 0);
    }
    rapidjson::Document stats;
    ASSERT_TRUE(s_pServer->Stats(TestTag(), stats));
    // The first connection, three refused attempts and the one that succeeded.
    EXPECT_EQ(stats["handshakes"].GetInt(), 5);
    EXPECT_TRUE(c.opened());
    EXPECT_TRUE(EchoRoundTrip(s, rec, "after reconnect")) << "listeners survive the reconnect";
    c.sync_close();
}

// Ways the connection ends from the other side; each must end in a new connection.
TEST_F(SioClientTest, ConnectionEndingFramesLeadToAReconnect)
{
    struct stCase {
        const char* name;
        // Makes the server end the connection in one particular way; false means the control
        // itself failed.
        std::function<bool(const std::string& tag)> act;
    } cases[] = {
        {"server disconnects the socket", [](const std::string& tag) { return s_pServer->Control("kick", tag); }},
        {"engine.io close packet", [](const std::string& tag) { return s_pServer->SendFrame("raw", tag, "1"); }},
        {"text frame beyond the 16 MB limit", [](const std::string& tag) { return s_pServer->Control("emit-big", tag, "&n=" + std::to_string(20 << 20)); }},
        {"invalid UTF-8 in a text frame", [](const std::string& tag) { return s_pServer->SendFrame("raw", tag, "42[\"big\",\"\xff\xfe\"]"); }},
        {"server stops answering pings", [](const std::string& tag) { return s_pServer->Control("mute-pong", tag); }},
    };
    sio::client c;
    stRecorder rec;
    c.set_reconnect_delay(50);
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    // Only the two refused frames carry this event. One is 20 << 20 = 20971520 bytes, above the
    // limit of 16 MB, and the other holds the bytes FF and FE, which never occur in UTF-8.
    rec.Listen(s, "big");
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    int opens = 1;
    // Each row must cost exactly one connection: the count goes from 1 to 2 with the first row and
    // reaches 6 with the fifth. A row begins only after the namespace is open again, as its
    // control needs a live connection to act on.
    for (const stCase& row : cases) {
        ASSERT_TRUE(row.act(TestTag())) << row.name;
        ++opens;
        ASSERT_TRUE(rec.WaitFor([&] { return rec.opens == opens && rec.socketOpens == opens; })) << row.name;
        EXPECT_TRUE(EchoRoundTrip(s, rec, row.name)) << row.name;
    }
    EXPECT_EQ(rec.Count("big"), 0u) << "nothing of the refused frames was delivered";
    EXPECT_EQ(rec.fails, 0);
    c.sync_close();
}

// Bad input is dropped and the connection goes on: after each frame an echo
// still comes back, no reconnect happened and no bogus event was delivered.
TEST_F(SioClientTest, BadPacketsAreDroppedAndTheConnectionStays)
{
    // Valid JSON but for its depth, so it has to be refused for the nesting and not for the
    // syntax. A parser that calls itself once per level would use up the stack here.
    const std::string deep = "42[\"probe\"," + std::string(100000, '[') + std::string(100000, ']') + "]";
    struct stCase {
        // The text exactly as it is sent. The first digit is the engine.io type, where 4 carries a
        // socket.io packet whose own type is the next digit. So 42 begins an event, and
        // 42["probe"] would be a good one that reaches the listener.
        std::string frame;
        const char* why;
    } cases[] = {
        {"", "empty frame"},
        {"x", "unknown engine.io packet type"},
        {"9abc", "engine.io type beyond 6"},
        {"0{\"sid\":\"again\",\"pingInterval\":1}", "second open packet"},
        {"2", "server ping (answered, harmless)"},
        {"3", "pong never asked for"},
        {"5", "upgrade packet"},
        {"6", "noop packet"},
        {"4", "empty socket.io packet"},
        {"47", "socket.io type beyond 6"},
        {"4x", "socket.io type not a digit"},
        {"42", "event without data"},
        {"42[", "truncated JSON"},
        {"42{\"probe\":1}", "event data not an array"},
        {"42[]", "event without a name"},
        {"42[1,\"probe\"]", "event name not a string"},
        {"42[\"probe\",1e999]", "number out of range"},
        {"42[\"probe\",\"\\ud800\"]", "lone surrogate escape"},
        {"42[\"probe\"] trailing", "text after the JSON"},
        {deep, "nesting 100000 deep"},
        {"42/other,[\"probe\"]", "event of another namespace"},
        {"4212345678901234567890[\"probe\"]", "packet id too long"},
        {"431[\"probe\"]", "acknowledgement never asked for"},
        {"44\"not allowed\"", "error packet"},
        {"451-[\"probe\",{\"_placeholder\":true,\"num\":0}]", "binary event"},
        {"45[\"probe\"]", "binary event without attachment count"},
    };
    sio::client c;
    stRecorder rec;
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    rec.Listen(s, "probe");
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    // The echo is requested after the frame was sent and frames keep their order, so its return
    // shows that the client has dealt with the bad frame and still works.
    for (const stCase& row : cases) {
        ASSERT_TRUE(s_pServer->SendFrame("raw", TestTag(), row.frame)) << row.why;
        EXPECT_TRUE(EchoRoundTrip(s, rec, row.why)) << row.why;
    }
    // The length is given because the data begins with a NUL byte, at which a string built from
    // the bare literal would end. Three bytes and the five of "probe" make the 8 expected in the
    // log line below.
    ASSERT_TRUE(s_pServer->SendFrame("binary", TestTag(), std::string("\x00\x01\x02probe", 8)));
    EXPECT_TRUE(EchoRoundTrip(s, rec, "binary frame"));
    EXPECT_EQ(rec.Count("probe"), 0u);
    EXPECT_EQ(rec.opens, 1) << "no frame cost the connection";
    EXPECT_EQ(rec.socketCloses, 0);
    c.sync_close();
    // A dropped packet reaches no listener, so the log is the one place where the reason for
    // dropping it can be checked.
    std::string log = ReadLogText();
    EXPECT_NE(log.find("bad event dropped (invalid JSON"), std::string::npos);
    EXPECT_NE(log.find("JSON nested too deep"), std::string::npos);
    EXPECT_NE(log.find("binary frame of 8 bytes ignored"), std::string::npos);
    EXPECT_NE(log.find("unknown Engine.IO packet dropped"), std::string::npos);
}

TEST_F(SioClientTest, TenMegabyteEventArrivesWhole)
{
    // 10485760 bytes, which stays below the limit of 16 MB for one frame.
    const size_t size = 10u << 20;
    sio::client c;
    stRecorder rec;
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "big");
    rec.Listen(s, "echo");
    // The shared server's heartbeat (a ping due every second) races a transfer this
    // long on busy cores, while the client's one thread reads it: a server of its
    // own waits a minute for the ping.
    CNodeServer server;
    ASSERT_TRUE(server.Start({"--ping-timeout", "60000"}));
    rec.Attach(c);
    c.connect(server.Url(), {{"tag", TestTag()}});
    ASSERT_TRUE(rec.WaitFor([&] { return rec.socketOpens >= 1; }));
    ASSERT_TRUE(server.Control("emit-big", TestTag(), "&n=" + std::to_string(size)));
    // Ten megabytes through the sanitizers on busy cores take far longer than on an
    // idle machine: the ceiling is only there to end a broken run.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events["big"].size() == 1; }, 180s))
        << rec.opens << " opens, " << rec.closes << " closes";
    const std::string& text = rec.events["big"][0][0]->get_string();
    EXPECT_EQ(text.size(), size);
    // No character other than 'a' was found, so nothing was damaged or mixed in where the pieces
    // were joined. With the size checked as well, the text is complete.
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
    EXPECT_TRUE(EchoRoundTrip(s, rec, "after big"));
    // A second open would mean that the connection was lost during the transfer and made again.
    EXPECT_EQ(rec.opens, 1);
    c.sync_close();
}

TEST_F(SioClientTest, SyncCloseEndsTheConnectionAndSilencesTheListeners)
{
    // Held by pointer so that the client can be destroyed in the middle of the test, while the
    // recorder and the socket live on.
    auto c = std::make_unique<sio::client>();
    stRecorder rec;
    sio::socket::ptr s = c->socket("");
    rec.Listen(s, "types");
    rec.Listen(s, "echo");
    ASSERT_TRUE(ConnectAndJoin(*c, rec));

    auto start = Clock::now();
    c->sync_close();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(c->opened());
    // Taken after sync_close has returned. From here on the number may not change, whatever the
    // server sends or the socket is asked to emit.
    int callsAtClose = rec.calls;
    EXPECT_EQ(rec.closes, 1);
    ASSERT_EQ(rec.closeReasons.size(), 1u);
    EXPECT_EQ(rec.closeReasons[0], sio::client::close_reason_normal);
    // The close also reports the end of the namespace, once, in addition to the client's own close
    // listener.
    EXPECT_EQ(rec.socketCloses, 1);

    // The server lets go of the socket; whatever it or we send now reaches no listener.
    auto deadline = Clock::now() + 5s;
    rapidjson::Document stats;
    // Stats is called first in the condition, so the connected count is read only from a reply
    // that was just parsed.
    while (Clock::now() < deadline && (!s_pServer->Stats(TestTag(), stats) || stats["connected"].GetInt() != 0))
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(stats["connected"].GetInt(), 0);
    s->emit("echo", sio::message::list("after close"));
    // The control answers once the server has emitted: whatever could arrive has.
    ASSERT_TRUE(s_pServer->Control("emit-types", TestTag()));
    EXPECT_EQ(rec.calls, callsAtClose);
    // The emit made after the close never reached the server.
    EXPECT_EQ(s_pServer->EventCount(TestTag(), "echo"), 0);

    c->sync_close(); // a second close is harmless
    c.reset();
    s->emit("echo", sio::message::list("client gone")); // the socket outlives its client safely
    EXPECT_EQ(rec.calls, callsAtClose);
}

// Many small frames arrive in each read: every one of them reaches the listener,
// once and in the order sent, and the connection stays up.
TEST_F(SioClientTest, FloodArrivesWholeAndInOrder)
{
    const int count = 50000;
    sio::client c;
    stRecorder rec;
    std::atomic<int> received{0}, outOfOrder{0};
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    s->on("tick", [&](sio::event& ev) {
        // Ticks are numbered from 1, so the next one must carry one more than the number received
        // so far. A tick without "i" would throw out of the listener, which Dispatch logs and
        // ignores; it would not be counted, and the wait below would run out.
        if (ev.get_message()->get_map().at("i")->get_int() != received + 1)
            ++outOfOrder;
        int now = ++received;
        // received is not a field of the recorder, so a waiter would not notice its last step. The
        // empty change does nothing but wake it to test its condition again, and doing that once
        // avoids 50000 wake-ups.
        if (now == count)
            rec.Note([] {});
    });
    // Under the sanitizers the server runs far ahead of the client, and a pong waits
    // behind what it already sent: a server of its own waits a minute for the ping.
    CNodeServer server;
    ASSERT_TRUE(server.Start({"--ping-timeout", "60000"}));
    rec.Attach(c);
    c.connect(server.Url(), {{"tag", TestTag()}});
    ASSERT_TRUE(rec.WaitFor([&] { return rec.socketOpens >= 1; }));
    ASSERT_TRUE(server.Control("flood", TestTag(), "&n=" + std::to_string(count)));
    ASSERT_TRUE(rec.WaitFor([&] { return received == count; }, 180s))
        << received.load() << " of " << count << ", " << rec.opens << " opens";
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(EchoRoundTrip(s, rec, "after the flood"));
    c.sync_close();
    // Checked again after the close: a tick delivered twice would have pushed the number beyond
    // the count.
    EXPECT_EQ(received, count);
    EXPECT_EQ(rec.opens, 1) << "the connection was lost during the flood";
}

TEST_F(SioClientTest, NoListenerRunsAfterSyncCloseEvenWhileEventsStream)
{
    sio::client c;
    stRecorder rec;
    std::atomic<int> ticks{0};
    std::atomic<bool> closed{false};
    std::atomic<int> lateCalls{0};
    sio::socket::ptr s = c.socket("");
    // Counts with atomics and leaves the recorder out, so a call that comes too late is seen
    // however it falls in time.
    s->on("tick", [&](sio::event&) {
        if (closed)
            ++lateCalls;
        ++ticks;
    });
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    // Far more ticks than the 5000 waited for, so that the stream is still running when the close
    // comes.
    ASSERT_TRUE(s_pServer->Control("flood", TestTag(), "&n=1000000"));
    // A generous ceiling: under the sanitizers on a busy machine 5000 ticks took over 10 s.
    auto deadline = Clock::now() + 120s;
    while (ticks < 5000 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GE(ticks, 5000);
    c.sync_close();
    // Set only when sync_close has returned. Calls made while it was closing are allowed; a
    // listener that finds this true has run too late.
    closed = true;
    int atClose = ticks;
    // Once the server has let go of the socket, nothing of the flood is on its way.
    rapidjson::Document stats;
    deadline = Clock::now() + 5s;
    while (Clock::now() < deadline && (!s_pServer->Stats(TestTag(), stats) || stats["connected"].GetInt() != 0))
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(stats["connected"].GetInt(), 0);
    EXPECT_EQ(ticks, atClose);
    EXPECT_EQ(lateCalls, 0);
    // Had all the ticks arrived before the close, the test would have shown nothing about closing
    // in mid-stream.
    EXPECT_LT(atClose, 1000000) << "the close cut the stream short";
}

TEST_F(SioClientTest, SyncCloseIsBoundedWhenTheServerDoesNotAnswer)
{
    sio::client c;
    stRecorder rec;
    ASSERT_TRUE(ConnectAndJoin(c, rec));
    // From here the server gives no answer, so a close that waited for one without a limit would
    // hang.
    ASSERT_TRUE(s_pServer->Control("freeze", TestTag()));
    auto start = Clock::now();
    c.sync_close();
    // The caller gets its thread back within a second, and the reason is still the normal one,
    // because the close was asked for on this side.
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(rec.closes, 1);
    EXPECT_EQ(rec.closeReasons[0], sio::client::close_reason_normal);
}

TEST_F(SioClientTest, SyncCloseWhileWaitingToReconnectReturnsAtOnce)
{
    sio::client c;
    stRecorder rec;
    rec.Attach(c);
    // One minute, far longer than the test may take: a sync_close that sat out the delay would
    // break the bound of one second below.
    c.set_reconnect_delay(60000);
    c.connect("http://127.0.0.1:" + std::to_string(ClosedPort()));
    // The delay is recorded when the wait is announced, so the close falls inside that wait. That
    // reconnectings is still 0 afterwards shows the attempt was given up and not merely hurried.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.delays.size() == 1; }));
    auto start = Clock::now();
    c.sync_close();
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(rec.reconnectings, 0);
    EXPECT_EQ(rec.closes, 1);
}

TEST_F(SioClientTest, SyncCloseFromAListenerClosesWithoutWaitingForItself)
{
    sio::client c;
    stRecorder rec;
    rec.Attach(c);
    // Takes the place of the recorder's listener for this event, and so does the counting itself
    // after the close.
    c.set_socket_open_listener([&] (const std::string&) {
        c.sync_close(); // on the network thread: must not join itself
        rec.Note([&] { ++rec.socketOpens; });
    });
    c.connect(s_pServer->Url(), {{"tag", TestTag()}});
    ASSERT_TRUE(rec.WaitFor([&] { return rec.closes == 1; }));
    // The close has been reported by now, so the listener that asked for it must have been run to
    // its end first.
    EXPECT_EQ(rec.socketOpens, 1);
    EXPECT_EQ(rec.closeReasons[0], sio::client::close_reason_normal);
    // This time the call comes from the test thread, which can wait for the network thread to
    // finish as the listener could not. It has to happen before the client and the recorder go out
    // of scope.
    c.sync_close();
    EXPECT_FALSE(c.opened());
}

TEST_F(SioClientTest, ClosedPortFailsQuicklyAndKeepsTrying)
{
    sio::client c;
    stRecorder rec;
    rec.Attach(c);
    // Growing by half up to the limit gives 20, 30, 45, 60 and 60 ms, so five attempts need little
    // more than 200 ms of waiting.
    c.set_reconnect_delay(20);
    c.set_reconnect_delay_max(60);
    c.connect("http://127.0.0.1:" + std::to_string(ClosedPort()));
    // The caller bounds its own wait; the client goes on by itself.
    ASSERT_TRUE(rec.WaitFor([&] { return rec.reconnectings >= 5; }));
    EXPECT_EQ(rec.opens, 0);
    // No attempt limit was set here, so the retries go on and only the reconnect listeners report
    // them.
    EXPECT_EQ(rec.fails, 0) << "fail waits for the attempt limit";
    EXPECT_FALSE(c.opened());
    c.sync_close();
}

TEST_F(SioClientTest, AttemptLimitEndsInFailAndTheClientCanConnectAgain)
{
    sio::client c;
    stRecorder rec;
    // The same socket and its listener serve both connect calls; neither has to be set up again
    // after the failure.
    sio::socket::ptr s = c.socket("");
    rec.Listen(s, "echo");
    rec.Attach(c);
    // The limit counts retries and not the first attempt, so three connections are tried before
    // fail is reported.
    c.set_reconnect_attempts(2);
    c.set_reconnect_delay(20);
    c.connect("http://127.0.0.1:" + std::to_string(ClosedPort()));
    ASSERT_TRUE(rec.WaitFor([&] { return rec.fails == 1; }));
    EXPECT_EQ(rec.delays.size(), 2u) << "two retries after the first attempt";
    EXPECT_EQ(rec.reconnectings, 2);

    // An emit made while unconnected goes out once the namespace opens.
    s->emit("echo", sio::message::list("queued"));
    c.connect(s_pServer->Url(), {{"tag", TestTag()}});
    ASSERT_TRUE(rec.WaitFor([&] { return rec.events["echo"].size() == 1; }));
    EXPECT_EQ(rec.events["echo"][0][0]->get_string(), "queued");
    // The failed run never opened, so this one open belongs to the second connect.
    EXPECT_EQ(rec.opens, 1);
    // The failed run retried no more: its third retry would have come long before.
    EXPECT_EQ(rec.fails, 1);
    EXPECT_EQ(rec.delays.size(), 2u) << "no retries after the attempt limit";
    c.sync_close();
}

TEST_F(SioClientTest, UnusableAddressesFailEveryAttempt)
{
    // One address for each kind of refusal: TLS, an unknown scheme, no host, a port above 65535
    // and an unclosed bracket.
    const char* urls[] = {"https://127.0.0.1:1", "ftp://127.0.0.1", "http://", "http://127.0.0.1:99999", "http://[::1"};
    for (const char* url : urls) {
        // A client and recorder of its own for each address, so that the one fail waited for
        // belongs to this address.
        sio::client c;
        stRecorder rec;
        rec.Attach(c);
        // One retry is allowed, so even an address that can never work goes through the usual
        // attempts and ends in fail, the same way as a server that cannot be reached.
        c.set_reconnect_attempts(1);
        c.set_reconnect_delay(10);
        c.connect(url);
        EXPECT_TRUE(rec.WaitFor([&] { return rec.fails == 1; })) << url;
        EXPECT_EQ(rec.opens, 0) << url;
        c.sync_close();
    }
}

} // namespace
