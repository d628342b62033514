#include "SpeedMeter.h"

void CSpeedMeter::Begin(int64_t ms, uint64_t taken)
{
    m_begun = true;
    m_valued = false;
    m_beginMs = ms;
    m_readings.assign(1, {ms, taken});
}

void CSpeedMeter::Add(int64_t ms, uint64_t taken)
{
    if (!m_begun || ms < m_readings.back().ms) return;
    m_readings.push_back({ms, taken});
    if (!m_valued && ms - m_beginMs >= kWarmUpMs) {
        m_valued = true;
        m_first = m_readings.back();
    }
    // Keep one reading at least a window old, for the current rate.
    while (m_readings.size() > 2 && m_readings[1].ms <= ms - kWindowMs) m_readings.pop_front();
}

int CSpeedMeter::Kbps(const stReading& from, const stReading& to)
{
    int64_t ms = to.ms - from.ms;
    if (ms <= 0 || to.taken < from.taken) return 0;
    // Bits per millisecond are kilobits (of 1000 bits) per second.
    return (int)((to.taken - from.taken) * 8 / (uint64_t)ms);
}

int CSpeedMeter::CurrentKbps() const
{
    if (!m_valued) return 0;
    return Kbps(m_readings.front(), m_readings.back());
}

int CSpeedMeter::AverageKbps() const
{
    if (!m_valued) return 0;
    // Right at the first value the average is the current rate.
    if (m_readings.back().ms - m_first.ms < 100) return CurrentKbps();
    return Kbps(m_first, m_readings.back());
}
