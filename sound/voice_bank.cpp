/*
 * Allocates a bank's per-voice arrays and the mixing scratch once, with every shared parameter at
 * zero, and gives the oscillators their starting state in a separate call.
 */
#include "voice_bank.h"

#include "mixer_paths.h"

VoiceBank::VoiceBank(int voiceCount)
    : oscillators(new SquareOscillator[voiceCount]),
      frequencies(new std::atomic<float>[voiceCount]),
      amplitudes(new std::atomic<float>[voiceCount]),
      pans(new std::atomic<float>[voiceCount]),
      count(voiceCount),
      mixScratch(new MixScratch)
{
    for (int i = 0; i < voiceCount; ++i)
    {
        Store(frequencies[i], 0.0f);
        Store(amplitudes[i], 0.0f);
        Store(pans[i], 0.0f);
    }
}

// Defined here because unique_ptr needs MixScratch to be a complete type.
VoiceBank::~VoiceBank() = default;

void InitOscillators(VoiceBank& voices)
{
    for (int i = 0; i < voices.count; ++i)
        voices.oscillators[i].Init(static_cast<float>(StreamFormat::kSampleRate), VoiceBank::kStartFrequency);
}
