// The end of the session for a program whose UI thread does not come back to its
// loop (tests/SessionPeer), on a display of the test's own that the test ends as a
// logout does: a termination request and the display's loss still end it by their
// bounds, and a GL swap that meets the lost display returns.
#include "win32/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A child with its output read through a pipe.
pid_t Spawn(const std::vector<std::string>& words, int* out, const std::string& display = "")
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (display.empty() || std::string(*e).rfind("DISPLAY=", 0) != 0) env.push_back(*e);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = words;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    *out = fds[0];
    return pid;
}

// What the pipe gives until a line ends or the writer goes; the bound only keeps a
// broken start from hanging the test.
std::string ReadLine(int fd)
{
    std::string line;
    pollfd wait = {fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&wait, 1, 120000) > 0) {
        char buffer[64];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, (size_t)got);
    }
    return line;
}

// The exit code once the child ended; -1 when it runs on past the bound.
int WaitEnd(pid_t pid, int boundMs)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// An X server of the test's own, which the test ends as a logout does.
struct stDisplay {
    pid_t pid = -1;
    std::string name;
    bool Start()
    {
        int out = -1;
        pid = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, &out);
        if (pid <= 0) return false;
        std::string number = ReadLine(out);
        close(out);
        if (number.empty() || number.back() != '\n') return false;
        name = ":" + number.substr(0, number.size() - 1);
        return true;
    }
    void End()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        WaitEnd(pid, 60000);
        pid = -1;
    }
    ~stDisplay() { End(); }
};

std::string PeerPath()
{
    return std::string(KAVRO_SESSION_PEER);
}

} // namespace

TEST(SessionEndHeldUi, TheProcessEndsByItsBoundWhileItsUiThreadIsHeld)
{
    const struct {
        const char* why;
        std::function<void(pid_t peer, stDisplay& display)> end;
    } cases[] = {
        {"a termination request (the UI thread never reads it)", [](pid_t peer, stDisplay&) { kill(peer, SIGTERM); }},
        {"the display's server ends (the window system never looks)", [](pid_t, stDisplay& display) { display.End(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        stDisplay display;
        if (!display.Start()) GTEST_SKIP() << "needs Xvfb";
        int out = -1;
        pid_t peer = Spawn({PeerPath(), "held", "500", "500"}, &out, display.name);
        ASSERT_GT(peer, 0);
        EXPECT_EQ(ReadLine(out), "ready\n");
        close(out);
        c.end(peer, display);
        // The bounds are half a second; the wait's bound only ends a failure.
        int code = WaitEnd(peer, 60000);
        EXPECT_EQ(code, kSessionEndTimedOut) << "-1: still running";
        if (code == -1) {
            kill(peer, SIGKILL);
            WaitEnd(peer, 60000);
        }
    }
}

// The software GL path sized a picture upload by the connection's maximum request
// length, which a broken connection answers 0: a repaint that met the display's loss
// looped in its swap for ever at a full core (about one start in two). A window that
// repaints all the time ends with its display, try after try.
TEST(SessionEndHeldUi, ARepaintingGlWindowEndsWithItsDisplay)
{
    for (int attempt = 1; attempt <= 6; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        stDisplay display;
        if (!display.Start()) GTEST_SKIP() << "needs Xvfb";
        int out = -1;
        pid_t peer = Spawn({PeerPath(), "repaint"}, &out, display.name);
        ASSERT_GT(peer, 0);
        EXPECT_EQ(ReadLine(out), "ready\n");
        close(out);
        display.End();
        int code = WaitEnd(peer, 60000);
        EXPECT_EQ(code, 0) << "-1: still running";
        if (code == -1) {
            kill(peer, SIGKILL);
            WaitEnd(peer, 60000);
        }
    }
}

// Where the GL library looks it up, a failed connection's maximum request length is
// one a request can be split by (the library's own answer there is 0).
TEST(SessionEndHeldUi, AFailedConnectionAnswersALengthARequestCanBeSplitBy)
{
    int out = -1;
    pid_t peer = Spawn({PeerPath(), "length"}, &out);
    ASSERT_GT(peer, 0);
    std::string said = ReadLine(out);
    close(out);
    EXPECT_EQ(WaitEnd(peer, 60000), 0);
    EXPECT_GT(std::strtoul(said.c_str(), nullptr, 10), 0ul) << said;
}
