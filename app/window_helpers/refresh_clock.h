#ifndef CORVALEN_APP_REFRESH_CLOCK_H
#define CORVALEN_APP_REFRESH_CLOCK_H

#include <chrono>

// When the window's frames are due: one tick every period on a fixed
// schedule counted from Start, not from when the previous tick was handled
// (that would add every wake-up delay to the period and slow the field down).
// The timer that carries the clock is armed for one tick at a time, always
// for the next slot of the schedule that still lies ahead: a late tick never
// makes the following ones come sooner to catch up, the slots that pass
// while a frame is being drawn are dropped, and between two ticks the event
// loop always gets a moment for its other work (a close, a resize, the
// window manager), however long a frame takes.
class RefreshClock
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RefreshClock(Clock::duration period) : m_period(period) {}

    // Starts the schedule at `now`; returns the wait until the first tick.
    int Start(Clock::time_point now);

    // After a tick has been handled, at `now`: the wait until the next slot
    // ahead, in whole milliseconds (the timer's unit) rounded up, at least 1.
    int NextWait(Clock::time_point now);

private:
    int WaitUntilNext(Clock::time_point now) const;

    Clock::duration m_period;
    Clock::time_point m_next;
};

#endif
