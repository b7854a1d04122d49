#ifndef CORVALEN_TESTS_SOUND_MIXER_VOICES_H
#define CORVALEN_TESTS_SOUND_MIXER_VOICES_H

// Voices set by hand and their mix, for the mixer's tests and sound
// output's.

#include "sound/mixer.h"
#include "sound/voice_bank.h"

#include <memory>
#include <vector>

namespace mixer_voices
{
struct Voice
{
    float frequency;
    float amplitude;
    float pan;
};

// A bank as the sound output leaves it: every oscillator at 44100 Hz / 440 Hz.
inline std::unique_ptr<VoiceBank> MakeBank(const std::vector<Voice>& voices)
{
    auto bank = std::make_unique<VoiceBank>(static_cast<int>(voices.size()));
    for (int i = 0; i < bank->count; ++i)
    {
        bank->oscillators[i].Init(44100.0f, 440.0f);
        VoiceBank::Store(bank->frequencies[i], voices[i].frequency);
        VoiceBank::Store(bank->amplitudes[i], voices[i].amplitude);
        VoiceBank::Store(bank->pans[i], voices[i].pan);
    }
    return bank;
}

inline std::vector<float> Mix(VoiceBank& bank, unsigned long frames)
{
    std::vector<float> out(2 * frames, 12345.0f);
    MixVoices(bank, out.data(), frames);
    return out;
}
}

#endif
