/*
 * Tests the timer on a clock moved by hand, so each reading is exact and nothing sleeps. The
 * parameterized tests run twice, with the performance counter and with the multimedia clock, and
 * cover the stopwatch, periodic and delta modes. The clock is shared by all timers, so a test
 * installs it before making a timer and removes it after.
 */
#include <gtest/gtest.h>

#include "core/ZYNTimer.h"

namespace {

// Every test drives its own clock; the counter test is redone for each.
class Timer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        clock.hasCounter = GetParam();
        ZYNTimerSetClock(&clock);
    }
    // The clock is a member of the fixture, so it is taken out before it is destroyed.
    void TearDown() override { ZYNTimerSetClock(nullptr); }
    ZYNDrivenClock clock;
};

}  // namespace

TEST_P(Timer, StopwatchWithPause)
{
    ZYNTimer t;
    EXPECT_EQ(t.GetSource(), GetParam() ? ZYNTIMER_COUNTER : ZYNTIMER_MULTIMEDIA);
    t.Start();
    clock.Advance(1500);
    EXPECT_EQ(t.Elapsed(), 1500u);
    t.Pause(true);
    clock.Advance(1500);
    EXPECT_EQ(t.Elapsed(), 0u);  // paused reads 0, not the frozen value
    t.Pause(true);               // a second pause changes nothing
    t.Pause(false);
    clock.Advance(500);
    // 1500 before the pause and 500 after; the 1500 while paused are left out.
    EXPECT_EQ(t.Elapsed(), 2000u);
    EXPECT_FALSE(t.IsPeriodElapsed());
}

TEST_P(Timer, PeriodicReportsTheOverrun)
{
    ZYNTimer t;
    t.StartPeriod(1000);
    clock.Advance(400);
    // Reads 0 until the period is over, then the time beyond it: 1250 - 1000 = 250.
    EXPECT_EQ(t.Elapsed(), 0u);
    EXPECT_FALSE(t.IsPeriodElapsed());
    clock.Advance(600);
    EXPECT_TRUE(t.IsPeriodElapsed());
    clock.Advance(250);
    EXPECT_EQ(t.Elapsed(), 250u);
}

TEST_P(Timer, DeltaAndMark)
{
    ZYNTimer t;
    EXPECT_EQ(t.GetMode(), ZYNTIMER_DELTA);
    t.Mark();
    clock.Advance(10);
    // Reading takes the 10 and starts the next delta.
    t.Elapsed();
    clock.Advance(16);
    EXPECT_EQ(t.Elapsed(), 16u);
    EXPECT_EQ(ZYNTimerLastDelta(), 16u);
    clock.Advance(30);
    // Drops the 30 gone by.
    t.Mark();
    clock.Advance(5);
    EXPECT_EQ(t.Elapsed(), 5u);
    // Mark does nothing outside delta mode.
    t.Start();
    clock.Advance(40);
    t.Mark();
    EXPECT_EQ(t.Elapsed(), 40u);
}

TEST_P(Timer, ReadingsSurviveClockValuesNearTheirLimits)
{
    // A nanosecond counter after about 107 days, or a millisecond clock about to wrap.
    clock.frequency = 1'000'000'000;
    clock.counter = 9'300'000'000'000'000;  // x 1000 would overflow 64 bits
    // 256 ms before the wrap: 1000 ms later the clock shows 744, and the unsigned difference is
    // still 1000.
    clock.milliseconds = 0xFFFFFF00u;       // wraps during the period
    ZYNTimer t;
    t.StartPeriod(1000);
    clock.Advance(999);
    EXPECT_FALSE(t.IsPeriodElapsed());
    clock.Advance(1);
    EXPECT_TRUE(t.IsPeriodElapsed());
    t.Start();
    clock.Advance(123);
    EXPECT_EQ(t.Elapsed(), 123u);
}

INSTANTIATE_TEST_SUITE_P(BothSources, Timer, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Counter" : "Multimedia"; });

TEST(TimerSources, MultimediaPeriodIsRaisedOnceForAllUsers)
{
    ZYNDrivenClock clock;
    clock.periodMin = 2;
    ZYNTimerSetClock(&clock);
    {
        ZYNTimer a, b;
        EXPECT_EQ(clock.beginPeriodCalls, 0);  // the counter is preferred
        EXPECT_EQ(a.SetSource(ZYNTIMER_MULTIMEDIA), S_OK);
        EXPECT_EQ(b.SetSource(ZYNTIMER_MULTIMEDIA), S_OK);
        EXPECT_EQ(clock.beginPeriodCalls, 1);
        EXPECT_EQ(clock.lastPeriod, 2u);
        EXPECT_EQ(a.SetSource(ZYNTIMER_COUNTER), S_OK);  // gives its share back
        // b still uses the period.
        EXPECT_EQ(clock.endPeriodCalls, 0);
    }
    EXPECT_EQ(clock.endPeriodCalls, 1);

    ZYNDrivenClock none;
    none.hasCounter = false;
    ZYNTimerSetClock(&none);
    {
        ZYNTimer a, b;
        EXPECT_EQ(a.SetSource(ZYNTIMER_COUNTER), E_FAIL);
        EXPECT_EQ(a.GetSource(), ZYNTIMER_MULTIMEDIA);
        EXPECT_EQ(none.beginPeriodCalls, 1);
        EXPECT_EQ(a.GetType(), ZYNOBJ_TIMER);
        EXPECT_FALSE(a.IsPersistent());
    }
    EXPECT_EQ(none.endPeriodCalls, 1);
    ZYNTimerSetClock(nullptr);
}
