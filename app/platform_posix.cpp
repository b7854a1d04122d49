#include "platform.h"

// The desktop's timers are fine enough already.
FrameClockResolution::FrameClockResolution() = default;
FrameClockResolution::~FrameClockResolution() = default;
