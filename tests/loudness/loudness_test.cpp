// The loudness plan, on sounds made to show what it must do: reach the
// target, keep the true peaks under the ceiling (inter-sample peaks
// included), take the burst out of an opening without silencing it, and
// never jump. Each planned sound is measured again by libebur128.

#include "loudness/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace
{
const int kRate = 44100;
const int kChannels = 2;
const double kPi = 3.14159265358979323846;

// A stereo sound, `seconds` long, sample by sample from `left` and `right`
// (given the sample frame).
typedef std::function<float(unsigned long)> Wave;

std::vector<float> Sound(double seconds, const Wave& left, const Wave& right)
{
    const unsigned long frames = static_cast<unsigned long>(seconds * kRate);
    std::vector<float> samples(kChannels * frames);
    for (unsigned long frame = 0; frame < frames; ++frame)
    {
        samples[2 * frame] = left(frame);
        samples[2 * frame + 1] = right(frame);
    }
    return samples;
}

// White noise of the given peak, the same every run.
Wave Noise(float peak, std::uint32_t seed)
{
    auto generator = std::make_shared<std::mt19937>(seed);
    return [=](unsigned long) {
        return peak * (static_cast<float>((*generator)() >> 8) / static_cast<float>(1 << 23) - 1.0f);
    };
}

Wave Sine(double frequency, float peak, double phase = 0.0)
{
    return [=](unsigned long frame) {
        return peak * static_cast<float>(std::sin(2.0 * kPi * frequency * frame / kRate + phase));
    };
}

unsigned long Frames(const std::vector<float>& samples)
{
    return static_cast<unsigned long>(samples.size() / kChannels);
}

Loudness Measure(const std::vector<float>& samples)
{
    LoudnessMeter meter(kChannels, kRate, Frames(samples));
    EXPECT_TRUE(meter.Add(samples.data(), Frames(samples)));
    return meter.Measured();
}

GainPlan PlanFor(const std::vector<float>& samples, double target, unsigned long pieceFrames = 4410)
{
    LoudnessMeter meter(kChannels, kRate, Frames(samples));
    for (unsigned long done = 0; done < Frames(samples); done += pieceFrames)
        EXPECT_TRUE(meter.Add(samples.data() + kChannels * done, std::min(pieceFrames, Frames(samples) - done)));
    return meter.Plan(target);
}

// The sound through its own plan, as the render's second making is.
std::vector<float> Levelled(std::vector<float> samples, double target)
{
    GainPlan plan = PlanFor(samples, target);
    plan.Apply(samples.data(), Frames(samples));
    return samples;
}

struct SteadyCase
{
    const char* name;
    Wave left;
    Wave right;
    double target;
};

// Quiet and loud sounds, raised and lowered, to the target; the peaks of
// none come near the ceiling.
TEST(LoudnessPlan, BringsASteadySoundToTheTarget)
{
    const SteadyCase cases[] = {
        {"a quiet tone", Sine(1000.0, 0.01f), Sine(1000.0, 0.01f), -16.0},
        {"quiet noise, one side louder", Noise(0.003f, 1), Noise(0.001f, 2), -16.0},
        {"loud noise, lowered", Noise(0.9f, 3), Noise(0.9f, 4), -23.0},
        {"a low tone to the quietest target", Sine(80.0, 0.05f), Sine(80.0, 0.05f), -40.0},
    };
    for (const SteadyCase& c : cases)
    {
        const Loudness got = Measure(Levelled(Sound(6.0, c.left, c.right), c.target));
        EXPECT_NEAR(got.integrated, c.target, 0.1) << c.name;
        EXPECT_LE(got.truePeak, GainPlan::kTruePeakCeiling) << c.name;
    }
}

// A tone at a quarter of the sample rate, sampled 45 degrees off its
// crests: its samples peak 3 dB below its true peak. Brought to a loudness
// that puts the sample peaks under the ceiling and the true peaks over
// it, it must be lowered by its true peaks.
TEST(LoudnessPlan, KeepsTruePeaksBetweenSamplesUnderTheCeiling)
{
    const Wave tone = Sine(kRate / 4.0, 0.1f, kPi / 4.0);
    const std::vector<float> sound = Sound(3.0, tone, tone);
    const Loudness as = Measure(sound);
    // Raised so that its true peak would be 2 dB over the ceiling.
    const double target = as.integrated + (GainPlan::kTruePeakCeiling - as.truePeak) + 2.0;
    const Loudness got = Measure(Levelled(sound, target));
    EXPECT_LE(got.truePeak, GainPlan::kTruePeakCeiling + 0.05);
    EXPECT_GT(got.truePeak, GainPlan::kTruePeakCeiling - 0.5) << "lowered further than the peaks ask";
}

// Rare clicks in quiet noise, a few dB over the ceiling once raised: each
// is lowered under it, the noise around it hardly, so the loudness still
// reaches the target.
TEST(LoudnessPlan, LowersPeaksNotTheSoundAroundThem)
{
    const Wave noise = Noise(0.01f, 5);
    const Wave clicked = [noise](unsigned long frame) {
        return frame % 44100 == 22050 ? 0.07f : noise(frame);
    };
    const Loudness got = Measure(Levelled(Sound(8.0, clicked, clicked), -16.0));
    EXPECT_LE(got.truePeak, GainPlan::kTruePeakCeiling + 0.05);
    EXPECT_NEAR(got.integrated, -16.0, 0.3);
}

// Every voice starting in phase makes a burst: here noise 25 dB louder
// over the first 0.15 s, dying down over the next half second. Levelled,
// the opening is about as loud as the rest: not a burst, and not silence.
TEST(LoudnessPlan, TakesTheBurstOutOfTheOpening)
{
    const Wave noise = Noise(0.005f, 6);
    const Wave burst = [noise](unsigned long frame) {
        const double seconds = static_cast<double>(frame) / kRate;
        const double above = seconds < 0.15 ? 25.0 : std::max(0.0, 25.0 * (0.65 - seconds) / 0.5);
        return noise(frame) * static_cast<float>(std::pow(10.0, above / 20.0));
    };
    const std::vector<float> sound = Sound(5.0, burst, burst);
    ASSERT_GT(Measure(sound).openingMomentaryMax, Measure(sound).integrated + 10.0) << "no burst to take out";
    const Loudness got = Measure(Levelled(sound, -16.0));
    EXPECT_NEAR(got.integrated, -16.0, 0.5);
    EXPECT_LE(got.openingMomentaryMax, got.integrated + 1.5);
    EXPECT_GE(got.openingMomentaryMax, got.integrated - 1.5);
}

// The gain moves by at most a decibel in 10 ms wherever it changes (in a
// straight line from edge to edge: a 441th of the change each sample
// frame): here down before the click and back up after it, never in a
// step.
TEST(LoudnessPlan, GainNeverJumps)
{
    const Wave noise = Noise(0.01f, 7);
    const Wave clicked = [noise](unsigned long frame) { return frame == 30000 ? 0.9f : noise(frame); };
    const std::vector<float> sound = Sound(2.0, clicked, clicked);
    const GainPlan plan = PlanFor(sound, -16.0);
    const double most = 1.0 + (std::pow(10.0, 1.0 / 20.0) - 1.0) / 441.0 + 1e-6;
    double lowest = 1e9;
    double highest = 0.0;
    for (unsigned long frame = 1; frame < Frames(sound); ++frame)
    {
        const double ratio = plan.GainAt(frame) / plan.GainAt(frame - 1);
        ASSERT_LE(std::max(ratio, 1.0 / ratio), most) << "at sample frame " << frame;
        lowest = std::min(lowest, static_cast<double>(plan.GainAt(frame)));
        highest = std::max(highest, static_cast<double>(plan.GainAt(frame)));
    }
    EXPECT_GT(20.0 * std::log10(highest / lowest), 3.0) << "the click was not lowered";
}

// The meter takes the sound in pieces of any size, the plan the same;
// the plan applied in pieces gives the same samples as at once.
TEST(LoudnessPlan, PiecesOfAnySizeMakeTheSamePlan)
{
    const Wave noise = Noise(0.02f, 8);
    const Wave clicked = [noise](unsigned long frame) { return frame % 9000 == 440 ? 0.7f : noise(frame); };
    const std::vector<float> sound = Sound(1.5, clicked, noise);
    const GainPlan whole = PlanFor(sound, -16.0, Frames(sound));
    for (unsigned long piece : {1ul, 440ul, 441ul, 442ul, 10000ul})
    {
        const GainPlan pieces = PlanFor(sound, -16.0, piece);
        for (unsigned long frame = 0; frame < Frames(sound); frame += 97)
            ASSERT_EQ(pieces.GainAt(frame), whole.GainAt(frame)) << "pieces of " << piece << ", at " << frame;

        std::vector<float> once = sound;
        GainPlan(whole).Apply(once.data(), Frames(once));
        std::vector<float> inPieces = sound;
        GainPlan applied(whole);
        for (unsigned long done = 0; done < Frames(sound); done += piece)
            applied.Apply(inPieces.data() + kChannels * done, std::min(piece, Frames(sound) - done));
        ASSERT_TRUE(once == inPieces) << "applied in pieces of " << piece;
    }
}

// A sound with no integrated loudness (silent, or under 0.4 s) keeps its
// level: no gain from nothing.
TEST(LoudnessPlan, NoLoudnessNoGain)
{
    const Wave silence = [](unsigned long) { return 0.0f; };
    const Wave tone = Sine(440.0, 0.01f);
    EXPECT_TRUE(PlanFor(Sound(3.0, silence, silence), -16.0).IsUnity());
    EXPECT_TRUE(PlanFor(Sound(0.3, tone, tone), -16.0).IsUnity());
    EXPECT_FALSE(PlanFor(Sound(0.5, tone, tone), -16.0).IsUnity()) << "half a second has a loudness";
}
}
