#include "EngineQueue.h"

#include "LumTVWnd.h"
#include "win32/Kernel.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

struct CEngineQueue::stState {
    std::shared_ptr<stEngineGate> pGate;
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::function<void(IObsCore*)>> calls;   // under lock
    bool bRunning = false;                               // under lock: a worker takes the calls

    // One worker at a time, started for the first call and ended once none is left:
    // the calls never overtake one another.
    static void Run(std::shared_ptr<stState> state)
    {
        std::unique_lock<std::mutex> guard(state->lock);
        while (!state->calls.empty()) {
            std::function<void(IObsCore*)> call = std::move(state->calls.front());
            state->calls.pop_front();
            guard.unlock();
            state->pGate->Run(call);
            call = nullptr;   // what it holds goes before the queue says it is idle
            guard.lock();
        }
        state->bRunning = false;
        state->idle.notify_all();
    }
};

CEngineQueue::CEngineQueue(std::shared_ptr<stEngineGate> gate) : m_pState(std::make_shared<stState>())
{
    m_pState->pGate = std::move(gate);
}

void CEngineQueue::Post(std::function<void(IObsCore*)> call)
{
    std::lock_guard<std::mutex> guard(m_pState->lock);
    m_pState->calls.push_back(std::move(call));
    if (m_pState->bRunning) return;
    // Counted: the program's end waits for it before the engine's libraries go. A
    // worker that could not start leaves the calls to the next post's.
    std::shared_ptr<stState> state = m_pState;
    HANDLE worker = CreateThread([state] { stState::Run(state); });
    if (!worker) return;
    m_pState->bRunning = true;
    CloseHandle(worker);
}

bool CEngineQueue::WaitIdle(DWORD milliseconds)
{
    std::unique_lock<std::mutex> guard(m_pState->lock);
    return m_pState->idle.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                   [this] { return !m_pState->bRunning && m_pState->calls.empty(); });
}

size_t CEngineQueue::DropQueued()
{
    std::lock_guard<std::mutex> guard(m_pState->lock);
    size_t dropped = m_pState->calls.size();
    m_pState->calls.clear();
    if (!m_pState->bRunning) m_pState->idle.notify_all();
    return dropped;
}
