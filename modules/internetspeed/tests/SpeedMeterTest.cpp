// The speed tester's rates from readings of the bytes the server took.
#include "SpeedMeter.h"

#include <gtest/gtest.h>

TEST(SpeedMeter, NoValueUntilTheWarmUpHasPassed)
{
    CSpeedMeter meter;
    EXPECT_EQ(meter.CurrentKbps(), 0) << "before the flow begins";
    // The begun flag is checked first, so this never reaches back() on an empty deque.
    meter.Add(500, 1000000);
    EXPECT_EQ(meter.CurrentKbps(), 0) << "a reading before Begin is dropped";
    meter.Begin(1000, 3000);   // the handshake's bytes
    meter.Add(1500, 3000 + 50000);
    EXPECT_EQ(meter.CurrentKbps(), 0);
    EXPECT_EQ(meter.AverageKbps(), 0);
    // Exactly 1000 ms after Begin, which already counts as warmed up; Begin's own reading is still
    // the window's front.
    meter.Add(2000, 3000 + 100000);
    EXPECT_EQ(meter.CurrentKbps(), 800) << "100000 bytes in one second are 800 kbps (1000 bit/s)";
    // The first value is also the last reading here, and a zero time span alone would give 0.
    EXPECT_EQ(meter.AverageKbps(), 800) << "at the first value the average is the current rate";
}

TEST(SpeedMeter, CurrentFollowsTheLastSecondAndTheAverageRunsFromTheFirstValue)
{
    CSpeedMeter meter;
    meter.Begin(0, 0);
    // A burst that fills the buffers, then a steady 100 kB/s, then 50 kB/s.
    uint64_t taken = 64000;
    meter.Add(10, taken);
    int64_t ms = 10;
    // Starts at 10 again: an equal time is accepted, only an earlier one is dropped.
    for (; ms < 5000; ms += 100) meter.Add(ms, taken += 10000);
    EXPECT_NEAR(meter.CurrentKbps(), 800, 8);
    int firstAverage = meter.AverageKbps();
    EXPECT_NEAR(firstAverage, 800, 8) << "the burst of the first second is left out";
    for (; ms < 10000; ms += 100) meter.Add(ms, taken += 5000);
    EXPECT_NEAR(meter.CurrentKbps(), 400, 8);
    // Readings run from 1010 to 9910: 640000 bytes in 8900 ms give 575, against 577 here.
    EXPECT_NEAR(meter.AverageKbps(), 400 + 400 * 4 / 9, 10) << "4 s at 800 and 5 s at 400 from the first value";
    meter.Add(ms - 500, taken + 999999);
    EXPECT_NEAR(meter.CurrentKbps(), 400, 8) << "a reading from the past is dropped";
}

TEST(SpeedMeter, AStalledLineReadsZero)
{
    CSpeedMeter meter;
    meter.Begin(0, 0);
    // The jump to 200000 falls inside the warm-up, so both rates compare equal counts by 3000.
    for (int64_t ms = 100; ms <= 3000; ms += 100) meter.Add(ms, 200000);
    EXPECT_EQ(meter.CurrentKbps(), 0);
    EXPECT_EQ(meter.AverageKbps(), 0);
}
