#include "mixer.h"

#include "mixer_paths.h"
#include "voice_bank.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

// How the mix is made fast and still exact.
//
// The plain order: for each frame, every voice in order is ticked once
// (SquareOscillator::Tick), its sample s times its amplitude is weighted
// (1 - pan) * s into the left sum and s * pan into the right, and each sum is
// rounded to float after each voice; the sums times 1/count are the output.
// The mix gives exactly those samples, bit for bit, on every path, by these
// steps, each exact:
//
// - Groups and stretches. Voices are taken 32 at a time, a stretch of up to
//   256 frames at a time. The group's voices are ticked side by side through
//   the stretch (walk), noting in one bit per voice and frame where a voice
//   gives -1; then each voice of the group in turn is added to the sums of
//   every frame of the stretch (accumulate). Every frame still sees every
//   voice in the plain order, and each phase still moves by
//   SquareOscillator's own rules, one addition per tick. Frequency,
//   amplitude and pan are read once per stretch, and the frequency change
//   that the stretch's first tick would make is made before it.
//
// - The float rounding after every voice. The sums are floats, the shares
//   doubles, as in the plain order: each addition is made in double and
//   rounded to float before the next voice is added. The wide paths widen
//   the float sums, add one voice, and narrow again, every voice; they never
//   carry a double sum from one voice to the next, which would round once
//   where the plain order rounds many times.
//
// - Precomputed shares. A tick gives +1, -1 or (a voice that does not sound)
//   0, so a voice adds one of two values per channel for the whole stretch:
//   (1 - pan) * (1.0 * amplitude) or (1 - pan) * (-1.0 * amplitude) on the
//   left, (1.0 * amplitude) * pan or (-1.0 * amplitude) * pan on the right.
//   These are the plain order's own products, in its order: 1.0 * amplitude
//   and -1.0 * amplitude are s itself (exact, keeping -0 for a negative
//   zero amplitude, and infinities), and a silent voice's 0.0 * amplitude is
//   the plain order's 0 * amplitude: +0 or -0 as the amplitude's sign has it,
//   NaN for an infinite or NaN amplitude. So signed zeros and NaNs come out
//   as the plain order has them, and adding a +0 or -0 keeps a sum's own
//   zero sign exactly as the plain order does.
//
// - Tame groups and the wrap by subtraction. A phase that reaches the end of
//   the cycle is folded back by its remainder modulo 65536. While the phase
//   is less than a whole cycle past the end, that remainder is the plain
//   difference phase - 65536, exact by Sterbenz's lemma; in a tame group
//   (mixer_paths.h: every increment at most half a cycle, every phase less than
//   half a cycle past the end) no phase ever gets further, so the wide walks
//   compute both phase + increment and phase - 65536 in the lane and keep
//   the one the difference's sign chooses (negative: before the end). Other
//   groups take the portable walk, which wraps through SquareOscillator::Wrap.
//
// - Second halves. A phase gives -1 exactly when it lies in [32768, 65536),
//   i.e. when its sign and exponent are those of 32768; the wide walks test
//   those top bits of all 32 phases at once.
//
// - Arrangements. How the work is best arranged depends on the processor,
//   not only on its instruction set: AVX-512 has two arrangements of the
//   same steps (mixer.h), measured once at start-up, the quicker taken.
//
// - NaN outputs. Once a sum is NaN it stays NaN, in every order; but which
//   NaN (its sign and payload) an addition of two NaNs passes on depends on
//   the order of the operands, which compilers swap freely and the paths
//   arrange differently. Every NaN output is therefore written as the one
//   quiet NaN, so that the paths agree on every bit there too.

