#include "square_oscillator.h"

#include <cmath>

double SquareOscillator::IncrementFor(float frequency) const
{
    return kCycle / m_sampleRate * frequency;
}

void SquareOscillator::Init(float sampleRate, float frequency)
{
    m_phase = 0.0;
    m_frequency = frequency;
    m_sampleRate = sampleRate;
    m_increment = IncrementFor(frequency);
}

double SquareOscillator::Tick(float frequency)
{
    // Only a real change recomputes the increment; NaN changes nothing.
    if (frequency < m_frequency || frequency > m_frequency)
    {
        m_frequency = frequency;
        m_increment = IncrementFor(frequency);
    }
    if (!(m_frequency > 0.0f))
        return 0.0;
    if (m_phase < kHalfCycle)
    {
        m_phase += m_increment;
        return 1.0;
    }
    if (m_phase < kCycle)
    {
        m_phase += m_increment;
        return -1.0;
    }
    // The wrapping sample is an extra +1 and does not advance the phase.
    m_phase = std::fmod(m_phase, kCycle);
    return 1.0;
}

void SquareOscillator::Reset()
{
    m_phase = 0.0;
}

void SquareOscillator::SetPhase(float cycleFraction)
{
    m_phase = static_cast<double>(cycleFraction) * kCycle - m_increment;
}
