// The fast mixer against the plain order written out here: for each frame,
// every voice ticked in order, the two float accumulators rounded after each
// voice, every NaN output the one quiet NaN. Not one sample and not one
// oscillator may differ, on any of the instruction-set paths this processor
// has.
#include "sound/mix_split.h"
#include "sound/mixer.h"
#include "sound/voice_bank.h"
#ifndef __EMSCRIPTEN__
#include "sound/threaded_mix.h"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const float kSampleRate = 44100.0f;

struct Parameters
{
    std::vector<float> frequencies;
    std::vector<float> amplitudes;
    std::vector<float> pans;
};

// The plain order, on its own copy of the oscillators.
class ReferenceMix
{
public:
    explicit ReferenceMix(const VoiceBank& voices)
        : m_oscillators(voices.oscillators.get(), voices.oscillators.get() + voices.count)
    {
    }

    std::vector<float> Mix(const Parameters& p, unsigned long frames)
    {
        const int count = static_cast<int>(m_oscillators.size());
        const float scale = static_cast<float>(1.0 / count);
        std::vector<float> out(2 * frames);
        for (unsigned long i = 0; i < frames; ++i)
        {
            float left = 0.0f;
            float right = 0.0f;
            for (int j = 0; j < count; ++j)
            {
                const double s = m_oscillators[j].Tick(p.frequencies[j]) * static_cast<double>(p.amplitudes[j]);
                left = static_cast<float>(left + (1.0 - p.pans[j]) * s);
                right = static_cast<float>(right + s * p.pans[j]);
            }
            out[2 * i] = Sample(static_cast<float>(static_cast<double>(scale) * left));
            out[2 * i + 1] = Sample(static_cast<float>(static_cast<double>(scale) * right));
        }
        return out;
    }

    const SquareOscillator& Oscillator(int j) const { return m_oscillators[j]; }

private:
    // Which NaN a sum of NaNs gives depends on the order of its operands,
    // which the compiler chooses; the mix writes every NaN as this one.
    static float Sample(float v) { return std::isnan(v) ? std::numeric_limits<float>::quiet_NaN() : v; }

    std::vector<SquareOscillator> m_oscillators;
};

