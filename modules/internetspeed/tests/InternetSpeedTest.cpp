// InternetSpeed.so from the program folder, pushing through the rate-limiting relay
// to nginx-RTMP: the measured rates against the relay's limit and what it forwarded,
// the failures (closed port, refused publish, cut line, bad addresses), the stop
// against a server that stopped reading or a name lookup that hangs, the unload
// mid-test, and what a viewer of the stream gets from it.
#include "DllLoader.h"
#include "IInternetSpeed.h"
#include "tests/RateLimitRelay.h"
#include "tests/RtmpServer.h"
#include "tests/HeldPeer.h"
#include "tests/StalledLookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls like the speed window does, until the condition holds or the bound passes.
bool WaitFor(const std::function<bool()>& condition, int boundMs)
{
    for (auto start = Clock::now(); MsSince(start) < boundMs;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

int PeerPortOf(int fd)
{
    sockaddr_in peer = {};
    socklen_t length = sizeof(peer);
    return getpeername(fd, (sockaddr*)&peer, &length) == 0 ? ntohs(peer.sin_port) : -1;
}

std::wstring ModulePath()
{
    const char* dist = getenv("KAVRO_DIST");
    std::string path = std::string(dist ? dist : ".") + "/InternetSpeed.so";
    return std::wstring(path.begin(), path.end());
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// ffprobe's list of the stream kinds in a file or a stream, "" when it has none; a
// stream that sends nothing for 3 s has none.
std::string StreamKinds(const std::string& path)
{
    std::string command = "ffprobe -v error -rw_timeout 3000000 -show_entries stream=codec_type -of csv=p=0 '" +
                          path + "' 2>/dev/null";
    std::string kinds;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[128];
        while (fgets(line, sizeof(line), pipe)) kinds += line;
        pclose(pipe);
    }
    return kinds;
}

class InternetSpeed : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "needs nginx with its RTMP module";
        ASSERT_TRUE(m_server.Start()) << "nginx did not start";
        m_tester = Create(m_loader);
        ASSERT_NE(m_tester, nullptr) << "InternetSpeed.so or its CreateInstance is missing";
    }
    static IInternetSpeed* Create(CDllLoader& loader)
    {
        return static_cast<IInternetSpeed*>(loader.LoadAndCreate(ModulePath(), "CreateInstance"));
    }
    bool StartRelay(int kbps) { return m_relay.Start(m_server.Port(), kbps); }
    std::wstring RelayUrl(const std::string& key)
    {
        return Wide("rtmp://127.0.0.1:" + std::to_string(m_relay.Port()) + "/live/" + key);
    }
    // The bound of the waits below only ends a failure.
    static constexpr int kBoundMs = 60000;
    bool WaitForValue(int boundMs = kBoundMs)
    {
        return WaitFor([this] { return m_tester->GetCurrentKbps() != 0; }, boundMs) && m_tester->GetCurrentKbps() > 0;
    }
    bool WaitForFailure(int boundMs)
    {
        return WaitFor([this] { return m_tester->GetCurrentKbps() < 0; }, boundMs);
    }
    long long TimedStopMs()
    {
        auto start = Clock::now();
        m_tester->StopTest();
        return MsSince(start);
    }

    CRtmpServer m_server;
    CRateLimitRelay m_relay;
    CDllLoader m_loader;
    IInternetSpeed* m_tester = nullptr;
};

} // namespace

