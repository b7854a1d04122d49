#include "mixer.h"

#include "mixer_paths.h"
#include "voice_bank.h"

#include <algorithm>
#include <limits>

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
//   (mixer_paths.h: every step at most half a cycle, every phase less than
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
//   same steps (mixer.h), chosen once at start-up by the processor's maker.
//
// - NaN outputs. Once a sum is NaN it stays NaN, in every order; but which
//   NaN (its sign and payload) an addition of two NaNs passes on depends on
//   the order of the operands, which compilers swap freely and the paths
//   arrange differently. Every NaN output is therefore written as the one
//   quiet NaN, so that the paths agree on every bit there too.

namespace
{
using namespace mixer;

// Reads the voices' parameters for this stretch and applies the frequency
// change that the first tick would apply; later ticks of the stretch see the
// same frequency and change nothing.
void Gather(VoiceBank& voices, int first, int size, VoiceGroup& group)
{
    group.size = size;
    group.sounding = 0;
    for (int k = 0; k < kGroupVoices; ++k)
    {
        if (k >= size)
        {
            group.phase[k] = group.increment[k] = 0.0;
            group.leftPlus[k] = group.leftMinus[k] = group.rightPlus[k] = group.rightMinus[k] = 0.0;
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
            group.leftPlus[k] = (1.0 - pan) * (1.0 * amplitude);
            group.leftMinus[k] = (1.0 - pan) * (-1.0 * amplitude);
            group.rightPlus[k] = (1.0 * amplitude) * pan;
            group.rightMinus[k] = (-1.0 * amplitude) * pan;
        }
        else
        {
            const double silence = 0.0 * amplitude;
            group.leftPlus[k] = group.leftMinus[k] = (1.0 - pan) * silence;
            group.rightPlus[k] = group.rightMinus[k] = silence * pan;
        }
    }
}

void Scatter(const VoiceGroup& group, VoiceBank& voices, int first)
{
    for (int k = 0; k < group.size; ++k)
        voices.oscillators[first + k].StorePhase(group.phase[k]);
}

// One output sample; every NaN the same one (see above).
float OutputSample(float scale, float sum)
{
    const float sample = static_cast<float>(static_cast<double>(scale) * sum);
    return sample == sample ? sample : std::numeric_limits<float>::quiet_NaN();
}

bool Hushed(const VoiceBank& voices)
{
    return voices.hush.load(std::memory_order_relaxed);
}

// False, with silence in the output, when the mix was hushed on the way.
bool MixStretch(const Kernels& kernels, VoiceBank& voices, float scale, float* output, int frames)
{
    Stretch& stretch = voices.mixScratch->stretch;
    VoiceGroup& group = voices.mixScratch->group;
    const int rounded = (frames + kFramesAtOnce - 1) / kFramesAtOnce * kFramesAtOnce;
    std::fill(stretch.left, stretch.left + rounded, 0.0f);
    std::fill(stretch.right, stretch.right + rounded, 0.0f);
    std::fill(stretch.minus + frames, stretch.minus + rounded, 0u);
    for (int first = 0; first < voices.count; first += kGroupVoices)
    {
        // A group costs microseconds; a million voices cost far more than a
        // buffer lasts, and a stream being stopped should not wait for them.
        if (Hushed(voices))
            return false;
        Gather(voices, first, std::min(kGroupVoices, voices.count - first), group);
        (Tame(group) ? kernels.walk : kPortable.walk)(group, stretch.minus, frames);
        Scatter(group, voices, first);
        kernels.accumulate(group, stretch.minus, rounded, stretch.left, stretch.right);
    }
    for (int i = 0; i < frames; ++i)
    {
        float* const frame = output + VoiceBank::kChannels * i;
        frame[0] = OutputSample(scale, stretch.left[i]);
        frame[1] = OutputSample(scale, stretch.right[i]);
    }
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

// Intel's conversions are quick enough for the sums to stay in registers
// through four voices; AMD's (Zen 5) take long enough that such chains
// stall, and the voice-by-voice order runs at the floor there (README).
bool IntelProcessor()
{
    __builtin_cpu_init();
    return __builtin_cpu_is("intel");
}

bool NotIntelProcessor()
{
    return !IntelProcessor();
}
#endif

// Every path the mix can take, the one to prefer first. A path is added
// here and in its own source file: what it is, its kernels, whether this
// processor has it, and whether it is the arrangement that suits it.
struct PathRow
{
    MixPath path;
    const char* name;
    const Kernels& kernels;
    bool (*has)();
    bool (*suits)();
};

const PathRow kPaths[] = {
#ifdef CORVALEN_SIMD128_MIX
    {MixPath::Simd128, "simd128", kSimd128, Always, Always},
#endif
#ifdef CORVALEN_WIDE_MIX
    {MixPath::Avx512FourVoices, "avx512-four-voices", kAvx512FourVoices, HasAvx512, IntelProcessor},
    {MixPath::Avx512, "avx512", kAvx512, HasAvx512, NotIntelProcessor},
    {MixPath::Avx2, "avx2", kAvx2, HasAvx2, Always},
#endif
    {MixPath::Portable, "portable", kPortable, Always, Always},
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

MixPath WidestPath()
{
    for (const PathRow& row : kPaths)
    {
        if (row.has() && row.suits())
            return row.path;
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

void MixVoicesOn(MixPath path, VoiceBank& voices, float* output, unsigned long frameCount)
{
    const PathRow* row = RowOf(path);
    const Kernels& kernels = row != nullptr ? row->kernels : kPortable;
    const float scale = static_cast<float>(1.0 / voices.count);
    for (unsigned long done = 0; done < frameCount; done += kStretchFrames)
    {
        const int frames = static_cast<int>(std::min<unsigned long>(kStretchFrames, frameCount - done));
        if (!MixStretch(kernels, voices, scale, output + VoiceBank::kChannels * done, frames))
        {
            std::fill(output, output + VoiceBank::kChannels * frameCount, 0.0f);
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
