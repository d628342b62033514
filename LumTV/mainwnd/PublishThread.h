// The start-publish and end-publish threads of the main window: what each shares
// with the window, and the bounded wait for the previous thread of a kind.
#pragma once
#include "win32/WinTypes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// What a publishing thread shares with the window; it outlives both, so a thread
// that was given up on finds its state intact. No thread is killed: one that
// overstays its wait is told to stop and left to end by itself.
struct stPublishThread {
    std::mutex lock;
    std::condition_variable ended;
    bool bDone = false;
    std::atomic<bool> bStop{false};

    bool WaitFor(DWORD ms)
    {
        std::unique_lock<std::mutex> guard(lock);
        return ended.wait_for(guard, std::chrono::milliseconds(ms), [this] { return bDone; });
    }
};

// How long a publishing thread may take before the next of its kind goes without it.
const DWORD kPublishThreadWaitMs = 1000;

std::shared_ptr<stPublishThread> StartPublishThread(std::function<void(stPublishThread&)> body);
// Waits for the previous thread of a kind, tells it to stop after the bound, forgets it.
void FinishPublishThread(std::shared_ptr<stPublishThread>& thread, const wchar_t* kind);
