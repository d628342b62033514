// A decoration list fetched off the UI thread: the list and its missing thumbnails
// on a worker of its own, each listed pack handed to the UI thread as it comes,
// the whole within a bound (what is left waits for the next refresh).
//
//   fetch.Start(DECORATION_ATMOSPHERE, [](key, item) { map[key] = item; }, [] { /* all in */ });
#pragma once
#include "DecorationList.h"
#include "UiWork.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include "win32/Thread.h"
#include <thread>

class CDecorationListFetch {
public:
    static constexpr int kBoundSeconds = 60;   // the list and every thumbnail together

    // The items and the end are run as work of the window's UI queue.
    CDecorationListFetch(std::shared_ptr<stUiWorkQueue> queue, HWND window);
    // Ends the transfer under way at its next progress report and joins the worker.
    ~CDecorationListFetch();
    CDecorationListFetch(const CDecorationListFetch&) = delete;
    CDecorationListFetch& operator=(const CDecorationListFetch&) = delete;

    // UI thread. False, and nothing started, while a fetch is under way.
    bool Start(DecorationCategory category, DecorationSink onItem, std::function<void()> onDone);
    // Any thread: a fetch is under way (its end may still be queued for the UI thread).
    bool Busy() const { return m_bBusy; }

private:
    void Run(const std::string& url, const std::wstring& folder, const DecorationSink& onItem,
             const std::function<void()>& onDone);

    std::shared_ptr<stUiWorkQueue> m_pQueue;
    HWND m_hWnd;
    std::atomic<bool> m_bAbort{false};    // set by the bound or the destructor
    std::atomic<bool> m_bBusy{false};
    std::mutex m_lock;                    // guards m_bEnded
    std::condition_variable m_ended;
    bool m_bEnded = false;                // the worker's fetch is over (the bound's watch ends)
    CThread m_worker;                 // started by Start, joined by the next Start or the destructor
};
