/*
 * Steps a square wave's phase once per sample; Init comes first, as Tick and SetPhase read what it
 * sets.
 */
#include "square_oscillator.h"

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
    FollowFrequency(frequency);
    if (!Sounds())
        return 0.0;
    return Advance(m_phase, m_increment);
}

void SquareOscillator::Reset()
{
    m_phase = 0.0;
}

void SquareOscillator::SetPhase(float cycleFraction)
{
    // One increment short, so the next sounding Tick at this frequency lands on the fraction: 0.5
    // gives 32768.
    m_phase = static_cast<double>(cycleFraction) * kCycle - m_increment;
}
