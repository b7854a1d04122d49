#ifndef CORVALEN_FIELD_SOUNDING_FIELD_H
#define CORVALEN_FIELD_SOUNDING_FIELD_H

#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/mixer.h"
#include "sound/voice_bank.h"

#include <cstdint>
#include <memory>

// How often the field takes a step: the window's refresh clock and the
// sound's clock (a step every 441 sample frames) both follow it.
const int kFieldStepsPerSecond = 100;

// The particle field with its voices, ready to play: every particle dead,
// every voice at 440 Hz and silent, every oscillator at the start of its
// cycle. The one place that puts these together, for the window, the
// renderer, the web edition and the benchmarks alike.
class SoundingField
{
public:
    SoundingField(int count, std::uint32_t seed);
    SoundingField(const SoundingField&) = delete;
    SoundingField& operator=(const SoundingField&) = delete;

    // One step of the field: particles moved, relaunched, and their voices'
    // pitch, loudness and pan stored.
    void Step() { m_field.Step(*m_voices); }

    // The voices as they now stand, mixed into `frames` interleaved stereo
    // sample frames.
    void Mix(float* output, unsigned long frames) { MixVoices(*m_voices, output, frames); }
    void MixOn(MixPath path, float* output, unsigned long frames)
    {
        MixVoicesOn(path, *m_voices, output, frames);
    }

    int Count() const { return m_field.Count(); }
    VoiceBank& Voices() { return *m_voices; }
    const VoiceBank& Voices() const { return *m_voices; }
    const ParticleField& Field() const { return m_field; }

    // Hands the voices over to outlive this field: for a stream that may
    // still be mixing them when the field goes.
    std::unique_ptr<VoiceBank> ReleaseVoices() { return std::move(m_voices); }

private:
    std::unique_ptr<VoiceBank> m_voices;
    PortableRandom m_random;
    ParticleField m_field;
};

#endif
