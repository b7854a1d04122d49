#include "platform.h"

#include <cstdio>

void ReportUsageError(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}

// The desktop's timers are fine enough already.
FrameClockResolution::FrameClockResolution() = default;
FrameClockResolution::~FrameClockResolution() = default;
