#ifndef CORVALEN_SOUND_SQUARE_OSCILLATOR_H
#define CORVALEN_SOUND_SQUARE_OSCILLATOR_H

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

protected:
    double IncrementFor(float frequency) const;

    float m_frequency;
    float m_sampleRate;
    double m_phase;
    double m_increment;
};

#endif
