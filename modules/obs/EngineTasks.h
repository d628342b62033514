// Work that libobs' own threads hand to the engine. A libobs thread must not wait
// for the engine's lock: an engine call holding it may be waiting for that very
// thread (removing a media source joins its media thread). So the work is queued
// here and run one task at a time on the engine's thread, with the lock held.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include "win32/Thread.h"
#include <thread>

class CEngineTasks {
public:
    explicit CEngineTasks(std::recursive_mutex& engineLock) : m_engineLock(engineLock) {}
    ~CEngineTasks() { Stop(); }
    CEngineTasks(const CEngineTasks&) = delete;
    CEngineTasks& operator=(const CEngineTasks&) = delete;

    void Start();
    // Runs the task that has begun, drops the rest and ends the thread. Called without
    // the engine's lock: the task being run may be waiting for it.
    void Stop();
    // Any thread; a task posted while stopped is dropped.
    void Post(std::function<void()> task);

private:
    void Run();

    std::recursive_mutex& m_engineLock;
    std::mutex m_queueLock;                       // guards the members below
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    bool m_bRunning = false;
    CThread m_thread;                         // started and joined by the engine's caller
};
