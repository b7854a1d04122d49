/*
 * Works out a gain for each sample frame by drawing a straight line between the gains at slice
 * edges, and multiplies the samples by it. Apply carries its position from call to call, so pieces
 * of a sound must come in order and a plan serves one pass.
 */
#include "gain_plan.h"

#include <utility>

GainPlan::GainPlan() : m_channels(0), m_sliceFrames(1), m_fixedGainDb(0.0), m_position(0) {}

GainPlan::GainPlan(int channels, unsigned long sliceFrames, std::vector<float> edgeGains, double fixedGainDb)
    : m_channels(channels),
      m_sliceFrames(sliceFrames),
      m_edgeGains(std::move(edgeGains)),
      m_fixedGainDb(fixedGainDb),
      m_position(0)
{
}

float GainPlan::GainAt(unsigned long long position) const
{
    if (m_edgeGains.empty())
        return 1.0f;
    const unsigned long long slice = position / m_sliceFrames;
    // From the last edge on, its gain holds. With 3 edges and slices of 441 frames, position 882
    // gives slice 2, which has no edge after it.
    if (slice + 1 >= m_edgeGains.size())
        return m_edgeGains.back();
    const float from = m_edgeGains[slice];
    const float to = m_edgeGains[slice + 1];
    const float along = static_cast<float>(position % m_sliceFrames) / static_cast<float>(m_sliceFrames);
    return from + (to - from) * along;
}

void GainPlan::Apply(float* interleaved, unsigned long frames)
{
    if (m_edgeGains.empty())
        return;
    for (unsigned long frame = 0; frame < frames; ++frame, ++m_position)
    {
        const float gain = GainAt(m_position);
        for (int channel = 0; channel < m_channels; ++channel)
            *interleaved++ *= gain;
    }
}
