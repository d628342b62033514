// Rates from readings of how many bytes the server has taken so far. The first
// second of a test is left out: it fills the buffers along the way (and a slow TCP
// start) and says little about the line. The first value comes after it, and the
// average runs from there.
#pragma once
#include <cstdint>
#include <deque>

class CSpeedMeter {
public:
    static constexpr int64_t kWarmUpMs = 1000;
    static constexpr int64_t kWindowMs = 1000;   // of the current rate

    // Data starts to flow; taken = the bytes already taken (the handshake's).
    void Begin(int64_t ms, uint64_t taken);
    void Add(int64_t ms, uint64_t taken);
    // kbps over the last second; 0 until the warm-up has passed.
    int CurrentKbps() const;
    // kbps from the first value to the last reading; 0 until the warm-up has passed.
    int AverageKbps() const;

private:
    struct stReading {
        int64_t ms;
        uint64_t taken;
    };
    static int Kbps(const stReading& from, const stReading& to);

    bool m_begun = false, m_valued = false;
    int64_t m_beginMs = 0;
    stReading m_first = {};
    std::deque<stReading> m_readings;   // the last window and one before it
};
