#include "scheduled_field.h"

#include <algorithm>

ScheduledField::ScheduledField(int count, std::uint32_t seed)
    : m_sounding(count, seed), m_fieldFrames(0), m_position(0)
{
}

void ScheduledField::Mix(float* output, unsigned long frames)
{
    MixOn(WidestMixPath(), output, frames);
}

// Mixed in stretches that never cross a field frame.
void ScheduledField::MixOn(MixPath path, float* output, unsigned long frames)
{
    for (unsigned long done = 0; done < frames;)
    {
        const unsigned long stretch = std::min<unsigned long>(PrepareFor(m_position), frames - done);
        m_sounding.MixOn(path, output + 2 * done, stretch);
        done += stretch;
        m_position += stretch;
    }
}

void ScheduledField::SkipToNextFieldFrame()
{
    m_position = m_fieldFrames * kFramesPerFieldFrame;
    PrepareFor(m_position);
}

unsigned long ScheduledField::PrepareFor(unsigned long long position)
{
    // Field frame k + 1 (counted from 1) runs before sample frame 441k.
    while (m_fieldFrames * kFramesPerFieldFrame <= position)
    {
        m_sounding.Step();
        ++m_fieldFrames;
    }
    return static_cast<unsigned long>(m_fieldFrames * kFramesPerFieldFrame - position);
}
