#ifndef CORVALEN_FIELD_REFRESH_CLOCK_H
#define CORVALEN_FIELD_REFRESH_CLOCK_H

#include "field/sounding_field.h"

#include <chrono>

// When the window's pictures are due: one slot every period on a fixed
// schedule counted from Start, not from when the previous slot was handled
// (that would add every wake-up delay to the period and slow the field down).
// The timer that carries the clock is armed for one slot at a time, so that
// between two slots the event loop always gets a moment for its other work
// (a close, a resize, the window manager), however long a picture takes. A
// slot that passed less than kLateSlotsServed periods ago is still served,
// at once: a process that gets the processor late now and then (other
// programs sharing the cores) loses no picture. Older slots are dropped, so
// after a longer stall the field makes up a few steps and goes on at its
// pace, never racing through all it missed.
class RefreshClock
{
public:
    using Clock = std::chrono::steady_clock;

    // 50 ms at 100 slots a second: longer than the stalls a loaded machine
    // gives a waiting program, short enough that a catch-up is not seen.
    static constexpr int kLateSlotsServed = 5;

    // One field step a slot: the window's clock, and the web page's for its
    // silent field.
    static constexpr std::chrono::milliseconds kFieldStepPeriod{1000 / kFieldStepsPerSecond};

    explicit RefreshClock(Clock::duration period) : m_period(period) {}

    // Starts the schedule at `now`; returns the wait until the first slot.
    int Start(Clock::time_point now);

    // After a slot has been served, at `now`: the wait until the next slot
    // to serve, in whole milliseconds (the timer's unit) rounded up, at
    // least 1.
    int NextWait(Clock::time_point now);

    // Whether the next slot to serve has come by `now`: for a caller that
    // looks at the clock on occasions of its own (the web page, at each
    // picture the browser asks for) instead of arming a timer. It serves
    // each due slot with NextWait and looks again.
    bool IsDue(Clock::time_point now) const { return m_next <= now; }

private:
    int WaitUntilNext(Clock::time_point now) const;

    Clock::duration m_period;
    Clock::time_point m_next;
};

#endif
