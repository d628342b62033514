/*
 * Runs queued work in order on one thread of its own. Post only touches the queue under its own
 * lock, so a caller never waits for a running task or for the engine's lock.
 */
#include "EngineTasks.h"

void CEngineTasks::Start()
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    if (m_bRunning) return;
    m_bRunning = true;
    m_thread = CThread([this] { Run(); });
}

void CEngineTasks::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_bRunning = false;
        m_queue.clear();
    }
    m_changed.notify_all();
    // Joined with the queue's lock released, because Run takes that lock again after its task
    // before it can see the stop.
    if (m_thread.joinable()) m_thread.join();
}

void CEngineTasks::Post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (!m_bRunning) return;
        m_queue.push_back(std::move(task));
    }
    m_changed.notify_all();
}

void CEngineTasks::Run()
{
    std::unique_lock<std::mutex> guard(m_queueLock);
    for (;;) {
        m_changed.wait(guard, [this] { return !m_bRunning || !m_queue.empty(); });
        if (!m_bRunning) return;
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        guard.unlock();
        {
            std::lock_guard<std::recursive_mutex> engine(m_engineLock);
            task();
        }
        // Destroys what the task captured while neither lock is held, so a destructor may take the
        // engine's lock or post again.
        task = nullptr;
        guard.lock();
    }
}
