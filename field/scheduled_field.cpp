#include "scheduled_field.h"

ScheduledField::ScheduledField(int count, std::uint32_t seed)
    : m_voices(count), m_random(seed), m_field(count, m_random), m_fieldFrames(0)
{
    m_field.Reset(m_voices);
    InitOscillators(m_voices);
}

unsigned long ScheduledField::PrepareFor(unsigned long long position)
{
    // Field frame k + 1 (counted from 1) runs before sample frame 441k.
    while (m_fieldFrames * kFramesPerFieldFrame <= position)
    {
        m_field.Frame(m_voices);
        ++m_fieldFrames;
    }
    return static_cast<unsigned long>(m_fieldFrames * kFramesPerFieldFrame - position);
}
