/*
 * Advances a stored due time by whole periods and turns it into timer waits; Start must run first,
 * since it sets that time.
 */
#include "field/refresh_clock.h"

#include <algorithm>

int RefreshClock::Start(Clock::time_point now)
{
    m_next = now + m_period;
    return WaitUntilNext(now);
}

int RefreshClock::NextWait(Clock::time_point now)
{
    m_next += m_period;
    const auto served = kLateSlotsServed * m_period;
    // With a 10 ms period and m_next 72 ms past, this adds (7 - 4) x 10 = 30 ms, leaving five
    // slots due, 42 to 2 ms late.
    if (m_next + served <= now)
        m_next += ((now - m_next) / m_period - (kLateSlotsServed - 1)) * m_period;
    return WaitUntilNext(now);
}

int RefreshClock::WaitUntilNext(Clock::time_point now) const
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_next - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, wait.count()));
}