namespace mixer
{
void Gather(VoiceBank& voices, int first, int size, VoiceGroup& group, GroupShares& shares)
{
    group.size = shares.size = size;
    group.sounding = 0;
    for (int k = 0; k < kGroupVoices; ++k)
    {
        if (k >= size)
        {
            group.phase[k] = group.increment[k] = 0.0;
            shares.leftPlus[k] = shares.leftMinus[k] = shares.rightPlus[k] = shares.rightMinus[k] = 0.0;
            continue;
        }
        SquareOscillator& oscillator = voices.oscillators[first + k];
        oscillator.FollowFrequency(VoiceBank::Load(voices.frequencies[first + k]));
        const double amplitude = VoiceBank::Load(voices.amplitudes[first + k]);
        const double pan = VoiceBank::Load(voices.pans[first + k]);
        group.phase[k] = oscillator.Phase();
        group.increment[k] = oscillator.Increment();
        if (oscillator.Sounds())
        {
            group.sounding |= 1u << k;
            shares.leftPlus[k] = (1.0 - pan) * (1.0 * amplitude);
            shares.leftMinus[k] = (1.0 - pan) * (-1.0 * amplitude);
            shares.rightPlus[k] = (1.0 * amplitude) * pan;
            shares.rightMinus[k] = (-1.0 * amplitude) * pan;
        }
        else
        {
            const double silence = 0.0 * amplitude;
            shares.leftPlus[k] = shares.leftMinus[k] = (1.0 - pan) * silence;
            shares.rightPlus[k] = shares.rightMinus[k] = silence * pan;
        }
    }
}

void GatherPhases(const VoiceBank& voices, int first, VoiceGroup& group)
{
    for (int k = 0; k < group.size; ++k)
    {
        group.phase[k] = voices.oscillators[first + k].Phase();
        group.increment[k] = voices.oscillators[first + k].Increment();
    }
}

void Scatter(const VoiceGroup& group, VoiceBank& voices, int first)
{
    for (int k = 0; k < group.size; ++k)
        voices.oscillators[first + k].StorePhase(group.phase[k]);
}

void Walk(const Kernels& kernels, VoiceGroup& group, std::uint32_t* minus, int frames)
{
    (Tame(group) ? kernels.walk : kPortable.walk)(group, minus, frames);
}

float OutputSample(float scale, float sum)
{
    const float sample = static_cast<float>(static_cast<double>(scale) * sum);
    return sample == sample ? sample : std::numeric_limits<float>::quiet_NaN();
}

void WriteSamples(float scale, const StretchSums& sums, int first, int end, float* output)
{
    for (int i = first; i < end; ++i)
    {
        float* const frame = output + StreamFormat::kChannels * i;
        frame[0] = OutputSample(scale, sums.left[i]);
        frame[1] = OutputSample(scale, sums.right[i]);
    }
}
}

namespace
{
using namespace mixer;

bool Hushed(const VoiceBank& voices)
{
    return voices.hush.load(std::memory_order_relaxed);
}

// False, with silence in the output, when the mix was hushed on the way.
bool MixStretch(const Kernels& kernels, VoiceBank& voices, float scale, float* output, int frames)
{
    StretchSums& sums = voices.mixScratch->sums;
    VoiceGroup& group = voices.mixScratch->group;
    GroupShares& shares = voices.mixScratch->shares;
    const int rounded = RoundedToPasses(frames);
    std::fill(sums.left, sums.left + rounded, 0.0f);
    std::fill(sums.right, sums.right + rounded, 0.0f);
    std::fill(sums.minus + frames, sums.minus + rounded, 0u);
    for (int first = 0; first < voices.count; first += kGroupVoices)
    {
        // A group costs microseconds; a million voices cost far more than a
        // buffer lasts, and a stream being stopped should not wait for them.
        if (Hushed(voices))
            return false;
        Gather(voices, first, std::min(kGroupVoices, voices.count - first), group, shares);
        Walk(kernels, group, sums.minus, frames);
        Scatter(group, voices, first);
        kernels.accumulate(shares, sums.minus, rounded, sums.left, sums.right);
    }
    WriteSamples(scale, sums, 0, frames, output);
    return true;
}

bool Always()
{
    return true;
}

#ifdef CORVALEN_WIDE_MIX
bool HasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool HasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
}

#endif

// Every path the mix can take, the widest first. A path is added here and
// in its own source file: what it is, its kernels and whether this
// processor has it. Rows next to each other with the same `has` are
// arrangements of the same instructions: the mix measures them once at
// start-up and takes the quickest (below).
struct PathRow
{
    MixPath path;
    const char* name;
    const Kernels& kernels;
    bool (*has)();
};

const PathRow kPaths[] = {
#ifdef CORVALEN_SIMD128_MIX
    {MixPath::Simd128, "simd128", kSimd128, Always},
#endif
#ifdef CORVALEN_WIDE_MIX
    {MixPath::Avx512, "avx512", kAvx512, HasAvx512},
    {MixPath::Avx512FourVoices, "avx512-four-voices", kAvx512FourVoices, HasAvx512},
    {MixPath::Avx2, "avx2", kAvx2, HasAvx2},
#endif
    {MixPath::Portable, "portable", kPortable, Always},
};

