#include "RendererWatch.h"

#include "win32/Process.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

CRendererWatch::~CRendererWatch()
{
    std::lock_guard<std::mutex> guard(m_lock);
    Forget();
}

void CRendererWatch::Forget()
{
    if (m_nPidfd >= 0) close(m_nPidfd);
    m_nPidfd = -1;
}

void CRendererWatch::Follow(int64_t pid)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The engine goes on naming a renderer after it ended: that id is never opened
    // again, since by now it may be another process's.
    if (pid <= 0 || pid == m_nPid) return;
    Forget();
    m_nPid = pid;
    m_nPidfd = PidfdOpen((int)pid);
    ++m_nGeneration;
    m_bStopped = false;
}

bool CRendererWatch::Stopped() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bStopped;
}

int64_t CRendererWatch::StopIfOver(int64_t bound)
{
    int64_t pid = 0;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bStopped || m_nPidfd < 0 || bound <= 0) return 0;
        if (PidfdEnded(m_nPidfd)) {
            Forget();
            return 0;
        }
        pid = m_nPid;
        generation = m_nGeneration;
    }
    // Read without the lock, so that the page's thread never waits on /proc.
    int64_t used = ProcessMemory(pid);
    if (m_testBetweenReadAndStop) m_testBetweenReadAndStop();
    std::lock_guard<std::mutex> guard(m_lock);
    // A renderer that changed meanwhile is looked at afresh next time; one that ended
    // during the read may have been read under its id by another process.
    if (used <= bound || generation != m_nGeneration || m_nPidfd < 0) return 0;
    if (PidfdEnded(m_nPidfd)) {
        Forget();
        return 0;
    }
    // The engine reports the end as it reports a crash.
    if (!PidfdSignal(m_nPidfd, SIGKILL)) return 0;
    m_bStopped = true;
    return used;
}

int64_t CRendererWatch::ProcessMemory(int64_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%lld/status", (long long)pid);
    FILE* file = fopen(path, "re");
    if (!file) return -1;
    long long anonKb = -1, shmemKb = 0, kb = 0;
    char line[256];
    while (fgets(line, sizeof line, file)) {
        if (sscanf(line, "RssAnon: %lld", &kb) == 1) anonKb = kb;
        else if (sscanf(line, "RssShmem: %lld", &kb) == 1) shmemKb = kb;
    }
    fclose(file);
    return anonKb < 0 ? -1 : (anonKb + shmemKb) * 1024;
}
