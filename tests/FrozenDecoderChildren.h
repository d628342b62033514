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

// Every process's id now.
inline std::set<pid_t> ProcessIds()
{
    std::set<pid_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = entry.path().filename().string();
        if (!pid.empty() && pid.find_first_not_of("0123456789") == std::string::npos) pids.insert((pid_t)std::stoll(pid));
    }
    return pids;
}

// What a process is to the test: another's, this process's decoder child, or a child
// of this process not (yet) running PictureDecoder (forked, before its exec).
enum class eProcess { Other, Decoder, OwnChild };
inline eProcess ProcessKind(pid_t pid)
{
    std::string stat = ReadProcStat("/proc/" + std::to_string(pid) + "/stat");
    size_t name = stat.find('('), end = stat.rfind(')');
    if (name == std::string::npos || end == std::string::npos) return eProcess::Other;
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    long long parent = 0;
    if (!(fields >> state >> parent) || parent != getpid()) return eProcess::Other;
    return stat.substr(name + 1, end - name - 1) == "PictureDecoder" ? eProcess::Decoder : eProcess::OwnChild;
}

// Stops every decoder child, runs start, and keeps every child stopped, those started
// meanwhile too (a decoder tries a failure once more in a fresh child at once), until
// failed holds or boundMs passes; then lets them all go. Whether failed held. Any
// thread: start may tell another thread to decode.
inline bool StopDecodersUntil(const std::function<void()>& start, const std::function<bool()>& failed, int boundMs)
{
    std::set<pid_t> stopped, settled;
    // A process is looked at until it is settled (another's, or a decoder stopped):
    // a look at every one each millisecond would take a core of a small machine.
    auto stopNew = [&] {
        std::set<pid_t> now = ProcessIds(), still;
        for (pid_t pid : now) {
            if (settled.count(pid)) {
                still.insert(pid);
                continue;
            }
            eProcess kind = ProcessKind(pid);
            if (kind == eProcess::Decoder && stopped.insert(pid).second) kill(pid, SIGSTOP);
            if (kind != eProcess::OwnChild) still.insert(pid);
        }
        settled.swap(still);   // an ended one's id may come back as a new process's
    };
    stopNew();
    start();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool seen = false;
    for (int look = 0; !(look % 20 == 0 && (seen = failed())) && std::chrono::steady_clock::now() < end; ++look) {
        stopNew();
        // Often: a fresh child must not get to decode between two looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (pid_t pid : stopped) kill(pid, SIGCONT);
    return seen;
}

} // namespace stopped_decoders