const PathRow* RowOf(MixPath path)
{
    for (const PathRow& row : kPaths)
    {
        if (row.path == path)
            return &row;
    }
    return nullptr;
}

#ifdef CORVALEN_WIDE_MIX
// The best of a few short mixes of each arrangement, taken in turn, so
// that a moment's preemption does not decide: some 100 microseconds in
// all. Which arrangement suits a processor is not its maker's to say
// (Zen 5's long conversion latencies stall the four voices' chains that an
// Intel Xeon runs well), and any choice gives the same samples.
const PathRow* QuickestOf(const PathRow* first, const PathRow* end)
{
    const int kVoices = 4 * kGroupVoices;
    const unsigned long kFrames = kStretchFrames;
    const int kRounds = 7;
    VoiceBank voices(kVoices);
    InitOscillators(voices);
    for (int j = 0; j < kVoices; ++j)
    {
        VoiceBank::Store(voices.frequencies[j], 290.0f + 2.3f * j);
        VoiceBank::Store(voices.amplitudes[j], 0.4f + 0.003f * j);
        VoiceBank::Store(voices.pans[j], j / (kVoices - 1.0f));
    }
    std::vector<float> output(StreamFormat::kChannels * kFrames);
    std::vector<double> best(end - first, std::numeric_limits<double>::infinity());
    for (int round = 0; round < kRounds; ++round)
    {
        for (const PathRow* row = first; row != end; ++row)
        {
            const auto start = std::chrono::steady_clock::now();
            MixVoicesOn(row->path, voices, output.data(), kFrames);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best[row - first] = std::min(best[row - first], took.count());
        }
    }
    return first + (std::min_element(best.begin(), best.end()) - best.begin());
}

#else
// Elsewhere no path has two arrangements.
const PathRow* QuickestOf(const PathRow* first, const PathRow*)
{
    return first;
}
#endif

MixPath WidestPath()
{
    const PathRow* end = kPaths + sizeof kPaths / sizeof kPaths[0];
    for (const PathRow* row = kPaths; row != end; ++row)
    {
        if (!row->has())
            continue;
        const PathRow* arrangementsEnd = row + 1;
        while (arrangementsEnd != end && arrangementsEnd->has == row->has)
            ++arrangementsEnd;
        return arrangementsEnd - row > 1 ? QuickestOf(row, arrangementsEnd)->path : row->path;
    }
    return MixPath::Portable;
}

// Chosen once before main, so the audio thread only reads it.
const MixPath kWidestPath = WidestPath();
}

bool MixPathSupported(MixPath path)
{
    const PathRow* row = RowOf(path);
    return row != nullptr && row->has();
}

std::vector<MixPath> SupportedMixPaths()
{
    std::vector<MixPath> paths;
    for (const PathRow& row : kPaths)
    {
        if (row.has())
            paths.push_back(row.path);
    }
    return paths;
}

const char* MixPathName(MixPath path)
{
    const PathRow* row = RowOf(path);
    return row != nullptr ? row->name : "unknown";
}

const Kernels& mixer::KernelsOf(MixPath path)
{
    const PathRow* row = RowOf(path);
    return row != nullptr ? row->kernels : kPortable;
}

void MixVoicesOn(MixPath path, VoiceBank& voices, float* output, unsigned long frameCount)
{
    const Kernels& kernels = KernelsOf(path);
    const float scale = SumScale(voices.count);
    for (unsigned long done = 0; done < frameCount; done += kStretchFrames)
    {
        const int frames = static_cast<int>(std::min<unsigned long>(kStretchFrames, frameCount - done));
        if (!MixStretch(kernels, voices, scale, output + StreamFormat::kChannels * done, frames))
        {
            std::fill(output, output + StreamFormat::kChannels * frameCount, 0.0f);
            return;
        }
    }
}

MixPath WidestMixPath()
{
    return kWidestPath;
}

void MixVoices(VoiceBank& voices, float* output, unsigned long frameCount)
{
    MixVoicesOn(kWidestPath, voices, output, frameCount);
}
