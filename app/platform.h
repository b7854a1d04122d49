#ifndef CORVALEN_APP_PLATFORM_H
#define CORVALEN_APP_PLATFORM_H

#include <string>

// What the desktop systems do differently for the program, behind one
// interface: platform_posix.cpp and platform_windows.cpp each define it for
// theirs, and everything else is the same code on both.

// Tells the user that the command line is unusable, in one line: on stderr
// where the program has one. A Windows program with a window has no
// console, so started from Explorer or a shortcut it shows a message box.
void ReportUsageError(const std::string& message);

// While one lives, the system's timers are as fine as the 10 ms frame clock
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