std::uint32_t Bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::uint64_t Bits(double v)
{
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

std::vector<MixPath> SupportedPaths()
{
    return SupportedMixPaths();
}

std::string Name(MixPath path)
{
    return MixPathName(path);
}

// Voices with random parameters of every awkward kind, and oscillators at
// random points of their cycle.
class MixerIdentity : public ::testing::Test
{
protected:
    std::mt19937 m_random{20261215};

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(m_random); }

    float RandomFrequency()
    {
        switch (std::uniform_int_distribution<int>(0, 9)(m_random))
        {
        case 0:
            return 0.0f;
        case 1:
            return Uniform(-600.0f, 0.0f);
        case 2:
            // Above the sample rate a step passes more than a whole cycle,
            // so the wrap needs a real remainder.
            return Uniform(44100.0f, 300000.0f);
        case 3:
            return Uniform(0.0f, 1.0f);
        case 4:
            return Uniform(5000.0f, 44100.0f);
        default:
            return static_cast<float>(std::uniform_int_distribution<int>(290, 589)(m_random));
        }
    }

    float RandomAmplitude()
    {
        switch (std::uniform_int_distribution<int>(0, 5)(m_random))
        {
        case 0:
            return 0.0f;
        case 1:
            return Uniform(-0.016f, 0.0f);
        case 2:
            return Uniform(-1.0f, 1.0f);
        default:
            return Uniform(0.4f, 0.78f);
        }
    }

    float RandomPan()
    {
        switch (std::uniform_int_distribution<int>(0, 5)(m_random))
        {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        default:
            return Uniform(0.0f, 1.0f);
        }
    }

    // Now and then (one parameter in `oneIn`) an infinity or a NaN of
    // either sign, or a negative zero.
    float MaybeNonFinite(float value, int oneIn)
    {
        if (oneIn == 0 || std::uniform_int_distribution<int>(1, oneIn)(m_random) != 1)
            return value;
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float kinds[] = {inf, -inf, nan, -nan, -0.0f};
        return kinds[std::uniform_int_distribution<int>(0, 4)(m_random)];
    }

    Parameters RandomParameters(int count, int nonFiniteOneIn = 0)
    {
        Parameters p;
        for (int j = 0; j < count; ++j)
        {
            p.frequencies.push_back(MaybeNonFinite(RandomFrequency(), nonFiniteOneIn));
            p.amplitudes.push_back(MaybeNonFinite(RandomAmplitude(), nonFiniteOneIn));
            p.pans.push_back(MaybeNonFinite(RandomPan(), nonFiniteOneIn));
        }
        return p;
    }

    void RandomPhases(VoiceBank& voices)
    {
        for (int j = 0; j < voices.count; ++j)
        {
            voices.oscillators[j].Init(kSampleRate, 440.0f);
            switch (std::uniform_int_distribution<int>(0, 3)(m_random))
            {
            case 0:
                break; // fresh: phase 0
            case 1:
                // At or just past the end of the cycle: the next tick wraps.
                voices.oscillators[j].StorePhase(SquareOscillator::kCycle + Uniform(0.0f, 700.0f));
                break;
            default:
                voices.oscillators[j].SetPhase(Uniform(0.0f, 1.0f));
                break;
            }
        }
    }

    static void Apply(const Parameters& p, VoiceBank& voices)
    {
        for (int j = 0; j < voices.count; ++j)
        {
            VoiceBank::Store(voices.frequencies[j], p.frequencies[j]);
            VoiceBank::Store(voices.amplitudes[j], p.amplitudes[j]);
            VoiceBank::Store(voices.pans[j], p.pans[j]);
        }
    }

    // Mixes `buffers` buffers of `frames` frames, each split into pieces as
    // given (empty: one piece), with new parameters before every buffer, and
    // compares every sample and, at the end, every oscillator.
    void ExpectIdentical(MixPath path, int count, unsigned long frames, int buffers,
                         const std::vector<unsigned long>& pieces = {}, int nonFiniteOneIn = 0)
    {
        ExpectIdenticalMix(path, count, frames, buffers, pieces, nonFiniteOneIn,
                           [path](VoiceBank& voices, float* out, unsigned long n) { MixVoicesOn(path, voices, out, n); });
    }

    using Mixing = std::function<void(VoiceBank& voices, float* output, unsigned long frames)>;

    void ExpectIdenticalMix(MixPath path, int count, unsigned long frames, int buffers,
                            const std::vector<unsigned long>& pieces, int nonFiniteOneIn, const Mixing& mix)
    {
        SCOPED_TRACE(Name(path) + ", " + std::to_string(count) + " voices, " + std::to_string(frames) +
                     " frames");
        VoiceBank voices(count);
        RandomPhases(voices);
        ReferenceMix reference(voices);
        for (int b = 0; b < buffers; ++b)
        {
            const Parameters p = RandomParameters(count, nonFiniteOneIn);
            Apply(p, voices);
            const std::vector<float> expected = reference.Mix(p, frames);
            std::vector<float> actual(2 * frames, -12345.0f);
            unsigned long done = 0;
            for (unsigned long piece : pieces)
            {
                mix(voices, actual.data() + 2 * done, piece);
                done += piece;
            }
            mix(voices, actual.data() + 2 * done, frames - done);

            int differing = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                differing += Bits(expected[i]) != Bits(actual[i]);
            EXPECT_EQ(differing, 0) << "buffer " << b;
        }
        int differingOscillators = 0;
        for (int j = 0; j < count; ++j)
        {
            const SquareOscillator& a = voices.oscillators[j];
            const SquareOscillator& e = reference.Oscillator(j);
            differingOscillators += Bits(a.Phase()) != Bits(e.Phase()) ||
                                    Bits(a.Increment()) != Bits(e.Increment()) ||
                                    Bits(a.Frequency()) != Bits(e.Frequency());
        }
        EXPECT_EQ(differingOscillators, 0);
    }
};

