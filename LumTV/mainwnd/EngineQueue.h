// The engine's calls that change what is published or recorded (going live and
// stopping, a recording's start and stop, recording while live, the push switch, a
// restart on new settings): they may wait for a recording to end, so they run off the
// window's thread, which goes on answering; one at a time and in the order they were
// posted, so that the engine ends in what was asked last.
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
    // Forgets the calls not yet taken (the engine goes): how many. A call under way
    // ends as it would.
    size_t DropQueued();

private:
    struct stState;
    std::shared_ptr<stState> m_pState;   // shared with the worker, which may outlive the queue
};
