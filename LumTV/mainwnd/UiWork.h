// Work that other threads hand to the main window's UI thread. The queue is shared
// with them: work still queued when the window goes (its message never delivered)
// is freed with the queue's last holder instead of being lost with the message.
#pragma once
#include "MainWndMessages.h"
#include "win32/Window.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

struct stUiWorkQueue {
    std::mutex lock;
    std::deque<std::function<void()>> work;
};

// Queues the work and posts WM_RUN_ON_UI (no payload) to the window; false when
// the window is gone.
inline bool PostUiWork(const std::shared_ptr<stUiWorkQueue>& queue, HWND window, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->work.push_back(std::move(work));
    }
    return ::PostMessageW(window, WM_RUN_ON_UI, 0, 0) != FALSE;
}

// UI thread, once per WM_RUN_ON_UI: runs the oldest queued work.
inline void RunUiWork(stUiWorkQueue& queue)
{
    std::function<void()> next;
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        if (queue.work.empty()) return;
        next = std::move(queue.work.front());
        queue.work.pop_front();
    }
    next();
}
