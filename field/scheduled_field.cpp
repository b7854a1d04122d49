#include "scheduled_field.h"

#include <algorithm>

ScheduledField::ScheduledField(int count, std::uint32_t seed)
    : m_sounding(count, seed), m_fieldSteps(0), m_position(0)
{
}

void ScheduledField::Mix(float* output, unsigned long frames)
{
    MixOn(WidestMixPath(), output, frames);
}

// Mixed in stretches that never cross a field step.
void ScheduledField::MixOn(MixPath path, float* output, unsigned long frames)
{
    for (unsigned long done = 0; done < frames;)
    {
        const unsigned long stretch = std::min<unsigned long>(PrepareFor(m_position), frames - done);
        m_sounding.MixOn(path, output + VoiceBank::kChannels * done, stretch);
        done += stretch;
        m_position += stretch;
    }
}

void ScheduledField::SkipToNextFieldStep()
{
    m_position = m_fieldSteps * kSampleFramesPerStep;
    PrepareFor(m_position);
}

unsigned long ScheduledField::PrepareFor(unsigned long long position)
{
    // Field step k + 1 (counted from 1) runs before sample frame 441k.
    while (m_fieldSteps * kSampleFramesPerStep <= position)
    {
        m_sounding.Step();
        ++m_fieldSteps;
    }
    return static_cast<unsigned long>(m_fieldSteps * kSampleFramesPerStep - position);
}
