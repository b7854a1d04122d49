#include "refresh_clock.h"

#include <algorithm>

int RefreshClock::Start(Clock::time_point now)
{
    m_next = now + m_period;
    return WaitUntilNext(now);
}

int RefreshClock::NextWait(Clock::time_point now)
{
    m_next += m_period;
    if (m_next + m_period <= now)
        m_next += (now - m_next) / m_period * m_period;
    return WaitUntilNext(now);
}

int RefreshClock::WaitUntilNext(Clock::time_point now) const
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_next - now);
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, wait.count()));
}
