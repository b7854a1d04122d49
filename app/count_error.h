#ifndef CORVALEN_APP_COUNT_ERROR_H
#define CORVALEN_APP_COUNT_ERROR_H

#include <string>

// Tells the user that the count was refused, before any window exists: one
// line on stderr. A port whose users see no console shows it its own way.
void ShowCountError(const std::string& message);

#endif
