#include "field/refresh_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using std::chrono::microseconds;
using std::chrono::milliseconds;
using TimePoint = RefreshClock::Clock::time_point;

const TimePoint kStart{std::chrono::seconds(1000)};

struct WaitCase
{
    microseconds handledAfterSlot; // when the first tick's handling ends, from its slot
    int expectedWait;              // milliseconds until the next tick
};

class RefreshClockWait : public testing::TestWithParam<WaitCase>
{
};

TEST_P(RefreshClockWait, AimsAtTheNextSlotOrServesTheOneJustPassed)
{
    const WaitCase c = GetParam();
    RefreshClock clock(milliseconds(10));
    ASSERT_EQ(clock.Start(kStart), 10);
    EXPECT_EQ(clock.NextWait(kStart + milliseconds(10) + c.handledAfterSlot), c.expectedWait)
        << "handled " << c.handledAfterSlot.count() << " us after its slot";
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, RefreshClockWait,
    testing::Values(WaitCase{microseconds(0), 10},
                    // Rounded up to the timer's milliseconds: never before the slot.
                    WaitCase{microseconds(300), 10}, WaitCase{microseconds(1000), 9},
                    // A late frame: the next tick keeps its slot.
                    WaitCase{microseconds(9500), 1},
                    // Still at least a millisecond, so the event loop gets its turn.
                    WaitCase{microseconds(9999), 1},
                    // The next slot has passed: served at once, not dropped.
                    WaitCase{microseconds(10000), 1}, WaitCase{microseconds(25000), 1},
                    WaitCase{microseconds(1000000), 1}));

// The timer fires a little after the wait it was given and the frame takes
// its time; ticks still come at 100 per second, each in its own slot.
TEST(RefreshClock, KeepsTheScheduleWhateverTheWakeUpDelays)
{
    RefreshClock clock(milliseconds(10));
    TimePoint now = kStart + milliseconds(clock.Start(kStart));
    int ticks = 0;
    while (now < kStart + std::chrono::seconds(10))
    {
        ++ticks;
        const auto sinceStart = now - kStart;
        ASSERT_EQ(sinceStart / milliseconds(10), ticks) << "tick " << ticks << " in its own slot";
        const microseconds wakeUpDelay(100 + (ticks * 370) % 900);
        const microseconds frame(1500 + (ticks * 130) % 2000);
        now += frame;
        now += milliseconds(clock.NextWait(now)) + wakeUpDelay;
    }
    EXPECT_EQ(ticks, 999) << "the ticks of slots 1 to 999 fit before the 10th second";
}

// A loaded machine: every twentieth tick the process gets the processor
// 45 ms late. No slot is lost: the ones passed meanwhile are served at once, and
// after 1,000 ticks the clock is at the 1,000th slot, neither behind nor
// ahead.
TEST(RefreshClock, WakeUpsLateByLessThanFiftyMillisecondsLoseNoTick)
{
    RefreshClock clock(milliseconds(10));
    TimePoint now = kStart + milliseconds(clock.Start(kStart));
    for (int tick = 1; tick < 1000; ++tick)
    {
        const microseconds frame(2000);
        const microseconds wakeUpDelay(tick % 20 == 5 ? 45000 : 300);
        now += frame;
        now += milliseconds(clock.NextWait(now)) + wakeUpDelay;
    }
    EXPECT_EQ((now - kStart) / milliseconds(10), 1000);
}

// The first tick handled after a stall of 100 ms: of the slots from 20 ms to
// 110 ms, those of the last 50 ms (70 to 110) are made up at once, one after
// another, the older ones dropped; then the ticks keep their slots. So from
// there to 300 ms the slots at 70, 80, ..., 300 are served: 24 ticks.
TEST(RefreshClock, AfterAStallMakesUpTheLastFiftyMillisecondsOnly)
{
    RefreshClock clock(milliseconds(10));
    clock.Start(kStart);
    TimePoint now = kStart + milliseconds(110) + microseconds(500);
    int ticks = 0;
    while (now < kStart + milliseconds(300))
    {
        now += milliseconds(2);
        now += milliseconds(clock.NextWait(now)) + microseconds(300);
        ++ticks;
    }
    EXPECT_EQ(ticks, 24);
    EXPECT_EQ((now - kStart) / milliseconds(10), 30) << "back on the schedule";
}

// Frames that cost 25 ms: each tick comes a millisecond after the previous
// frame ends, as often as the frames allow, with the event loop's turn
// between them.
TEST(RefreshClock, ExpensiveFramesComeOneAfterAnotherWithAMomentBetween)
{
    RefreshClock clock(milliseconds(10));
    TimePoint now = kStart + milliseconds(clock.Start(kStart));
    for (int tick = 1; tick <= 5; ++tick)
    {
        now += milliseconds(25);
        EXPECT_EQ(clock.NextWait(now), 1) << "tick " << tick;
        now += milliseconds(1);
    }
}
}

// A caller that looks at the clock at moments of its own (the web page, at
// each picture the browser asks for, every 16.7 ms) and serves every slot
// due: nothing before the first slot, 100 ticks a second, and after a stall
// the late slot and the last 50 ms, as the timer's caller gets them.
TEST(RefreshClock, ServedWheneverDueKeepsTheSameSchedule)
{
    RefreshClock clock(milliseconds(10));
    clock.Start(kStart);
    int ticks = 0;
    const auto serve = [&](TimePoint now) {
        ticks = 0;
        while (clock.IsDue(now))
        {
            clock.NextWait(now);
            ++ticks;
        }
        return ticks;
    };
    EXPECT_EQ(serve(kStart + microseconds(9999)), 0);
    int second = 0;
    for (int picture = 1; picture <= 60; ++picture)
        second += serve(kStart + microseconds(16667 * picture));
    EXPECT_EQ(second, 100);
    EXPECT_EQ(serve(kStart + milliseconds(1200) + microseconds(500)), 6) << "slot 1010 ms, then 1160 to 1200 ms";
    EXPECT_EQ(serve(kStart + milliseconds(1210)), 1);
}
