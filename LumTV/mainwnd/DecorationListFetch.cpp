/*
 * Runs one list download at a time on a worker and hands its results to the UI queue. Start
 * launches Run, which starts a second thread to raise the shared abort flag at the time bound,
 * downloads, ends that thread, clears the busy flag and posts the end.
 */
#include "DecorationListFetch.h"

#include "FileHelpers.h"
#include "Log.h"
#include "TextHelpers.h"

#include <chrono>

CDecorationListFetch::CDecorationListFetch(std::shared_ptr<stUiWorkQueue> queue, HWND window)
    : m_pQueue(std::move(queue)), m_hWnd(window)
{
}

CDecorationListFetch::~CDecorationListFetch()
{
    m_bAbort = true;
    if (m_worker.joinable()) m_worker.join();
}

bool CDecorationListFetch::Start(DecorationCategory category, DecorationSink onItem, std::function<void()> onDone)
{
    if (m_bBusy) return false;
    if (m_worker.joinable()) m_worker.join();   // over: it cleared the flag last
    m_bBusy = true;
    m_bAbort = false;
    m_bEnded = false;
    m_worker = CThread(&CDecorationListFetch::Run, this, GetDecorationListUrl(category),
                           GetDecorationFolder(category), std::move(onItem), std::move(onDone));
    return true;
}

void CDecorationListFetch::Run(const std::string& url, const std::wstring& folder, const DecorationSink& onItem,
                               const std::function<void()>& onDone)
{
    // A site that never answers holds each thumbnail for its time-out: the whole is
    // bounded here.
    CThread bound([this, &url] {
        std::unique_lock<std::mutex> guard(m_lock);
        // Testing m_bEnded under the lock means an end signalled before this wait begins is not
        // missed.
        if (m_ended.wait_for(guard, std::chrono::seconds(kBoundSeconds), [this] { return m_bEnded; })) return;
        m_bAbort = true;
        LogAt(__FILEW__, __LINE__)(LOG_WARNING, L"DecorationListFetch: %ls not done within %d s, the rest waits\n",
                                   Utf8ToWide(url).c_str(), kBoundSeconds);
    });
    // Callback, key and item are captured by copy, because the work runs later, when Run's
    // references may be gone.
    DecorationSink post = [this, &onItem](const std::wstring& key, const stResourceItem& item) {
        PostUiWork(m_pQueue, m_hWnd, [onItem, key, item] { onItem(key, item); });
    };
    CreateDirectoryChain(folder);
    DownloadDecorationList(url, folder, post, true, &m_bAbort);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bEnded = true;
    }
    m_ended.notify_all();
    bound.join();
    // Cleared before onDone is posted, so onDone can call Start again; that Start joins this
    // thread first.
    m_bBusy = false;
    PostUiWork(m_pQueue, m_hWnd, onDone);
}
