#include "platform.h"

#include <windows.h>
#include <timeapi.h>

namespace
{
// The timer period the refresh clock needs, in milliseconds.
const UINT kTimerPeriod = 1;
}

FrameClockResolution::FrameClockResolution()
    : m_raised(timeBeginPeriod(kTimerPeriod) == TIMERR_NOERROR)
{
}

FrameClockResolution::~FrameClockResolution()
{
    if (m_raised)
        timeEndPeriod(kTimerPeriod);
}
