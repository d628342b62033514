// Picture decoder children held stopped (SIGSTOP), as a machine too busy to run them
// would hold them: for tests of what a caller does when a decode passes its wall
// bound through no fault of the file.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace stopped_decoders {

// A /proc file of a process that may end while it is read ("" then).
inline std::string ReadProcStat(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char text[1024];
    ssize_t got = read(fd, text, sizeof text);
    close(fd);
    return got > 0 ? std::string(text, (size_t)got) : "";
}

// This process's children running PictureDecoder, now.
inline std::vector<pid_t> DecoderChildren()
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = ReadProcStat(entry.path().string() + "/stat");
        size_t name = stat.find('('), end = stat.rfind(')');
        if (name == std::string::npos || end == std::string::npos || stat.substr(name + 1, end - name - 1) != "PictureDecoder")
            continue;
        std::istringstream fields(stat.substr(end + 2));
        std::string state;
        long long parent = 0;
        if (fields >> state >> parent && parent == getpid()) children.push_back((pid_t)std::stoll(pid));
    }
    return children;
}

// Stops every decoder child, runs start, and keeps every child stopped, those started
// meanwhile too (a decoder tries a failure once more in a fresh child at once), until
// failed holds or boundMs passes; then lets them all go. Whether failed held. Any
// thread: start may tell another thread to decode.
inline bool StopDecodersUntil(const std::function<void()>& start, const std::function<bool()>& failed, int boundMs)
{
    std::set<pid_t> stopped;
    auto stopAll = [&] {
        for (pid_t pid : DecoderChildren())
            if (stopped.insert(pid).second) kill(pid, SIGSTOP);
    };
    stopAll();
    start();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool seen = false;
    while (!(seen = failed()) && std::chrono::steady_clock::now() < end) {
        stopAll();
        // Often: a fresh child must not get to decode between two looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (pid_t pid : stopped) kill(pid, SIGCONT);
    return seen;
}

} // namespace stopped_decoders
