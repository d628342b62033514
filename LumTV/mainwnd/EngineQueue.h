// The engine's calls that may wait for a recording to end (a recording's start and
// stop, recording while live, going live, a restart on new settings): run off the
// window's thread, so that it goes on answering, one at a time and in the order they
// were posted, so that a stop and the start after it reach the engine in that order.
#pragma once
#include "win32/WinTypes.h"

#include <functional>
#include <memory>

class IObsCore;
struct stEngineGate;

class CEngineQueue {
public:
    explicit CEngineQueue(std::shared_ptr<stEngineGate> gate);
    CEngineQueue(const CEngineQueue&) = delete;
    CEngineQueue& operator=(const CEngineQueue&) = delete;

    // Runs call on the queue's worker after every call posted before it, through the
    // gate: not at all once the engine is gone.
    void Post(std::function<void(IObsCore*)> call);
    // Waits, at most the bound, until every call posted so far has run; true then.
    bool WaitIdle(DWORD milliseconds);

private:
    struct stState;
    std::shared_ptr<stState> m_pState;   // shared with the worker, which may outlive the queue
};
