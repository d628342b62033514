// The RTMP receiver of the run script and the tests (site-sim/nginx-rtmp.conf.in):
// connections that never say anything (a port scan, clients stuck before their
// handshake) leave room for a publisher, whose stream is recorded whole.
#include "RtmpServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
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

} // namespace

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
