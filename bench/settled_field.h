#ifndef CORVALEN_BENCH_SETTLED_FIELD_H
#define CORVALEN_BENCH_SETTLED_FIELD_H

#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/voice_bank.h"

// A field that has flown long enough for every particle to be in the air,
// with its voices as sound start leaves them: what every benchmark measures
// against, so that the figures describe a running program.
class SettledField
{
public:
    explicit SettledField(int count) : m_voices(count), m_random(20261215), m_field(count, m_random)
    {
        InitOscillators(m_voices);
        m_field.Reset(m_voices);
        for (int frame = 0; frame < 300; ++frame)
            Frame();
    }

    void Frame() { m_field.Frame(m_voices); }

    VoiceBank& Voices() { return m_voices; }
    const ParticleField& Field() const { return m_field; }

private:
    VoiceBank m_voices;
    PortableRandom m_random;
    ParticleField m_field;
};

#endif
