#include "sound/mixer.h"
#include "sound/output/stream_callback.h"
#include "sound/voice_bank.h"
#include "../mixer_voices.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace mixer_voices;

TEST(Mixer, TheStreamCallbackMixesTheBankItIsGivenAndKeepsTheStreamRunning)
{
    const std::vector<Voice> voices{{440.0f, 0.4f, 0.2f}, {350.0f, 0.5f, 0.8f}, {520.0f, 0.3f, 0.5f}};
    auto direct = MakeBank(voices);
    auto throughCallback = MakeBank(voices);
    const std::vector<float> expected = Mix(*direct, 256);
    CallbackState state(*throughCallback, nullptr);
    state.holdsTheVoices.store(true);
    std::vector<float> out(512, 12345.0f);
    EXPECT_EQ(StreamCallback(nullptr, out.data(), 256, nullptr, 0, &state), paContinue);
    EXPECT_EQ(out, expected);
}
}
