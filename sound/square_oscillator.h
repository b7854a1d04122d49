#ifndef CORVALEN_SOUND_SQUARE_OSCILLATOR_H
#define CORVALEN_SOUND_SQUARE_OSCILLATOR_H

#include <cmath>

// A phase accumulator over a cycle of 65536 units: +1 for the first half of
// the cycle, -1 for the second. A new frequency takes effect at once, without
// a phase reset, so pitch glides stay smooth.
class SquareOscillator
{
public:
    static constexpr double kCycle = 65536.0;
    static constexpr double kHalfCycle = 32768.0;

    virtual void Init(float sampleRate, float frequency);
    virtual double Tick(float frequency);
    virtual void Reset();
    virtual void SetPhase(float cycleFraction);

    float Frequency() const { return m_frequency; }
    double Phase() const { return m_phase; }
    double Increment() const { return m_increment; }

    // Tick in its pieces, so that the mixer can tick many voices at once
    // without a second copy of the rules: follow the frequency, then, if the
    // voice sounds, take one step through the cycle.

    // Only a real change recomputes the increment; NaN changes nothing.
    void FollowFrequency(float frequency)
    {
        if (frequency < m_frequency || frequency > m_frequency)
        {
            m_frequency = frequency;
            m_increment = IncrementFor(frequency);
        }
    }

    // A voice that does not sound gives 0 and keeps its phase.
    bool Sounds() const { return m_frequency > 0.0f; }

    // One sample of the cycle, advancing phase by increment.
    static double Advance(double& phase, double increment)
    {
        if (phase < kHalfCycle)
        {
            phase += increment;
            return 1.0;
        }
        if (phase < kCycle)
        {
            phase += increment;
            return -1.0;
        }
        // The wrapping sample is an extra +1 and does not advance the phase.
        phase = Wrap(phase);
        return 1.0;
    }

    // A phase at or past the end of the cycle (or NaN) folded back into it:
    // its remainder modulo the cycle. Less than a cycle past the end, that is the plain difference, exact
    // (Sterbenz) and far cheaper than the division; NaN takes the remainder.
    static double Wrap(double phase)
    {
        if (phase < 2.0 * kCycle)
            return phase - kCycle;
        return std::fmod(phase, kCycle);
    }

    // Puts back a phase that was advanced outside the oscillator.
    void StorePhase(double phase) { m_phase = phase; }

protected:
    double IncrementFor(float frequency) const;

    float m_frequency;
    float m_sampleRate;
    double m_phase;
    double m_increment;
};

#endif
