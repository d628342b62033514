// What an event costs the thread that runs Qt's event loop and the process's memory:
// the longest time the loop went without running a 5 ms timer, and the peak resident
// memory above where it stood at the start (the kernel's high-water mark, reset at
// the start). Start both before the event, read them once it is over.
#pragma once
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>

class CUiWaitMeter {
public:
    CUiWaitMeter()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestMs = std::max(m_longestMs, m_sinceTick.restart());
        });
    }
    void Start()
    {
        m_longestMs = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    // Also counts the wait still going on (a loop not run since the last tick).
    qint64 LongestMs() const { return std::max(m_longestMs, m_sinceTick.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestMs = 0;
};

class CMemoryGrowthMeter {
public:
    // False when the kernel does not let the high-water mark be reset.
    bool Start()
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.close();
        m_startKb = StatusKb("VmRSS:");
        return reset.good() && m_startKb > 0;
    }
    long long PeakGrowthMb() const { return (StatusKb("VmHWM:") - m_startKb) / 1024; }

private:
    static long long StatusKb(const std::string& key)
    {
        std::ifstream status("/proc/self/status");
        std::string word;
        while (status >> word)
            if (word == key) {
                long long kb = 0;
                status >> kb;
                return kb;
            }
        return 0;
    }
    long long m_startKb = 0;
};
