/*
 * Checks that the stream callback writes just the samples MixVoices does, and answers paContinue.
 * Mixing moves the oscillators on, so two banks are built alike: one is mixed directly, the other
 * through StreamCallback with a StreamLink.
 */
#include "sound/mixer.h"
#include "sound/output/sound_output.h"
#include "sound/voice_bank.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Voice
{
    float frequency;
    float amplitude;
    float pan;
};

// A bank as the sound output leaves it: every oscillator at 44100 Hz / 440 Hz.
std::unique_ptr<VoiceBank> MakeBank(const std::vector<Voice>& voices)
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

std::vector<float> Mix(VoiceBank& bank, unsigned long frames)
{
    // The fill is far from what a mix gives, so a sample that one of the two ways leaves unwritten
    // shows up as a difference.
    std::vector<float> out(2 * frames, 12345.0f);
    MixVoices(bank, out.data(), frames);
    return out;
}

TEST(Mixer, TheStreamCallbackMixesTheBankItIsGivenAndKeepsTheStreamRunning)
{
    const std::vector<Voice> voices{{440.0f, 0.4f, 0.2f}, {350.0f, 0.5f, 0.8f}, {520.0f, 0.3f, 0.5f}};
    auto direct = MakeBank(voices);
    auto throughCallback = MakeBank(voices);
    const std::vector<float> expected = Mix(*direct, 256);
    StreamLink link(*throughCallback, nullptr, 1);
    // The bank must name this link's number as the stream that mixes it before the callback is
    // called.
    throughCallback->mixingStream.store(link.number);
    std::vector<float> out(512, 12345.0f);
    EXPECT_EQ(StreamCallback(nullptr, out.data(), 256, nullptr, 0, &link), paContinue);
    EXPECT_EQ(out, expected);
}
}
