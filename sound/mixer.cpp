#include "mixer.h"

#include "voice_bank.h"

void MixVoices(VoiceBank& voices, float* output, unsigned long frameCount)
{
    const float scale = static_cast<float>(1.0 / voices.count);
    for (unsigned long i = 0; i < frameCount; ++i)
    {
        // The accumulators are rounded to float after every voice.
        float left = 0.0f;
        float right = 0.0f;
        for (int j = 0; j < voices.count; ++j)
        {
            const double s = voices.oscillators[j].Tick(VoiceBank::Load(voices.frequencies[j])) *
                             static_cast<double>(VoiceBank::Load(voices.amplitudes[j]));
            left = static_cast<float>(left + (1.0 - VoiceBank::Load(voices.pans[j])) * s);
            right = static_cast<float>(right + s * VoiceBank::Load(voices.pans[j]));
        }
        output[2 * i] = static_cast<float>(static_cast<double>(scale) * left);
        output[2 * i + 1] = static_cast<float>(static_cast<double>(scale) * right);
    }
}
