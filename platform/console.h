#ifndef CORVALEN_PLATFORM_CONSOLE_H
#define CORVALEN_PLATFORM_CONSOLE_H

// Where the programs' lines for the user appear: on the console, or, where
// a program's users see none (a Windows program with a window, started
// from Explorer or the Start menu), in a message box. console_posix.cpp and
// console_windows.cpp define it for their systems.

#include <cstdio>
#include <string>

namespace platform
{
// Tells the user what went wrong: one line ("PROGRAM: ...") on stderr, or
// in a message box.
void ShowError(const std::string& line);

// Shows a text the user asked for (--help, --version, the device list) on
// stdout, or in a message box, laid out as `textForABox` when one is given.
void ShowAnswer(const std::string& text, const std::string& textForABox = std::string());

// True when `stream` is a terminal that can show a progress bar.
bool IsTerminal(std::FILE* stream);
}

#endif
