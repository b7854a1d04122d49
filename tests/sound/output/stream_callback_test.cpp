/*
 * Calls the stream callback directly, with no audio device, on a small bank of voices and checks
 * the samples, the return value and the bookkeeping in CallbackState. One test compares its output
 * with a plain mix of an equal bank. The other runs a table of cases in which the state's own flag
 * and the bank's hush flag decide between sound, recorded silence and silence that is not
 * recorded.
 */
#include "sound/mixer.h"
#include "sound/sample_ring.h"
#include "sound/output/stream_callback.h"
#include "sound/voice_bank.h"
#include "../mixer_voices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace mixer_voices;

TEST(StreamCallback, MixesTheBankItIsGivenAndKeepsTheStreamRunning)
{
    const std::vector<Voice> voices{{440.0f, 0.4f, 0.2f}, {350.0f, 0.5f, 0.8f}, {520.0f, 0.3f, 0.5f}};
    // Two equal banks are needed because mixing advances the oscillators: a second mix of the same
    // bank would start from other phases and give other samples.
    auto direct = MakeBank(voices);
    auto throughCallback = MakeBank(voices);
    const std::vector<float> expected = Mix(*direct, 256);
    CallbackState state(*throughCallback, nullptr);
    state.holdsTheVoices.store(true);
    // 256 frames of two channels make 512 samples. The filler is far outside the mix, so a sample
    // left unwritten shows up in the comparison.
    std::vector<float> out(512, 12345.0f);
    EXPECT_EQ(StreamCallback(nullptr, out.data(), 256, nullptr, 0, &state), paContinue);
    EXPECT_EQ(out, expected);
}

struct CallbackCase
{
    // Also becomes the suffix of the generated test name, so it must be unique and hold only
    // letters, digits or underscores.
    const char* name;
    // Whether the callback state holds the voices, and whether another one does.
    bool holdsTheVoices;
    bool anotherHoldsThem;
    bool hushed;
    bool sounds;
    // Judged by whether the first oscillator's phase moves. A hushed bank stays where it was,
    // although its stream holds the voices.
    bool touchesTheVoices;
    unsigned long framesRecorded;
};

std::ostream& operator<<(std::ostream& os, const CallbackCase& c)
{
    return os << c.name;
}

class StreamCallbackCases : public testing::TestWithParam<CallbackCase>
{
};

TEST_P(StreamCallbackCases, CountsItsStartsAndEndsAndMixesOnlyTheStreamThatPlaysTheVoices)
{
    const CallbackCase c = GetParam();
    VoiceBank voices(40);
    InitOscillators(voices);
    for (int i = 0; i < voices.count; ++i)
    {
        VoiceBank::Store(voices.frequencies[i], 500.0f + i);
        VoiceBank::Store(voices.amplitudes[i], 0.5f);
        VoiceBank::Store(voices.pans[i], 0.25f);
    }
    voices.hush.store(c.hushed);
    // Room for 1024 frames, so the one buffer of 256 cannot be dropped for lack of space and
    // PushedFrames shows only what the callback chose to record.
    SampleRing ring(1024);
    CallbackState state(voices, &ring);
    state.holdsTheVoices.store(c.holdsTheVoices);
    // Shares the bank and the ring with `state` but is never passed to the callback.
    CallbackState another(voices, &ring);
    another.holdsTheVoices.store(c.anotherHoldsThem);
    float buffer[StreamFormat::kChannels * 256];
    // Starts non-zero, so the silent cases pass only if the callback writes the zeros itself.
    std::fill(std::begin(buffer), std::end(buffer), 1.0f);
    const double phase = voices.oscillators[0].Phase();

    EXPECT_EQ(StreamCallback(nullptr, buffer, 256, nullptr, 0, &state), paContinue);
    // One call adds two: one as it starts and one as it ends, on the silent paths too.
    EXPECT_EQ(state.edges.load(), 2u);
    if (c.sounds)
        EXPECT_THAT(buffer, testing::Contains(testing::Ne(0.0f)));
    else
        EXPECT_THAT(buffer, testing::Each(0.0f));
    EXPECT_EQ(voices.oscillators[0].Phase() != phase, c.touchesTheVoices);
    EXPECT_EQ(ring.PushedFrames(), c.framesRecorded);
    EXPECT_FALSE(state.ended.load());
    // The callback leaves `ended` alone; only this separate notice sets it.
    StreamEnded(&state);
    EXPECT_TRUE(state.ended.load());
}

INSTANTIATE_TEST_SUITE_P(
    PlayingHushedOrStale, StreamCallbackCases,
    testing::Values(CallbackCase{"Playing", true, false, false, true, true, 256},
                    // Silence, recorded as played.
                    CallbackCase{"Hushed", true, false, true, false, false, 256},
                    // A stream that lost the voices: nothing of theirs is touched.
                    CallbackCase{"LostTheVoices", false, false, false, false, false, 0},
                    CallbackCase{"AnotherPlaysThem", false, true, false, false, false, 0}),
    [](const testing::TestParamInfo<CallbackCase>& info) { return std::string(info.param.name); });
}
