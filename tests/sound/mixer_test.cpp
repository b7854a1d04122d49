// The mix's plain facts, on the widest path: levels, pans, the scale by
// the count, buffers in pieces, parameters read afresh.
#include "sound/mixer.h"
#include "sound/voice_bank.h"
#include "tests/sound/mixer_voices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace mixer_voices;

TEST(Mixer, ASingleCentredVoiceGivesHalfItsAmplitudeOnBothChannelsFollowingTheSquareWave)
{
    // One voice makes the scale 1, and pan 0.5 halves the amplitude: 0.4 * 0.5 = 0.2 on each side.
    // The reference starts as MakeBank starts its oscillators and must tick once a frame to stay
    // in step.
    auto bank = MakeBank({Voice{440.0f, 0.4f, 0.5f}});
    SquareOscillator reference;
    reference.Init(44100.0f, 440.0f);
    const std::vector<float> out = Mix(*bank, 512);
    int positive = 0;
    for (size_t i = 0; i < 512; ++i)
    {
        const float expected = reference.Tick(440.0f) > 0 ? 0.2f : -0.2f;
        ASSERT_EQ(out[2 * i], expected) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], expected) << "frame " << i;
        positive += expected > 0;
    }
    // A cycle is about 100 frames, so 512 frames hold some five cycles and about 256 positive
    // samples. The bounds fail a wave stuck at one sign, which the comparison alone would let
    // through.
    EXPECT_GT(positive, 200);
    EXPECT_LT(positive, 312);
}

TEST(Mixer, AVoicePannedLeftAmongAHundredReachesOnlyTheLeftChannelAtAHundredthOfItsAmplitude)
{
    std::vector<Voice> voices;
    for (int i = 0; i < 100; ++i)
        voices.push_back(Voice{300.0f + i, 0.0f, i / 99.0f});
    // The 99 silent voices still count in the divisor: 0.5 / 100 = 0.005.
    voices[37] = Voice{440.0f, 0.5f, 0.0f};
    auto bank = MakeBank(voices);
    SquareOscillator reference;
    reference.Init(44100.0f, 440.0f);
    const std::vector<float> out = Mix(*bank, 512);
    for (size_t i = 0; i < 512; ++i)
    {
        const double sign = reference.Tick(440.0f);
        ASSERT_FLOAT_EQ(out[2 * i], static_cast<float>(sign * 0.005)) << "frame " << i;
        ASSERT_EQ(out[2 * i + 1], 0.0f) << "frame " << i;
    }
}

TEST(Mixer, PansLinearlyAndScalesTheSumByOneOverCount)
{
    // Both at 440 Hz, so their signs agree on every frame.
    auto bank = MakeBank({Voice{440.0f, 0.4f, 0.25f}, Voice{440.0f, 0.2f, 1.0f}});
    const std::vector<float> out = Mix(*bank, 64);
    for (size_t i = 0; i < 64; ++i)
    {
        // The sign comes from the output itself, so this checks levels and that both channels
        // agree in sign. Left is 0.75 * 0.4 / 2 = 0.15, right is (0.1 + 0.2) / 2 = 0.15.
        const float sign = out[2 * i] > 0 ? 1.0f : -1.0f;
        EXPECT_FLOAT_EQ(out[2 * i], sign * (0.75f * 0.4f) / 2) << "frame " << i;
        EXPECT_FLOAT_EQ(out[2 * i + 1], sign * (0.25f * 0.4f + 0.2f) / 2) << "frame " << i;
    }
}

TEST(Mixer, OneBufferEqualsTheSameFramesMixedInPieces)
{
    const std::vector<Voice> voices{{440.0f, 0.4f, 0.5f}, {301.0f, 0.7f, 0.1f}, {589.0f, 0.45f, 0.93f},
                                    {0.0f, 0.6f, 0.3f},   {-5.0f, 0.2f, 0.6f},  {439.0f, -0.016f, 0.49f},
                                    {512.5f, 0.78f, 0.75f}};
    // Mixing moves the oscillators on, so each way of mixing needs its own bank starting from the
    // same phases.
    auto whole = MakeBank(voices);
    auto pieces = MakeBank(voices);
    const unsigned long frames = 1000;
    const std::vector<float> expected = Mix(*whole, frames);

    std::vector<float> out(2 * frames);
    unsigned long done = 0;
    // The sizes add up to 1000, and the empty piece must neither write a sample nor move a phase.
    for (unsigned long piece : {1ul, 255ul, 256ul, 0ul, 488ul})
    {
        MixVoices(*pieces, out.data() + 2 * done, piece);
        done += piece;
    }
    ASSERT_EQ(done, frames);
    EXPECT_EQ(out, expected);
}

TEST(Mixer, ReadsTheVoiceParametersAfreshForEveryBuffer)
{
    auto bank = MakeBank({Voice{440.0f, 0.4f, 0.5f}});
    std::vector<float> out = Mix(*bank, 16);
    // Shows the voice sounds at first, so the silence below comes from the stored amplitude.
    EXPECT_NE(out[0], 0.0f);
    VoiceBank::Store(bank->amplitudes[0], 0.0f);
    out = Mix(*bank, 16);
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
    VoiceBank::Store(bank->amplitudes[0], 0.4f);
    VoiceBank::Store(bank->pans[0], 1.0f);
    out = Mix(*bank, 16);
    for (size_t i = 0; i < 16; ++i)
    {
        ASSERT_EQ(out[2 * i], 0.0f);
        // The phase has run on through two earlier buffers, so only the size is compared, not the
        // sign.
        ASSERT_FLOAT_EQ(std::abs(out[2 * i + 1]), 0.4f);
    }
}
}
