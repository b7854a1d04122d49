#include "app/window_helpers/refresh_clock.h"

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

TEST_P(RefreshClockWait, AimsAtTheNextSlotAheadAndDropsThePassedOnes)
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
                    // A late frame: the next tick keeps its slot, no catching up.
                    WaitCase{microseconds(9500), 1},
                    // Still at least a millisecond, so the event loop gets its turn.
                    WaitCase{microseconds(9999), 1},
                    // Frames longer than the period drop the slots they cover.
                    WaitCase{microseconds(10000), 10}, WaitCase{microseconds(25000), 5},
                    WaitCase{microseconds(1000000), 10}));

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

// Frames that cost 25 ms: a tick every 30 ms, always on the schedule.
TEST(RefreshClock, ExpensiveFramesComeSlowerOnTheSameSchedule)
{
    RefreshClock clock(milliseconds(10));
    TimePoint now = kStart + milliseconds(clock.Start(kStart));
    for (int tick = 1; tick <= 5; ++tick)
    {
        EXPECT_EQ((now - kStart) / milliseconds(10), 3 * tick - 2);
        EXPECT_EQ((now - kStart) % milliseconds(10), milliseconds(0));
        now += milliseconds(25);
        now += milliseconds(clock.NextWait(now));
    }
}
}