// The measured average against the relay's limit and against what the relay
// forwarded over the same time, the window's 100 ms polling meanwhile.
TEST_F(InternetSpeed, TheAverageIsWhatTheLineForwarded)
{
    for (int kbps : {700, 3000}) {
        SCOPED_TRACE(kbps);
        CRateLimitRelay relay;
        ASSERT_TRUE(relay.Start(m_server.Port(), kbps));
        m_tester->StartTest(Wide("rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/rate" + std::to_string(kbps)));
        ASSERT_TRUE(WaitForValue()) << "no value came";
        long long forwarded = relay.Forwarded();
        auto first = Clock::now();
        while (MsSince(first) < 6000) {
            EXPECT_GE(m_tester->GetCurrentKbps(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        int average = m_tester->GetAverageKbps();
        double relayKbps = (relay.Forwarded() - forwarded) * 8.0 / (double)MsSince(first);
        EXPECT_NEAR(average, kbps, kbps * 0.25) << "against the limit";
        EXPECT_NEAR(average, relayKbps, relayKbps * 0.10) << "against what the relay forwarded";
        RecordProperty("stop_ms_" + std::to_string(kbps), (int)TimedStopMs());
        // The push moves the values until the stop, however late a busy machine lets
        // it come; from the stop on they stay.
        int stoppedAverage = m_tester->GetAverageKbps(), stoppedCurrent = m_tester->GetCurrentKbps();
        auto moved = [&] {
            return m_tester->GetAverageKbps() != stoppedAverage || m_tester->GetCurrentKbps() != stoppedCurrent;
        };
        EXPECT_TRUE(WaitFor([&] { return relay.Open() == 0; }, kBoundMs)) << "the stop closed the connection";
        EXPECT_FALSE(WaitFor(moved, 1000)) << "the values stay after the stop";
    }
}

// A connection another thread opens to the same port while the push opens is not
// the one measured, even when it holds the lower descriptor: the average is what
// the relay forwarded of the push.
TEST_F(InternetSpeed, AnotherConnectionToThePushPortIsNotMeasured)
{
    ASSERT_TRUE(StartRelay(1000));
    // A low descriptor, taken before the push opens its socket, for the bystander.
    int reserved = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reserved, 0);
    auto opened = std::make_shared<std::atomic<bool>>(false);
    int port = m_relay.Port();
    m_relay.SetOnAccept([opened, reserved, port] {
        if (opened->exchange(true)) return;
        int bystander = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons((uint16_t)port);
        // Idle from here on: its acknowledged bytes stay 0.
        if (connect(bystander, (sockaddr*)&to, sizeof(to)) == 0) dup3(bystander, reserved, O_CLOEXEC);
        close(bystander);
    });
    m_tester->StartTest(RelayUrl("bystander"));
    ASSERT_TRUE(WaitForValue()) << "no value came: the idle connection was measured";
    EXPECT_TRUE(*opened);
    EXPECT_EQ(PeerPortOf(reserved), port) << "the bystander was connected while the push opened";
    long long forwarded = m_relay.Forwarded();
    auto first = Clock::now();
    while (MsSince(first) < 4000) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int average = m_tester->GetAverageKbps();
    double relayKbps = (m_relay.Forwarded() - forwarded) * 8.0 / (double)MsSince(first);
    EXPECT_NEAR(average, relayKbps, relayKbps * 0.15);
    m_tester->StopTest();
    m_relay.SetOnAccept(nullptr);
    close(reserved);
}

TEST_F(InternetSpeed, AClosedPortFailsWithinThreeSeconds)
{
    int port = FreeLoopbackPort();
    auto start = Clock::now();
    m_tester->StartTest(Wide("rtmp://127.0.0.1:" + std::to_string(port) + "/live/closed"));
    ASSERT_TRUE(WaitForFailure(3000)) << "after " << MsSince(start) << " ms: " << m_tester->GetCurrentKbps();
    EXPECT_LT(m_tester->GetAverageKbps(), 1);
}

TEST_F(InternetSpeed, ARefusedPublishFails)
{
    m_tester->StartTest(Wide("rtmp://127.0.0.1:" + std::to_string(m_server.Port()) + "/closed/refused"));
    ASSERT_TRUE(WaitForFailure(kBoundMs)) << m_tester->GetCurrentKbps();
    EXPECT_LT(m_tester->GetAverageKbps(), 1);
}

TEST_F(InternetSpeed, ALineCutMidTestFails)
{
    ASSERT_TRUE(StartRelay(1000));
    m_tester->StartTest(RelayUrl("cut"));
    ASSERT_TRUE(WaitForValue());
    m_relay.Cut();
    ASSERT_TRUE(WaitForFailure(kBoundMs)) << m_tester->GetCurrentKbps();
    EXPECT_LT(m_tester->GetAverageKbps(), 1) << "a broken test has no average";
}

// The speed window stops from its UI thread: the stop returns at once.
TEST_F(InternetSpeed, StopReturnsAtOnceWhenTheServerStoppedReading)
{
    ASSERT_TRUE(StartRelay(1000));
    m_tester->StartTest(RelayUrl("stall"));
    ASSERT_TRUE(WaitForValue());
    m_relay.Stall(true);
    // Once the buffers along the way are full, nothing moves and the push waits.
    ASSERT_TRUE(WaitFor([this] { return m_tester->GetCurrentKbps() == 0; }, kBoundMs));
    CHeldPeerGuard stalled([this] { m_relay.Stall(false); });
    long long stopMs = TimedStopMs();
    RecordProperty("stop_ms", (int)stopMs);
    EXPECT_FALSE(stalled.Fired()) << "the stop waited for the server to read again";
    stalled.Disarm();
    m_relay.Stall(false);
    EXPECT_TRUE(WaitFor([this] { return m_relay.Open() == 0; }, kBoundMs)) << "the push let its connection go";
}

TEST_F(InternetSpeed, UnloadingTheModuleStopsItsTest)
{
    ASSERT_TRUE(StartRelay(1000));
    {
        CDllLoader loader;
        IInternetSpeed* tester = Create(loader);
        ASSERT_NE(tester, nullptr);
        tester->StartTest(RelayUrl("unload"));
        ASSERT_TRUE(WaitFor([tester] { return tester->GetCurrentKbps() > 0; }, kBoundMs));
        m_loader.FreeAll();   // the fixture's hold on the module goes first
        m_tester = nullptr;
    }   // the tester is never released: the module goes with the loader
    EXPECT_TRUE(WaitFor([this] { return m_relay.Open() == 0; }, kBoundMs)) << "the push ended with the module";
    // Loaded again, it measures again.
    m_tester = Create(m_loader);
    ASSERT_NE(m_tester, nullptr);
    m_tester->StartTest(RelayUrl("reloaded"));
    EXPECT_TRUE(WaitForValue());
}

// The push sits in a name lookup, which nothing interrupts: neither the stop nor
// the unload waits for it, and the push ends by itself once the lookup answers,
// its code still loaded. Afterwards the module unloads and loads as before.
TEST_F(InternetSpeed, NeitherStopNorUnloadWaitsForANameLookup)
{
    int threads = stalled_lookup::ThreadCount();
    m_tester->StartTest(Wide(std::string("rtmp://") + stalled_lookup::kHost + "/live/lookup"));
    ASSERT_TRUE(stalled_lookup::WaitEntered(10000)) << "the push did not look the name up";
    long long stopMs = TimedStopMs();
    EXPECT_TRUE(stalled_lookup::StillHeld()) << "the stop waited for the lookup";
    auto start = Clock::now();
    m_loader.FreeAll();
    m_tester = nullptr;
    long long unloadMs = MsSince(start);
    EXPECT_TRUE(stalled_lookup::StillHeld()) << "the unload waited for the lookup";
    RecordProperty("stop_ms", (int)stopMs);
    RecordProperty("unload_ms", (int)unloadMs);

    stalled_lookup::Release();
    ASSERT_TRUE(stalled_lookup::WaitAllLeft(30000));
    EXPECT_TRUE(WaitFor([&] { return stalled_lookup::ThreadCount() <= threads; }, kBoundMs)) << "the push ended";

    // Loaded again it measures again, and unloading it stops its test as before.
    ASSERT_TRUE(StartRelay(1000));
    m_tester = Create(m_loader);
    ASSERT_NE(m_tester, nullptr);
    m_tester->StartTest(RelayUrl("after"));
    ASSERT_TRUE(WaitForValue());
    m_loader.FreeAll();
    m_tester = nullptr;
    EXPECT_TRUE(WaitFor([this] { return m_relay.Open() == 0; }, kBoundMs)) << "the push ended with the module";
}

TEST_F(InternetSpeed, ATestEndsItselfAfterThirtySeconds)
{
    ASSERT_TRUE(StartRelay(1000));
    auto start = Clock::now();
    m_tester->StartTest(RelayUrl("long"));
    ASSERT_TRUE(WaitForValue());
    ASSERT_TRUE(WaitFor([this] { return m_relay.Accepted() == 1 && m_relay.Open() == 0; }, 60000));
    EXPECT_GE(MsSince(start), 29000);
    int average = m_tester->GetAverageKbps();
    EXPECT_NEAR(average, 1000, 250) << "the ended test keeps its average";
    EXPECT_GT(m_tester->GetCurrentKbps(), 0);
}

// The test pushes to the host's own address: a viewer must get no picture from it.
TEST_F(InternetSpeed, AViewerOfTheStreamGetsNoPicture)
{
    m_tester->StartTest(Wide("rtmp://127.0.0.1:" + std::to_string(m_server.Port()) + "/live/viewer"));
    ASSERT_TRUE(WaitForValue());
    std::string kinds = StreamKinds("rtmp://127.0.0.1:" + std::to_string(m_server.Port()) + "/live/viewer");
    m_tester->StopTest();
    EXPECT_EQ(kinds.find("video"), std::string::npos) << kinds;
    m_server.Stop();   // the recording is complete
    std::string recording = m_server.Recording("viewer");
    if (access(recording.c_str(), F_OK) == 0) {
        std::string recorded = StreamKinds(recording);
        EXPECT_EQ(recorded.find("video"), std::string::npos) << recorded;
        EXPECT_EQ(recorded.find("audio"), std::string::npos) << recorded;
    }
}

// Refused at once, before any connection: other schemes, overlong, spaces, CR LF.
TEST_F(InternetSpeed, BadAddressesFailAtOnceWithoutConnecting)
{
    ASSERT_TRUE(StartRelay(1000));
    std::string port = std::to_string(m_relay.Port());
    const struct {
        std::string url;
        const char* why;
    } cases[] = {
        {"http://127.0.0.1:" + port + "/live/x", "another scheme"},
        {"file:///etc/passwd", "a local file"},
        {"tcp://127.0.0.1:" + port, "bare TCP"},
        {"rtmp://127.0.0.1:" + port + "/live/" + std::string(10000, 'a'), "10,000 characters"},
        {"rtmp://127.0.0.1:" + port + "/live/a b", "a space"},
        {"rtmp://127.0.0.1:" + port + "/live/a\r\nb", "CR LF"},
        {"rtmp:///live/x", "no host"},
        {"", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_tester->StartTest(Wide(c.url));
        EXPECT_LT(m_tester->GetCurrentKbps(), 0);
        EXPECT_LT(m_tester->GetAverageKbps(), 1);
        m_tester->StopTest();
    }
    m_tester->StartTest(L"rtmp://127.0.0.1:" + Wide(port) + L"/live/\u76f4\u64ad");
    EXPECT_LT(m_tester->GetCurrentKbps(), 0) << "a name outside ASCII";
    EXPECT_EQ(m_relay.Accepted(), 0) << "nothing connected";
}

namespace {

const char* const kExitPhase = "KAVRO_SPEED_EXIT_PHASE";
const int kExitBoundMs = 90000;
bool g_bStoppedInLookup = false;   // the child's push was stopped while its lookup was held
const char* const kExitReport = "KAVRO_SPEED_EXIT_REPORT";

// The child's last word, after the module's end at the process's exit: how many of
// the held lookups had been answered by then. It ends the process at once, as the
// lookup is still held.
void ReportLookupsAtExit()
{
    int answered = 0;
    {
        std::lock_guard<std::mutex> guard(stalled_lookup::State().lock);
        answered = stalled_lookup::State().nLeft;
    }
    if (FILE* report = fopen(getenv(kExitReport), "w")) {
        fprintf(report, "stopped %d, answered %d\n", g_bStoppedInLookup ? 1 : 0, answered);
        fclose(report);
    }
    _exit(0);
}

} // namespace

// A push stopped while it sits in a name lookup is left to end by itself; the
// program then exits, and the module's end at the exit does not wait for the lookup.
// Each run is a process of this program of its own (the exit is what is tested).
TEST(InternetSpeedExit, TheProgramsExitDoesNotWaitForAStoppedPushsLookup)
{
    if (const char* phase = getenv(kExitPhase); phase && std::string(phase) == "child") {
        stalled_lookup::State();          // made first: it outlives everything at the exit
        atexit(ReportLookupsAtExit);      // before the module loads: it runs after the module's end
        static CDllLoader loader;
        auto* tester = static_cast<IInternetSpeed*>(loader.LoadAndCreate(ModulePath(), "CreateInstance"));
        ASSERT_NE(tester, nullptr);
        tester->StartTest(Wide(std::string("rtmp://") + stalled_lookup::kHost + "/live/exit"));
        ASSERT_TRUE(stalled_lookup::WaitEntered(10000));
        tester->StopTest();
        g_bStoppedInLookup = true;
        return;
    }
    char report[] = "/tmp/speed-exit-XXXXXX";
    int fd = mkstemp(report);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=InternetSpeedExit.TheProgramsExitDoesNotWaitForAStoppedPushsLookup";
    char* argv[] = {self.data(), filter.data(), nullptr};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(std::string(kExitPhase) + "=child");
    env.push_back(std::string(kExitReport) + "=" + report);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The held lookup answers by itself after 20 s: a child that waited for it ends
    // after that, and still within this bound.
    int status = 0;
    bool ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, kExitBoundMs);
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(report);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(report);
    EXPECT_EQ(text, "stopped 1, answered 0\n") << "answered above 0: the exit waited for the lookup";
}
