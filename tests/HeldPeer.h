// What must not wait for a peer that hangs is tested against a peer held until the
// test lets it go: if the call waited for it, only this guard's bound would end the
// wait. The guard lets the peer go itself once that bound passes (so that a fault
// fails the test rather than hanging it) and says so: a call that returned while
// Fired() is still false did not wait for the peer, however slow the machine.
//
//     CHeldPeerGuard guard([&] { relay.Stall(false); });
//     tester->StopTest();
//     EXPECT_FALSE(guard.Fired()) << "the stop waited for the server";
//     guard.Disarm();
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CHeldPeerGuard {
public:
    explicit CHeldPeerGuard(std::function<void()> letGo, std::chrono::seconds bound = std::chrono::seconds(60))
        : m_letGo(std::move(letGo))
    {
        m_thread = std::thread([this, bound] {
            std::unique_lock<std::mutex> guard(m_lock);
            if (m_changed.wait_for(guard, bound, [this] { return m_bDisarmed; })) return;
            m_bFired = true;
            guard.unlock();
            m_letGo();
        });
    }
    ~CHeldPeerGuard() { Disarm(); }
    CHeldPeerGuard(const CHeldPeerGuard&) = delete;
    CHeldPeerGuard& operator=(const CHeldPeerGuard&) = delete;

    // The bound passed and the guard let the peer go.
    bool Fired()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bFired;
    }
    // The test lets the peer go itself from here on.
    void Disarm()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDisarmed = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::function<void()> m_letGo;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bDisarmed = false;
    bool m_bFired = false;
    std::thread m_thread;
};
