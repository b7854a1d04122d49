#ifndef CORVALEN_FIELD_SCHEDULED_FIELD_H
#define CORVALEN_FIELD_SCHEDULED_FIELD_H

#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/voice_bank.h"

#include <cstdint>

// The particle field and its voices on the sound's clock instead of the
// window's: one field frame at sample frame 0 and one every 441 sample frames
// after it, 100 frames per second of sound, as the 10 ms refresh timer gives
// them live. The field starts from its initial state and the oscillators as
// sound start leaves them, so a render sounds as the program does.
class ScheduledField
{
public:
    static const unsigned long kFramesPerFieldFrame = VoiceBank::kSampleRate / 100;

    ScheduledField(int count, std::uint32_t seed);
    ScheduledField(const ScheduledField&) = delete;
    ScheduledField& operator=(const ScheduledField&) = delete;

    // Runs the field frames that are due before sample frame `position` is
    // mixed and returns how many sample frames from `position` on are mixed
    // with the voices as they now stand (1 to 441). Positions never go back.
    unsigned long PrepareFor(unsigned long long position);

    VoiceBank& Voices() { return m_voices; }
    // The field as its last frame left it: what a picture of the sound shows.
    const ParticleField& Field() const { return m_field; }
    unsigned long long FieldFrames() const { return m_fieldFrames; }

private:
    VoiceBank m_voices;
    PortableRandom m_random;
    ParticleField m_field;
    unsigned long long m_fieldFrames;
};

#endif
