#ifndef CORVALEN_APP_PLATFORM_H
#define CORVALEN_APP_PLATFORM_H

#include <string>

// What the desktop systems do differently for the window program, behind
// one interface: platform_posix.cpp and platform_windows.cpp each define it
// for theirs, and everything else is the same code on both.

// While one lives, the system's timers are as fine as the 10 ms refresh clock
// needs. On Windows the default granularity is about 15.6 ms, which would
// round every 10 ms tick up to 15.6 ms (64 frames a second); elsewhere
// nothing needs changing.
class RefreshClockResolution
{
public:
    RefreshClockResolution();
    ~RefreshClockResolution();
    RefreshClockResolution(const RefreshClockResolution&) = delete;
    RefreshClockResolution& operator=(const RefreshClockResolution&) = delete;

private:
    bool m_raised = false;
};

// Tells the user that the command line was refused (the count, an option),
// before any window exists: one line on stderr. A port whose users see no
// console shows it its own way.
void ShowCountError(const std::string& message);

// Shows a text the user asked for (--help, --version, the device list) on
// stdout, or, where a port's users see no console, its own way.
void ShowAnswer(const std::string& text);

#endif
