#ifndef CORVALEN_APP_PLATFORM_H
#define CORVALEN_APP_PLATFORM_H

// What the desktop systems do differently for the window, behind one
// interface: platform_posix.cpp and platform_windows.cpp each define it for
// theirs, and everything else is the same code on both. (The count's error
// message: count_error.h.)

// While one lives, the system's timers are as fine as the 10 ms refresh clock
// needs. On Windows the default granularity is about 15.6 ms, which would
// round every 10 ms tick up to 15.6 ms (64 frames a second); elsewhere
// nothing needs changing.
class FrameClockResolution
{
public:
    FrameClockResolution();
    ~FrameClockResolution();
    FrameClockResolution(const FrameClockResolution&) = delete;
    FrameClockResolution& operator=(const FrameClockResolution&) = delete;

private:
    bool m_raised = false;
};

#endif
