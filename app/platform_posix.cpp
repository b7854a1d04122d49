/*
 * Sends refusals to stderr with a newline added, and answers to stdout exactly as given, flushed
 * at once.
 */
#include "platform.h"

#include <cstdio>

// The desktop's timers are fine enough already.
RefreshClockResolution::RefreshClockResolution() = default;
RefreshClockResolution::~RefreshClockResolution() = default;

void ShowCountError(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

void ShowAnswer(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}
