// Decoder children that stop (SIGSTOP) as they start, as a child stopped by someone
// else or starved on a busy machine: a decode waits on them until its wall bound
// ends them, or until the test lets them go (they then decode as the real one does).
// The real decoder is run through a small script that stops itself and then becomes
// it, so the stop is there before the child can answer, whatever the machine does.
#pragma once
#include "PictureDecoder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

class CStoppedDecoders {
public:
    // folder: where the script is written. False when there is no real decoder.
    bool Start(const std::string& folder)
    {
        std::string real = DecoderProgramPath();
        if (real.empty()) return false;
        std::string script = folder + "/PictureDecoder";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\nkill -STOP $$\nexec '" << real << "' \"$@\"\n";
        }
        if (chmod(script.c_str(), 0755) != 0) return false;
        UseDecoderProgramForTests(script);
        m_bStarted = true;
        return true;
    }
    // This process's children stopped now; each is remembered.
    std::vector<pid_t> Stopped()
    {
        std::vector<pid_t> stopped;
        for (pid_t pid : Children())
            if (StateOf(pid) == 'T') {
                stopped.push_back(pid);
                m_seen.insert(pid);
            }
        return stopped;
    }
    // Children once seen stopped that have ended since (their wall bound passed).
    int Ended()
    {
        Stopped();
        int ended = 0;
        for (pid_t pid : m_seen) ended += StateOf(pid) == 0 || StateOf(pid) == 'Z';
        return ended;
    }
    // Children start as the real decoder again; the stopped ones go on.
    void LetGo()
    {
        if (!m_bStarted) return;
        UseDecoderProgramForTests("");
        for (pid_t pid : Stopped()) kill(pid, SIGCONT);
        m_bStarted = false;
    }
    ~CStoppedDecoders() { LetGo(); }

private:
    // Whatever thread started them: every process whose parent is this one. /proc
    // changes while it is read (processes of other tests come and go): readdir
    // takes that in its stride, where a directory iterator may throw.
    static std::vector<pid_t> Children()
    {
        std::vector<pid_t> children;
        DIR* proc = opendir("/proc");
        if (!proc) return children;
        while (dirent* entry = readdir(proc)) {
            std::string name = entry->d_name;
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string text = StatOf(name);
            size_t close = text.rfind(')');
            if (close == std::string::npos || close + 2 >= text.size()) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            if (rest >> state >> parent && parent == getpid()) children.push_back((pid_t)std::stol(name));
        }
        closedir(proc);
        return children;
    }
    // /proc/<pid>/stat, empty once the process has gone. Read with read(): a stream
    // throws when the process goes between its open and its read.
    static std::string StatOf(const std::string& pid)
    {
        int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::string();
        char buffer[1024];
        ssize_t got = read(fd, buffer, sizeof(buffer));
        close(fd);
        return got > 0 ? std::string(buffer, (size_t)got) : std::string();
    }
    // The state letter of /proc/<pid>/stat; 0 when it has gone.
    static char StateOf(pid_t pid)
    {
        std::string text = StatOf(std::to_string(pid));
        size_t close = text.rfind(')');
        return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
    }

    bool m_bStarted = false;
    std::set<pid_t> m_seen;
};
