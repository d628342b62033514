// Shared by the benchmarks that time a job against a reference tool on files of
// their own, or whole programs against a reference program.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

// Runs twice and returns the seconds of the second, warm run; its result is kept.
template <typename Fn, typename TResult>
double WarmSeconds(Fn run, TResult* result)
{
    *result = run();
    auto start = std::chrono::steady_clock::now();
    *result = run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder given as the first argument, or a fresh one under /tmp (own is then
// true: the benchmark removes it). Empty when none could be made.
inline std::string BenchFolder(int argc, char** argv, const char* name, bool* own)
{
    *own = argc < 2;
    if (!*own) return argv[1];
    std::string pattern = std::string("/tmp/bench-") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        perror(name);
        return "";
    }
    return pattern;
}

// The middle value (the upper one of an even count); 0 for none.
template <typename T>
T Median(std::vector<T> values)
{
    if (values.empty()) return T();
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The process and all its living descendants, the process first.
inline std::vector<pid_t> ProcessTree(pid_t root)
{
    std::multimap<pid_t, pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The fields after the command's closing parenthesis: state, parent id, ...
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) children.emplace(parent, (pid_t)std::stol(name));
    }
    std::vector<pid_t> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i) {
        auto range = children.equal_range(tree[i]);
        for (auto it = range.first; it != range.second; ++it) tree.push_back(it->second);
    }
    return tree;
}

// The sum of the peak resident sizes (VmHWM) of a process tree, in KiB.
inline long TreePeakRssKb(pid_t root)
{
    long total = 0;
    for (pid_t pid : ProcessTree(root)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) total += std::atol(line.c_str() + 6);
    }
    return total;
}

// The CPU seconds (user and system) of each thread of a process, by thread id, with
// the thread's name: from /proc/<pid>/task/<id>/stat.
struct stThreadCpu {
    std::string name;
    double seconds = 0;
};
inline std::map<pid_t, stThreadCpu> ThreadsCpu(pid_t pid)
{
    std::map<pid_t, stThreadCpu> threads;
    static const double ticks = (double)sysconf(_SC_CLK_TCK);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream file(entry.path() / "stat");
        std::string line;
        std::getline(file, line);
        size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        // After the name: the state, then the 11th and 12th fields are user and system ticks.
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        double user = 0, system = 0;
        for (int i = 0; i < 13 && rest >> field; ++i) {
            if (i == 11) user = atof(field.c_str());
            if (i == 12) system = atof(field.c_str());
        }
        threads[(pid_t)std::stol(entry.path().filename().string())] = {line.substr(open + 1, close - open - 1),
                                                                       (user + system) / ticks};
    }
    return threads;
}

// Kills the descendants of a process (the caller ends and reaps the process itself).
inline void KillDescendants(pid_t root)
{
    std::vector<pid_t> tree = ProcessTree(root);
    for (size_t i = 1; i < tree.size(); ++i) kill(tree[i], SIGKILL);
}
