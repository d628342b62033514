// The queued zip downloader of the main window: decoration packs are fetched one
// after another, first in first out, on a worker thread of its own; each pack is
// fetched into a part file, checked against the list's digest, unpacked into its
// folder (which it replaces whole) and then kept beside it as folder + ".zip", and
// the task's completion is called on the worker with the result.
//
//   stDownloadTask task; task.strUrl = url; task.strName = key; task.strFolder = folder;
//   task.strCheckCode = listCode; task.pDone = OnDone;
//   downloader.AddTask(&task);
//
// A pack that is not the listed zip (an error page, another digest, an entry that
// climbs out or is a link, more than the cap) fails: nothing is written and the old
// folder stays. After Stop no callback runs any more: the owner is going away.
#pragma once
#include "SharedTables.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <memory>

struct stDownloadQueue;

class DownloadZipThread {
public:
    // The cap on a pack's reply.
    static constexpr size_t kMaxPackBytes = 256u * 1024 * 1024;

    DownloadZipThread();
    // Stop; tasks still queued are dropped without callback.
    ~DownloadZipThread();
    DownloadZipThread(const DownloadZipThread&) = delete;
    DownloadZipThread& operator=(const DownloadZipThread&) = delete;

    // Any thread. A task whose name is already waiting in the queue is not added
    // again (its completion is never called); the one being fetched is no longer
    // waiting, so the same pack can be queued again meanwhile. Always true.
    bool AddTask(const stDownloadTask* task);
    // Ends the transfer under way at its next piece of data, waits 100 ms for the
    // worker and leaves it to finish on its own after that. Idempotent.
    void Stop();

private:
    std::shared_ptr<stDownloadQueue> m_pQueue;   // shared with the worker, which may outlive this
    HANDLE m_hWorker = nullptr;
};
