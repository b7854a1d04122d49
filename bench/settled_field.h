#ifndef CORVALEN_BENCH_SETTLED_FIELD_H
#define CORVALEN_BENCH_SETTLED_FIELD_H

#include "field/sounding_field.h"

// A field that has flown long enough for every particle to be in the air,
// with its voices as sound start leaves them: what every benchmark measures
// against, so that the figures describe a running program.
class SettledField
{
public:
    explicit SettledField(int count) : m_sounding(count, 20261215)
    {
        for (int step = 0; step < 300; ++step)
            Step();
    }

    void Step() { m_sounding.Step(); }

    VoiceBank& Voices() { return m_sounding.Voices(); }
    const ParticleField& Field() const { return m_sounding.Field(); }

private:
    SoundingField m_sounding;
};

#endif
