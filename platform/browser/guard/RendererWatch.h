// The renderer process of one page, held by its pidfd so that a renderer that ended
// (a crash, the kernel's out-of-memory kill) is forgotten, never mistaken for the
// process that takes its id next. Only the renderer followed now is ever signalled.
//
//   watch.Follow(page->renderProcessPid());            // the page's thread, as it changes
//   if (qint64 used = watch.StopIfOver(bound)) ...     // the watching thread: ended, it held `used`
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>

class CRendererWatch {
public:
    CRendererWatch() = default;
    CRendererWatch(const CRendererWatch&) = delete;
    CRendererWatch& operator=(const CRendererWatch&) = delete;
    ~CRendererWatch();

    // A renderer (re)started: it is followed from now on and the page no longer counts
    // as stopped. The renderer followed last, or a pid of 0, changes nothing.
    void Follow(int64_t pid);
    // Ends the followed renderer with SIGKILL when it is alive and holds more than
    // bound bytes (see ProcessMemory); answers the bytes it held, else 0.
    int64_t StopIfOver(int64_t bound);
    // From the renderer's end for its memory until another renderer is followed.
    bool Stopped() const;

    // A process's resident memory of its own and in shared memory, in bytes, from
    // /proc/<pid>/status; -1 when it cannot be read.
    static int64_t ProcessMemory(int64_t pid);

    // Tests: runs in StopIfOver between reading the memory and acting on it.
    std::function<void()> m_testBetweenReadAndStop;

private:
    void Forget();   // under m_lock

    mutable std::mutex m_lock;
    int m_nPidfd = -1;
    int64_t m_nPid = 0;              // the renderer followed last, even once it ended
    uint64_t m_nGeneration = 0;      // a new one for each renderer followed
    bool m_bStopped = false;
};