TEST_F(MixerIdentity, EveryPathMatchesThePlainOrderOverCountsAndBufferSizes)
{
    const int counts[] = {1, 2, 7, 31, 32, 33, 100, 257, 1000, 2500};
    const unsigned long sizes[] = {1, 7, 256, 441};
    for (MixPath path : SupportedPaths())
        for (int count : counts)
            for (unsigned long frames : sizes)
                ExpectIdentical(path, count, frames, 3);
}

TEST_F(MixerIdentity, ABufferMixedInPiecesMatchesThePlainOrder)
{
    for (MixPath path : SupportedPaths())
    {
        ExpectIdentical(path, 300, 441, 2, {1, 7, 100, 256});
        ExpectIdentical(path, 65, 256, 2, {3, 5, 9, 17, 33});
    }
}

TEST_F(MixerIdentity, LongRunsKeepTheirPhasesExact)
{
    // Many cycles of every voice: the phases drift through thousands of
    // additions and wraps, and must still agree with Tick to the last bit.
    for (MixPath path : SupportedPaths())
        ExpectIdentical(path, 40, 256, 200);
}

TEST_F(MixerIdentity, InfinitiesAndNaNsGiveTheSameSamplesOnEveryPath)
{
    // Sums of infinities of both signs, NaN amplitudes and pans of either
    // sign meeting in one sum, infinite frequencies whose phases turn NaN:
    // one NaN is like another to the ear, but the paths must still agree on
    // every bit. Few voices, so that many buffers stay partly finite.
    const int counts[] = {1, 3, 8, 33, 70};
    for (MixPath path : SupportedPaths())
        for (int count : counts)
            ExpectIdentical(path, count, 64, 40, {}, 2 * count);
}

TEST_F(MixerIdentity, TheDefaultMixIsTheWidestPath)
{
    const int count = 70;
    VoiceBank voices(count);
    RandomPhases(voices);
    const Parameters p = RandomParameters(count);
    Apply(p, voices);
    ReferenceMix reference(voices);
    const std::vector<float> expected = reference.Mix(p, 441);
    std::vector<float> actual(2 * 441);
    MixVoices(voices, actual.data(), 441);
    EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), actual.size() * sizeof(float)));
}

// The split mix driven by hand as the web page's workers drive it: each
// "worker" in turn walks its groups, then each adds up its frames; with
// shares that differ in size, some of them empty.
void MixSplitByHand(MixSplit& split, int workers, MixPath path, VoiceBank& voices, float* output,
                    unsigned long frames)
{
    split.Begin(path, voices);
    for (unsigned long done = 0; done < frames; done += mixer::kStretchFrames)
    {
        const MixSplit::Stretch stretch{
            static_cast<int>(std::min<unsigned long>(mixer::kStretchFrames, frames - done)), output + 2 * done,
            done == 0};
        for (int w = 0; w < workers; ++w)
            split.WalkGroups(w, stretch, split.Groups() * w / workers, split.Groups() * (w + 1) / workers);
        for (int w = workers - 1; w >= 0; --w)
        {
            int first = 0;
            int end = 0;
            MixSplit::FramesOfPart(stretch.frames, w, workers, first, end);
            split.AccumulateFrames(stretch, first, end);
        }
    }
}

// Counts that divide by neither 32 nor the number of threads, buffers
// longer than a stretch and shorter than a share of one.
const int kSharedCounts[] = {1, 33, 100, 257, 1000};
const unsigned long kSharedSizes[] = {7, 441, 700};

