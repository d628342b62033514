// What a running process does with a signal, as the kernel reports it: the SigIgn
// mask of /proc/<pid>/status (hexadecimal, bit n-1 for signal n).
#pragma once
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace process_signals {

// False when the process has gone or its status cannot be read.
inline bool Ignores(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 7, "SigIgn:") == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

} // namespace process_signals
