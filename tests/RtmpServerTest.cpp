// The RTMP receiver of the run script and the tests (site-sim/nginx-rtmp.conf.in):
// connections that never say anything (a port scan, clients stuck before their
// handshake) and handshakes fed a byte now and then leave room for a publisher,
// whose stream is recorded whole.
#include "RtmpServer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <sstream>
#include <spawn.h>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kSilentConnections = 200;
constexpr int kBoundMs = 60000;

// Runs a program found on PATH, its output into a file; its exit code, or -1 when it
// did not end within the bound (it is killed then).
int RunProgram(const std::vector<std::string>& command, const std::string& output, int boundMs)
{
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    for (int waited = 0; waited < boundMs; waited += 20) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A connection to the server's port, started without waiting for it: past the
// server's room the kernel holds it in the listen queue, and a blocking connect would
// hold the test.
int ConnectWithoutWaiting(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((uint16_t)port);
    if (fd >= 0 && connect(fd, (sockaddr*)&address, sizeof(address)) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// This process's soft open-files limit raised to at least the count, as far as its
// hard limit allows, for the test's own connections, and put back at the end: a
// server started by a later test must get the shell's limit, not this one. Made
// once the server runs, so that the server's limit is the one it was started with.
class COwnFileLimit {
public:
    explicit COwnFileLimit(rlim_t count)
    {
        getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit files = m_before;
        if (files.rlim_cur < count) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, count);
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        m_bEnough = files.rlim_cur >= count;
    }
    ~COwnFileLimit() { setrlimit(RLIMIT_NOFILE, &m_before); }
    bool Enough() const { return m_bEnough; }

private:
    rlimit m_before{};
    bool m_bEnough = false;
};

// A process's "Max open files" soft and hard limits from /proc/<pid>/limits
// (RLIM_INFINITY for "unlimited"); false when the line is not there.
bool OpenFilesLimits(pid_t pid, rlim_t* soft, rlim_t* hard)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream values(line.substr(std::strlen("Max open files")));
        std::string first, second;
        values >> first >> second;
        auto parse = [](const std::string& text) { return text == "unlimited" ? RLIM_INFINITY : (rlim_t)std::stoull(text); };
        if (first.empty() || second.empty()) return false;
        *soft = parse(first);
        *hard = parse(second);
        return true;
    }
    return false;
}

// The sockets a process holds open.
int OpenSockets(pid_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    int sockets = 0;
    if (DIR* fds = opendir(folder.c_str())) {
        while (dirent* entry = readdir(fds)) {
            char target[64] = {};
            if (readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:", 7) == 0)
                ++sockets;
        }
        closedir(fds);
    }
    return sockets;
}

// Handshakes that go on for ever: each connection gets one byte of the client's
// greeting every 20 s, from a thread of their own, until the load ends.
class CSlowHandshakes {
public:
    CSlowHandshakes(int port, int count)
    {
        for (int i = 0; i < count; ++i) m_fds.push_back(ConnectWithoutWaiting(port));
        m_feeder = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_lock);
            // The version byte first, then the greeting's bytes, each written where the
            // connection is up (one still queued takes its byte next time).
            do {
                char byte = 3;
                for (int fd : m_fds)
                    if (fd >= 0 && send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {}
            } while (!m_wake.wait_for(lock, std::chrono::seconds(20), [this] { return m_bStop; }));
        });
    }
    ~CSlowHandshakes()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_wake.notify_all();
        m_feeder.join();
        for (int fd : m_fds)
            if (fd >= 0) close(fd);
    }
    bool AllOpen() const { return std::find(m_fds.begin(), m_fds.end(), -1) == m_fds.end(); }

private:
    std::vector<int> m_fds;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::thread m_feeder;
};

// Publishes two seconds of a counted picture (20 frames) under the key, tried again
// while the server does not take it, up to the bound; true once the recording holds
// every frame.
bool PublishAndRecordWhole(const CRtmpServer& server, const std::string& key, int boundMs, std::string* frames)
{
    const std::string log = server.Folder() + "/run-" + key + ".txt";
    auto start = std::chrono::steady_clock::now();
    auto left = [&] {
        return boundMs - (int)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    bool published = false;
    while (!published && left() > 0)
        published = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2",
                                "-rw_timeout", "10000000", "-f", "flv",
                                "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live/" + key},
                               log, std::max(left(), 1)) == 0;
    if (!published) {
        *frames = "no publish within the bound: " + ReadAll(log);
        return false;
    }
    while (left() > 0) {
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", server.Recording(key)},
                   log, kBoundMs);
        *frames = ReadAll(log);
        if (std::atoi(frames->c_str()) == 20) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

