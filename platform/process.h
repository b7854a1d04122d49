#ifndef CORVALEN_PLATFORM_PROCESS_H
#define CORVALEN_PLATFORM_PROCESS_H

// The process as each system gives it: its arguments, its end, the stops
// it is asked for, its timers. process_posix.cpp and process_windows.cpp
// define it for theirs (run_guarded.cpp is the same on both); everything
// else is written once.

#include <functional>
#include <string>
#include <vector>

namespace platform
{
// The command line as UTF-8 text, the program's name first (on Windows the
// program's arguments come in the ANSI code page otherwise, which cannot
// name every file).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Runs `body`, the whole of a program's main, so that no exception escapes
// it: one that does becomes one line, "PROGRAM: stopped by an unexpected
// error: WHAT", shown as ShowError shows it (console.h), and the exit
// status 1. The stack unwinds first, so that a half-written file is
// removed on the way. An exception that escapes another thread ends the
// program with the same line.
int RunGuarded(const char* program, const std::function<int()>& body);

// From here on, the usual ways of stopping a program (Ctrl+C, a closed
// terminal, kill, a closed pipe on stderr) only ask the program to stop, so
// that it can remove its temporary file first. Stops ignored when the
// program started stay ignored.
void CatchStops();
// Nonzero once a stop was asked for: which one.
int StopRequested();
// Ends the program the way `stop` would have ended it without the clean-up,
// so that a shell or a script sees what happened. Returns an exit status
// only where it cannot.
int EndAsStopped(int stop);

// Makes the system's timers as fine as the window's 10 ms refresh clock
// needs, and true when it changed them; RestoreTimerResolution undoes that.
// On Windows the default granularity is about 15.6 ms, which would round
// every 10 ms tick up to 15.6 ms (64 frames a second); elsewhere nothing
// needs changing.
bool RefineTimerResolution();
void RestoreTimerResolution();

// While one lives, the timers are as fine as the refresh clock needs.
class RefreshClockResolution
{
public:
    RefreshClockResolution() : m_raised(RefineTimerResolution()) {}
    ~RefreshClockResolution()
    {
        if (m_raised)
            RestoreTimerResolution();
    }
    RefreshClockResolution(const RefreshClockResolution&) = delete;
    RefreshClockResolution& operator=(const RefreshClockResolution&) = delete;

private:
    bool m_raised;
};
}

#endif
