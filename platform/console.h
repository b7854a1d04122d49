#ifndef CORVALEN_PLATFORM_CONSOLE_H
#define CORVALEN_PLATFORM_CONSOLE_H

// Where the programs' lines for the user appear: on the console, or, where
// a program's users see none (a Windows program with a window, started
// from Explorer or the Start menu), in a message box. console_posix.cpp and
// console_windows.cpp define it for their systems.

#include <cstdio>
#include <string>
#include <system_error>

namespace platform
{
// Tells the user what went wrong: one line ("PROGRAM: ...") on stderr, or
// in a message box.
void ShowError(const std::string& line);

// Shows a text the user asked for (--help, --version, the device list) on
// stdout, or in a message box, laid out as `textForABox` when one is given.
// Returns the exit status: 0, or 1 when stdout could not take the text (a
// full disk, a closed stdout), which a line "PROGRAM: write error: REASON"
// then says, as GNU programs do.
int ShowAnswer(const char* program, const std::string& text, const std::string& textForABox = std::string());

// The answer on stdout, written out; false with the reason when stdout does
// not take it. The same on every system (console.cpp).
bool WriteAnswer(const std::string& text, std::error_code& error);
int WriteErrorStatus(const char* program, const std::error_code& error);

// True when `stream` is a terminal that can show a progress bar.
bool IsTerminal(std::FILE* stream);
}

#endif
