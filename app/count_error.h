#ifndef CORVALEN_APP_COUNT_ERROR_H
#define CORVALEN_APP_COUNT_ERROR_H

#include <string>

// Tells the user that the command line was refused (the count, an option),
// before any window exists: one line on stderr. A port whose users see no
// console shows it its own way.
void ShowCountError(const std::string& message);

// Shows a text the user asked for (--help, --version, the device list) on
// stdout, or, where a port's users see no console, its own way.
void ShowAnswer(const std::string& text);

#endif
