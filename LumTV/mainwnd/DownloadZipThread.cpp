#include "DownloadZipThread.h"

#include "HttpTransfer.h"
#include "Log.h"
#include "TextHelpers.h"
#include "ZipExtract.h"
#include "win32/FileSys.h"
#include "win32/Kernel.h"

#include <cstdio>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#define ZIPLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

// What the worker shares with the object; the worker keeps it alive when Stop
// leaves it behind.
struct stDownloadQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::list<stDownloadTask> tasks;   // arrival order
    std::atomic<bool> stop{false};
    // A callback runs under this lock and Stop raises the flag under it, so no
    // callback starts after Stop has returned.
    std::mutex callbackLock;
};

namespace {

const long kConnectSeconds = 3;
const long kTotalSeconds = 3000;   // a whole pack may take 50 minutes

// The libcurl-form progress function of the task, while the owner is still there.
void ReportProgress(stDownloadQueue& queue, stDownloadTask& task, long long total, long long received)
{
    std::lock_guard<std::mutex> guard(queue.callbackLock);
    if (!queue.stop.load())
        task.pProgress(&task, (double)total, (double)received, 0.0, 0.0);
}

void Complete(stDownloadQueue& queue, stDownloadTask& task, bool ok)
{
    std::lock_guard<std::mutex> guard(queue.callbackLock);
    if (!queue.stop.load() && task.pDone)
        task.pDone(&task, ok);
}

bool Fetch(stDownloadTask& task, FILE* sink, const std::atomic<bool>* abort,
           std::function<void(long long, long long)> progress)
{
    stHttpTransfer transfer;
    transfer.strUrl = task.strUrl;
    transfer.bForceGet = true;
    transfer.nConnectSeconds = kConnectSeconds;
    transfer.nTotalSeconds = kTotalSeconds;
    transfer.nMaxReplyBytes = DownloadZipThread::kMaxPackBytes;
    transfer.pSinkFile = sink;
    transfer.pAbort = abort;
    // An error page is never a pack, with or without a progress function.
    transfer.bFailOnHttpError = true;
    transfer.nReceiveBufferBytes = 512 * 1024;   // packs run to hundreds of megabytes
    transfer.fnProgress = std::move(progress);
    int code = PerformHttpTransfer(transfer);
    std::wstring url = Utf8ToWide(task.strUrl);
    if (code != 0) {
        RemoteLog(2, L"DownloadZipThread Error,  Url: %ls   code:%d\n", url.c_str(), code);
        return false;
    }
    ZIPLOG(4, L"DownloadZipThread::GetDownloadZipInfo  Url: %ls   code:%d\n", url.c_str(), 0);
    return true;
}

// Fetch, check, unpack, store one task; true when the listed pack is now in its folder.
// The reply goes to a part file beside the pack's zip rather than into memory, so a
// large pack is never held whole; it is unpacked from there and becomes the zip
// only when it was the listed pack, so a refused reply leaves everything as it was.
bool DownloadTask(stDownloadQueue& queue, stDownloadTask& task)
{
    std::string zipPath = WideToUtf8(task.strFolder + L".zip");
    std::string partPath = zipPath + ".part";
    FILE* sink = fopen(partPath.c_str(), "wbe");
    if (!sink) {
        RemoteLog(2, L"DownloadZip WriteFile Error:%u", (unsigned)errno);
        return false;
    }
    std::function<void(long long, long long)> progress;
    if (task.pProgress)
        progress = [&queue, &task](long long total, long long received) {
            ReportProgress(queue, task, total, received);
        };
    bool fetched = Fetch(task, sink, &queue.stop, std::move(progress));
    bool written = fclose(sink) == 0;
    if (!fetched || !written) {
        if (fetched)
            RemoteLog(2, L"DownloadZip WriteFile Error:%u", (unsigned)errno);
        std::remove(partPath.c_str());
        return false;
    }

    stZipOptions options;
    options.strExpectedMd5 = task.strCheckCode;
    std::wstring folder = task.strFolder + L"/";
    ZipResult result = CZipExtract::ExtractFile(Utf8ToWide(partPath), folder, options);
    if (!CZipExtract::Succeeded(result)) {
        ZIPLOG(32, L"解压失败：%ls (%ls)", folder.c_str(), CZipExtract::ResultText(result));
        std::remove(partPath.c_str());
        return false;
    }
    ZIPLOG(4, L"解压成功：%ls", folder.c_str());
    if (std::rename(partPath.c_str(), zipPath.c_str()) != 0) {
        // The pack is in place; the next list load finds the zip missing and fetches it again.
        RemoteLog(2, L"DownloadZip WriteFile Error:%u", (unsigned)errno);
        std::remove(partPath.c_str());
    }
    return true;
}

void Work(std::shared_ptr<stDownloadQueue> queue)
{
    while (!queue->stop.load()) {
        stDownloadTask task;
        {
            std::unique_lock<std::mutex> lock(queue->lock);
            queue->wake.wait(lock, [&] { return queue->stop.load() || !queue->tasks.empty(); });
            if (queue->stop.load())
                break;
            task = queue->tasks.front();
            queue->tasks.pop_front();
        }
        bool ok = DownloadTask(*queue, task);
        Complete(*queue, task, ok);
    }
}

}  // namespace

DownloadZipThread::DownloadZipThread() : m_pQueue(std::make_shared<stDownloadQueue>())
{
    std::shared_ptr<stDownloadQueue> queue = m_pQueue;
    m_hWorker = CreateThread([queue] { Work(queue); });
}

DownloadZipThread::~DownloadZipThread()
{
    Stop();
}

bool DownloadZipThread::AddTask(const stDownloadTask* task)
{
    if (!task)
        return true;
    {
        std::lock_guard<std::mutex> guard(m_pQueue->lock);
        bool queued = false;
        for (const stDownloadTask& waiting : m_pQueue->tasks)
            queued = queued || waiting.strName == task->strName;
        if (queued) {
            ZIPLOG(4, L"下载队列,已经存在，无需下载:%ls", task->strName.c_str());
        } else {
            m_pQueue->tasks.push_back(*task);
            ZIPLOG(4, L"加入下载队列:%ls", task->strName.c_str());
        }
    }
    m_pQueue->wake.notify_one();
    return true;
}

void DownloadZipThread::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_pQueue->callbackLock);
        std::lock_guard<std::mutex> queueGuard(m_pQueue->lock);
        m_pQueue->stop = true;
    }
    m_pQueue->wake.notify_all();
    if (!m_hWorker)
        return;
    // A worker left running is still waited for at the program's end.
    if (WaitForSingleObject(m_hWorker, 100) != WAIT_OBJECT_0)
        ZIPLOG(LOG_WARNING, L"DownloadZipThread::Stop: the worker did not end within 100 ms, left to end on its own\n");
    CloseHandle(m_hWorker);
    m_hWorker = nullptr;
}

