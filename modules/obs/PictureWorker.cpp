#include "PictureWorker.h"
#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include "win32/Thread.h"
#include <thread>

namespace {

std::atomic<bool> g_stopping{false};

class CPictureWorker {
public:
    // Only a host that never released the engine leaves the thread to the process's end.
    ~CPictureWorker() { Close(); }

    bool Post(std::function<void()> work)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_bOpen) return false;
        m_queue.push_back(std::move(work));
        if (!m_thread.joinable()) m_thread = CThread([this] { Run(); });
        m_changed.notify_one();
        return true;
    }

    void Open()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bOpen = true;
        g_stopping = false;
    }

    void Close()
    {
        CThread ending;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bOpen = false;
            m_queue.clear();
            g_stopping = true;
            ending = std::move(m_thread);
        }
        m_changed.notify_all();
        if (ending.joinable()) ending.join();
    }

private:
    void Run()
    {
        pthread_setname_np(pthread_self(), "kavro-pictures");
        std::unique_lock<std::mutex> guard(m_lock);
        while (true) {
            m_changed.wait(guard, [this] { return !m_bOpen || !m_queue.empty(); });
            if (!m_bOpen) return;
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            guard.unlock();
            work();
            work = nullptr;   // what it held goes before the next piece
            guard.lock();
        }
    }

    std::mutex m_lock;                              // guards the members below
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_bOpen = false;                           // posts are taken
    CThread m_thread;                           // started by the first post after Open, joined by Close
};

CPictureWorker g_worker;

} // namespace

bool PostPictureWork(std::function<void()> work)
{
    return g_worker.Post(std::move(work));
}

bool PictureWorkStopping()
{
    return g_stopping;
}

void OpenPictureWork()
{
    g_worker.Open();
}

void ClosePictureWork()
{
    g_worker.Close();
}