// More connections than the server has room for, silent ones and handshakes fed a
// byte every 20 s, all held while a publisher comes: the server's short handshake
// time-out frees their places, and the publish goes through, recorded whole.
TEST(RtmpServer, ALoadBeyondItsRoomFreesItselfForAPublisher)
{
    if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "needs nginx with its RTMP module";
    constexpr int kSilent = 1100, kSlow = 1100;
    CRtmpServer server;
    ASSERT_TRUE(server.Start()) << "see " << server.Folder() << "/error.log";
    COwnFileLimit files(kSilent + kSlow + 200);
    if (!files.Enough()) GTEST_SKIP() << "the load needs more open files";
    std::vector<int> silent;
    for (int i = 0; i < kSilent; ++i) silent.push_back(ConnectWithoutWaiting(server.Port()));
    ASSERT_EQ(std::count(silent.begin(), silent.end(), -1), 0);
    CSlowHandshakes slow(server.Port(), kSlow);
    ASSERT_TRUE(slow.AllOpen());

    std::string frames;
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(PublishAndRecordWhole(server, "crowded", kBoundMs, &frames)) << "frames recorded: " << frames;
    std::printf("[ publish through the load: %lld ms ]\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    for (int fd : silent) close(fd);
}

// The server runs as one process, so it has the open-files limit it was started
// with: a shell's usual 1,024 must not keep it from taking 1,100 connections at once.
// Run this program under `ulimit -Sn 1024` to see it.
TEST(RtmpServer, HasFilesForMoreConnectionsThanTheShellsLimit)
{
    if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "needs nginx with its RTMP module";
    constexpr int kSilent = 1100;
    CRtmpServer server;
    ASSERT_TRUE(server.Start()) << "see " << server.Folder() << "/error.log";
    rlim_t soft = 0, hard = 0;
    ASSERT_TRUE(OpenFilesLimits(server.Pid(), &soft, &hard));
    EXPECT_GE(soft, std::min<rlim_t>(hard, 4096)) << "the server's soft open-files limit";
    COwnFileLimit files(kSilent + 100);
    if (!files.Enough() || std::min<rlim_t>(hard, 4096) < kSilent + 100)
        GTEST_SKIP() << "the hard open-files limit leaves no room for " << kSilent << " connections";

    std::vector<int> silent;
    for (int i = 0; i < kSilent; ++i) silent.push_back(ConnectWithoutWaiting(server.Port()));
    ASSERT_EQ(std::count(silent.begin(), silent.end(), -1), 0);
    // Each accepted connection is a socket of the server's until its 5 s handshake
    // time-out: all of them at once means every one was taken.
    int most = 0;
    for (int waited = 0; waited < kBoundMs && most < kSilent; waited += 20) {
        most = std::max(most, OpenSockets(server.Pid()));
        if (most < kSilent) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE(most, kSilent) << "connections the server held at once";
    EXPECT_EQ(ReadAll(server.Folder() + "/error.log").find("Too many open files"), std::string::npos);
    for (int fd : silent) close(fd);
}

TEST(RtmpServer, SilentConnectionsLeaveRoomForAPublisher)
{
    if (access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "needs nginx with its RTMP module";
    CRtmpServer server;
    ASSERT_TRUE(server.Start()) << "see " << server.Folder() << "/error.log";
    std::vector<int> silent;
    for (int i = 0; i < kSilentConnections; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((uint16_t)server.Port());
        ASSERT_EQ(connect(fd, (sockaddr*)&address, sizeof(address)), 0);
        silent.push_back(fd);
    }
    const std::string log = server.Folder() + "/run.txt";
    // Two seconds of a counted picture; a publisher that is never served times out.
    EXPECT_EQ(RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "2", "-rw_timeout",
                   "20000000", "-f", "flv", "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live/silent"},
                  log, kBoundMs), 0) << "published";
    std::string frames;
    bool recorded = false;
    for (int waited = 0; waited < kBoundMs && !recorded; waited += 100) {
        RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
             "-of", "csv=p=0", server.Recording("silent")}, log, kBoundMs);
        frames = ReadAll(log);
        recorded = std::atoi(frames.c_str()) == 20;
        if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(recorded) << "frames recorded: " << frames;
    for (int fd : silent) close(fd);
}
