// The memory of a process and everything it started (Chromium's zygote and
// renderers, the programs' helpers), as the machine pays for it: the proportional
// set size of each process, so pages shared between them count once. A process
// whose smaps cannot be read (a sandboxed renderer) counts with its resident size.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace process_tree {

// The text of a /proc file; empty when its process has gone. A process that ends
// between the open and the read fails the read, and the stream library throws then
// (more often on a busy machine, where processes come and go meanwhile).
inline std::string ReadProcFile(const std::string& path)
{
    try {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return std::string();
    }
}

// Every process's parent, from /proc/<pid>/stat (after the name, which may hold blanks).
inline std::map<pid_t, pid_t> Parents()
{
    std::map<pid_t, pid_t> parents;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        pid_t pid = (pid_t)std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::string line = ReadProcFile((entry.path() / "stat").string());
        size_t close = line.rfind(')');
        if (close != std::string::npos && close + 4 < line.size()) parents[pid] = (pid_t)std::atoi(line.c_str() + close + 4);
    }
    return parents;
}

// The root and its descendants, however deep.
inline std::vector<pid_t> Members(pid_t root)
{
    std::map<pid_t, pid_t> parents = Parents();
    std::vector<pid_t> members{root};
    for (size_t i = 0; i < members.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == members[i]) members.push_back(pid);
    return members;
}

// One "Name: N kB" field of a /proc file, in bytes; -1 without it.
inline long long FieldBytes(const std::string& path, const char* name)
{
    std::istringstream in(ReadProcFile(path));
    std::string line;
    size_t length = std::strlen(name);
    while (std::getline(in, line))
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':')
            return std::atoll(line.c_str() + length + 1) * 1024;
    return -1;
}

inline long long ProcessBytes(pid_t pid)
{
    std::string folder = "/proc/" + std::to_string(pid);
    long long pss = FieldBytes(folder + "/smaps_rollup", "Pss");
    return pss >= 0 ? pss : std::max(0LL, FieldBytes(folder + "/status", "VmRSS"));
}

inline long long TreeBytes(pid_t root)
{
    long long total = 0;
    for (pid_t pid : Members(root)) total += ProcessBytes(pid);
    return total;
}

} // namespace process_tree
