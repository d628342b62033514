// The UI thread's longest wait while something happens: a timer on that thread
// ticks every few milliseconds and keeps the largest gap between two ticks (and
// since the last one). Anything that holds the thread (a blocking call in a
// handler, a call the test makes itself) shows as a gap.
//
//     CUiStallMeter meter;            // made on the UI thread
//     ... inject the event, PumpUntil(its effect) ...
//     EXPECT_LT(meter.LongestMs(), ceiling) << meter.LongestMs();
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <string>

// What a test asserts of a wait that must stay under 100 ms: a margin for a busy
// machine, yet far below the stalls it catches (seconds). Tests record the figure
// they measured (the "longest_ui_wait_ms" property) for a person to read.
constexpr qint64 kUiWaitCeilingMs = 500;
// What a test asserts of a wait whose fault held the thread ten seconds or more (a
// peer's time-out, a huge text measured, pictures decoded on it): all the room below
// the fault for a loaded machine under the sanitizer.
constexpr qint64 kUiHangCeilingMs = 5000;

class CUiStallMeter {
public:
    explicit CUiStallMeter(int tickMs = 5)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        Restart();
        m_timer.start(tickMs);
    }
    // Forgets what was measured, e.g. once the set-up before the event is done.
    void Restart()
    {
        m_clock.start();
        m_lastTickMs = 0;
        m_longestMs = 0;
    }
    qint64 LongestMs() const { return std::max(m_longestMs, m_clock.elapsed() - m_lastTickMs); }

private:
    void Tick()
    {
        qint64 now = m_clock.elapsed();
        m_longestMs = std::max(m_longestMs, now - m_lastTickMs);
        m_lastTickMs = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTickMs = 0;
    qint64 m_longestMs = 0;
};

// The peak resident memory above where it stood at Start (the kernel's high-water
// mark, reset at Start): what an event costs the process's memory.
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
