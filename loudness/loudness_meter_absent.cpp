// LoudnessMeter where the build has no libebur128 (the Windows build):
// corvalen-render refuses --loudness, and its videos (none there) would
// keep the exact mix.

#include "loudness/loudness_meter.h"

#include <cmath>

struct LoudnessMeter::States
{
};

LoudnessMeter::LoudnessMeter(int channels, int, unsigned long long)
    : m_channels(channels),
      m_sliceFrames(1),
      m_settleFrame(0),
      m_openingFrames(0),
      m_good(false),
      m_position(0),
      m_sliceFilled(0),
      m_slicePeak(0.0),
      m_openingMomentaryMax(-HUGE_VAL)
{
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Add(const float*, unsigned long)
{
    return false;
}

Loudness LoudnessMeter::Measured() const
{
    return Loudness{-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
}

GainPlan LoudnessMeter::Plan(double) const
{
    return GainPlan();
}