TEST_F(MixerIdentity, TheMixSplitByHandMatchesThePlainOrderOnEveryPath)
{
    for (MixPath path : SupportedPaths())
        for (int workers : {1, 2, 3})
            for (int count : kSharedCounts)
                for (unsigned long frames : kSharedSizes)
                {
                    SCOPED_TRACE(std::to_string(workers) + " workers");
                    MixSplit split(count, workers);
                    ExpectIdenticalMix(path, count, frames, 2, {}, 0,
                                       [&](VoiceBank& voices, float* out, unsigned long n) {
                                           MixSplitByHand(split, workers, path, voices, out, n);
                                       });
                }
}

#ifndef __EMSCRIPTEN__
TEST_F(MixerIdentity, TheThreadedMixMatchesThePlainOrderOnEveryPath)
{
    for (MixPath path : SupportedPaths())
        for (int threads : {1, 2, 3})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            for (int count : kSharedCounts)
            {
                ThreadedMix threaded(count, threads);
                const auto mix = [&](VoiceBank& voices, float* out, unsigned long n) {
                    threaded.Mix(path, voices, out, n);
                };
                for (unsigned long frames : kSharedSizes)
                    ExpectIdenticalMix(path, count, frames, 2, {}, 0, mix);
            }
            // Longer than one reading of the parameters, in pieces; and
            // infinities and NaNs.
            ThreadedMix threaded(97, threads);
            const auto mix = [&](VoiceBank& voices, float* out, unsigned long n) {
                threaded.Mix(path, voices, out, n);
            };
            ExpectIdenticalMix(path, 97, ThreadedMix::kFramesPerReading + 700, 1, {5, 4096}, 0, mix);
            ThreadedMix small(70, threads);
            ExpectIdenticalMix(path, 70, 64, 40, {}, 140, [&](VoiceBank& voices, float* out, unsigned long n) {
                small.Mix(path, voices, out, n);
            });
        }
}
#endif

TEST(MixerPaths, ThePortablePathIsAlwaysThere)
{
    EXPECT_TRUE(MixPathSupported(MixPath::Portable));
}

// The tests above cover the paths the program detects; a detection that
// failed (another C runtime, an emulator) would leave the wide paths
// untested without a word. The test registration reads the processor's
// paths off the operating system (CORVALEN_EXPECTED_MIX_PATHS).
TEST(MixerPaths, EveryPathOfTheProcessorIsDetected)
{
    const char* expected = std::getenv("CORVALEN_EXPECTED_MIX_PATHS");
    if (expected == nullptr)
        GTEST_SKIP() << "CORVALEN_EXPECTED_MIX_PATHS not set";
    // In any order: the mixer lists them by preference.
    std::set<std::string> wanted;
    std::istringstream words(expected);
    for (std::string word; words >> word;)
        wanted.insert(word);
    std::set<std::string> detected;
    for (MixPath path : SupportedPaths())
        detected.insert(Name(path));
    EXPECT_EQ(wanted, detected);
}

// Silent voices give exact silence (+0, not -0) on every path, whether the
// buffer is one stretch or several, wherever the voices are panned.
TEST(MixerPaths, SilentVoicesGiveExactSilence)
{
    const unsigned long buffers[] = {256, 1024};
    for (MixPath path : SupportedPaths())
    {
        for (unsigned long frames : buffers)
        {
            VoiceBank voices(50);
            for (int j = 0; j < voices.count; ++j)
            {
                voices.oscillators[j].Init(kSampleRate, 440.0f);
                VoiceBank::Store(voices.frequencies[j], 290.0f + 6 * j);
                VoiceBank::Store(voices.pans[j], j / 49.0f);
            }
            std::vector<float> out(2 * frames, 1.0f);
            MixVoicesOn(path, voices, out.data(), frames);
            for (float v : out)
                ASSERT_EQ(Bits(v), 0u) << Name(path) << ", " << frames << " frames";
        }
    }
}
}
