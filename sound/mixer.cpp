#include "mixer.h"

#include "voice_bank.h"

#include <algorithm>
#include <cstdint>

// The plain order ticks every voice once per frame and adds it to two float
// accumulators. Here the voices are ticked in groups, side by side, one
// stretch of frames at a time, and where each gives -1 is noted; then each
// voice of the group in turn is added to the accumulators of all frames of
// the stretch. Every frame still sees every voice in order, each sum is still
// rounded to float after each voice, and each phase still advances by
// repeated addition through SquareOscillator's own rules, so the samples are
// exactly those of the plain order.
//
// A tick times the amplitude is +amplitude, -amplitude or 0, and the rest of
// a voice's share is fixed for the stretch: each voice adds one of two
// precomputed values per channel, chosen by its sign.

// The wide paths use x86 instructions chosen at run time through GCC's (and
// Clang's) target attributes; elsewhere only the portable path exists.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CORVALEN_WIDE_MIX 1
#include <immintrin.h>
#endif

namespace
{
const int kStretchFrames = 256;
const int kGroupVoices = 32; // one bit each in a 32-bit word
const int kFramesAtOnce = 8; // the widest accumulation step

struct VoiceGroup
{
    int size;
    std::uint32_t sounding; // bit k: voice k sounds (else it gives 0 and keeps its phase)
    alignas(64) double phase[kGroupVoices];
    alignas(64) double increment[kGroupVoices];
    // What voice k adds to each channel when its tick gives +1 and when it
    // gives -1; a silent voice adds the same either way.
    double leftPlus[kGroupVoices];
    double leftMinus[kGroupVoices];
    double rightPlus[kGroupVoices];
    double rightMinus[kGroupVoices];
};

struct Stretch
{
    // Bit k of minus[i]: voice k of the group gives -1 at frame i.
    alignas(64) std::uint32_t minus[kStretchFrames];
    alignas(64) float left[kStretchFrames];
    alignas(64) float right[kStretchFrames];
};

bool Bit(std::uint32_t bits, int k)
{
    return (bits >> k & 1u) != 0;
}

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

// --- Portable: one voice at a time, one frame at a time. ---

void WalkPortable(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    std::fill(minus, minus + frames, 0u);
    for (int k = 0; k < group.size; ++k)
    {
        if (!Bit(group.sounding, k))
            continue;
        double phase = group.phase[k];
        for (int i = 0; i < frames; ++i)
        {
            if (SquareOscillator::Advance(phase, group.increment[k]) < 0.0)
                minus[i] |= 1u << k;
        }
        group.phase[k] = phase;
    }
}

void AccumulatePortable(const VoiceGroup& group, const std::uint32_t* minus, int frames, float* left,
                        float* right)
{
    for (int k = 0; k < group.size; ++k)
    {
        for (int i = 0; i < frames; ++i)
        {
            const bool negative = Bit(minus[i], k);
            left[i] = static_cast<float>(left[i] + (negative ? group.leftMinus[k] : group.leftPlus[k]));
            right[i] = static_cast<float>(right[i] + (negative ? group.rightMinus[k] : group.rightPlus[k]));
        }
    }
}

#ifdef CORVALEN_WIDE_MIX

// A group is tame when no sounding voice steps more than half a cycle and
// none starts more than half a cycle past the end: then no phase ever gets a
// whole cycle past the end, and the wrap is the plain difference (see
// SquareOscillator::Wrap), which the wide paths take lane by lane without
// leaving their registers. Other groups wrap through Wrap itself.
bool Tame(const VoiceGroup& group)
{
    for (int k = 0; k < group.size; ++k)
    {
        if (Bit(group.sounding, k) &&
            !(group.increment[k] <= SquareOscillator::kHalfCycle &&
              group.phase[k] < SquareOscillator::kCycle + SquareOscillator::kHalfCycle))
            return false;
    }
    return true;
}

// The lanes of one group whose phase reached the end of the cycle take the
// wrapping sample: no addition, the phase folded back into the cycle.
void WrapLanes(double* phase, std::uint32_t lanes)
{
    for (int k = 0; k < kGroupVoices; ++k)
    {
        if (Bit(lanes, k))
            phase[k] = SquareOscillator::Wrap(phase[k]);
    }
}

// --- AVX2: four voices per register while ticking, four frames per register
// while adding. ---

__attribute__((target("avx2"))) void WalkAvx2(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    const int kLanes = 4;
    const int kRegisters = kGroupVoices / kLanes;
    const __m256d half = _mm256_set1_pd(SquareOscillator::kHalfCycle);
    const __m256d cycle = _mm256_set1_pd(SquareOscillator::kCycle);
    const __m256d minusCycle = _mm256_set1_pd(-SquareOscillator::kCycle);
    const __m256i laneBits = _mm256_setr_epi64x(1, 2, 4, 8);
    const bool tame = Tame(group);
    __m256d phase[kRegisters];
    __m256d increment[kRegisters];
    __m256d sounding[kRegisters];
    for (int r = 0; r < kRegisters; ++r)
    {
        phase[r] = _mm256_load_pd(group.phase + kLanes * r);
        increment[r] = _mm256_load_pd(group.increment + kLanes * r);
        const __m256i bits = _mm256_set1_epi64x(group.sounding >> (kLanes * r) & 0xFu);
        sounding[r] = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(bits, laneBits), laneBits));
    }
    for (int i = 0; i < frames; ++i)
    {
        std::uint32_t negative = 0;
        std::uint32_t wrapping = 0;
#pragma GCC unroll 8
        for (int r = 0; r < kRegisters; ++r)
        {
            // The three cases of a tick: first half (+1, add), second half
            // (-1, add), past the end (+1, wrap); silent voices do nothing.
            const __m256d inCycle = _mm256_and_pd(_mm256_cmp_pd(phase[r], cycle, _CMP_LT_OQ), sounding[r]);
            const __m256d secondHalf = _mm256_and_pd(_mm256_cmp_pd(phase[r], half, _CMP_GE_OQ), inCycle);
            const __m256d wrap = _mm256_andnot_pd(inCycle, sounding[r]);
            if (tame)
            {
                // Every sounding lane either adds its increment or wraps,
                // and adding -cycle is subtracting it: one addition each.
                const __m256d step = _mm256_blendv_pd(minusCycle, increment[r], inCycle);
                phase[r] = _mm256_blendv_pd(phase[r], _mm256_add_pd(phase[r], step), sounding[r]);
            }
            else
            {
                phase[r] = _mm256_blendv_pd(phase[r], _mm256_add_pd(phase[r], increment[r]), inCycle);
            }
            negative |= static_cast<std::uint32_t>(_mm256_movemask_pd(secondHalf)) << (kLanes * r);
            wrapping |= static_cast<std::uint32_t>(_mm256_movemask_pd(wrap)) << (kLanes * r);
        }
        minus[i] = negative;
        if (!tame && wrapping != 0)
        {
            for (int r = 0; r < kRegisters; ++r)
                _mm256_store_pd(group.phase + kLanes * r, phase[r]);
            WrapLanes(group.phase, wrapping);
            for (int r = 0; r < kRegisters; ++r)
                phase[r] = _mm256_load_pd(group.phase + kLanes * r);
        }
    }
    for (int r = 0; r < kRegisters; ++r)
        _mm256_store_pd(group.phase + kLanes * r, phase[r]);
}

__attribute__((target("avx2"))) void AccumulateAvx2(const VoiceGroup& group, const std::uint32_t* minus,
                                                    int frames, float* left, float* right)
{
    for (int k = 0; k < group.size; ++k)
    {
        // Shifted up to the sign bit, voice k's bit chooses in blendv.
        const __m128i shift = _mm_cvtsi32_si128(31 - k);
        const __m256d leftPlus = _mm256_set1_pd(group.leftPlus[k]);
        const __m256d leftMinus = _mm256_set1_pd(group.leftMinus[k]);
        const __m256d rightPlus = _mm256_set1_pd(group.rightPlus[k]);
        const __m256d rightMinus = _mm256_set1_pd(group.rightMinus[k]);
        for (int i = 0; i < frames; i += 4)
        {
            const __m128i bits = _mm_sll_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(minus + i)), shift);
            const __m256d negative = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(bits));
            const __m256d l = _mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(left + i)),
                                            _mm256_blendv_pd(leftPlus, leftMinus, negative));
            const __m256d r = _mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(right + i)),
                                            _mm256_blendv_pd(rightPlus, rightMinus, negative));
            _mm_store_ps(left + i, _mm256_cvtpd_ps(l));
            _mm_store_ps(right + i, _mm256_cvtpd_ps(r));
        }
    }
}

// --- AVX-512: eight voices per register while ticking, eight frames per
// register while adding. ---

#define CORVALEN_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw")))

// The zero-masking forms with every lane on are the plain conversions;
// GCC 12 warns about the undefined pass-through of the plain forms.
CORVALEN_AVX512 inline __m512d Widen(__m256 v)
{
    return _mm512_maskz_cvtps_pd(0xFF, v);
}

CORVALEN_AVX512 inline __m256 Narrow(__m512d v)
{
    return _mm512_maskz_cvtpd_ps(0xFF, v);
}

// One voice added to eight accumulators, rounded to float as the plain
// order rounds them.
CORVALEN_AVX512 inline __m512d AddRounded(__m512d sum, __mmask8 negative, __m512d plus, __m512d minus)
{
    return Widen(Narrow(_mm512_add_pd(sum, _mm512_mask_blend_pd(negative, plus, minus))));
}

CORVALEN_AVX512 void WalkAvx512(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    const int kLanes = 8;
    const int kRegisters = kGroupVoices / kLanes;
    const __m512d half = _mm512_set1_pd(SquareOscillator::kHalfCycle);
    const __m512d cycle = _mm512_set1_pd(SquareOscillator::kCycle);
    const __m512d minusCycle = _mm512_set1_pd(-SquareOscillator::kCycle);
    const bool tame = Tame(group);
    __m512d phase[kRegisters];
    __m512d increment[kRegisters];
    __mmask8 sounding[kRegisters];
    for (int r = 0; r < kRegisters; ++r)
    {
        phase[r] = _mm512_load_pd(group.phase + kLanes * r);
        increment[r] = _mm512_load_pd(group.increment + kLanes * r);
        sounding[r] = static_cast<__mmask8>(group.sounding >> (kLanes * r));
    }
    for (int i = 0; i < frames; ++i)
    {
        __mmask8 secondHalf[kRegisters];
        __mmask8 wrap[kRegisters];
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r)
        {
            // The three cases of a tick: first half (+1, add), second half
            // (-1, add), past the end (+1, wrap); silent voices do nothing.
            const __mmask8 inCycle = _mm512_mask_cmp_pd_mask(sounding[r], phase[r], cycle, _CMP_LT_OQ);
            secondHalf[r] = _mm512_mask_cmp_pd_mask(inCycle, phase[r], half, _CMP_GE_OQ);
            wrap[r] = static_cast<__mmask8>(~inCycle & sounding[r]);
            if (tame)
            {
                // Every sounding lane either adds its increment or wraps,
                // and adding -cycle is subtracting it: one addition each.
                const __m512d step = _mm512_mask_blend_pd(inCycle, minusCycle, increment[r]);
                phase[r] = _mm512_mask_add_pd(phase[r], sounding[r], phase[r], step);
            }
            else
            {
                phase[r] = _mm512_mask_add_pd(phase[r], inCycle, phase[r], increment[r]);
            }
        }
        minus[i] = _cvtmask32_u32(_mm512_kunpackw(_mm512_kunpackb(secondHalf[3], secondHalf[2]),
                                                  _mm512_kunpackb(secondHalf[1], secondHalf[0])));
        if (tame)
            continue;
        const std::uint32_t wrapping = _cvtmask32_u32(
            _mm512_kunpackw(_mm512_kunpackb(wrap[3], wrap[2]), _mm512_kunpackb(wrap[1], wrap[0])));
        if (wrapping != 0)
        {
            for (int r = 0; r < kRegisters; ++r)
                _mm512_store_pd(group.phase + kLanes * r, phase[r]);
            WrapLanes(group.phase, wrapping);
            for (int r = 0; r < kRegisters; ++r)
                phase[r] = _mm512_load_pd(group.phase + kLanes * r);
        }
    }
    for (int r = 0; r < kRegisters; ++r)
        _mm512_store_pd(group.phase + kLanes * r, phase[r]);
}

CORVALEN_AVX512 void AccumulateAvx512(const VoiceGroup& group, const std::uint32_t* minus, int frames,
                                      float* left, float* right)
{
    // Four voices at a time while the sums stay in registers, then the rest.
    const int kTogether = 4;
    int k = 0;
    for (; k + kTogether <= group.size; k += kTogether)
    {
        __m256i bit[kTogether];
        __m512d leftPlus[kTogether];
        __m512d leftMinus[kTogether];
        __m512d rightPlus[kTogether];
        __m512d rightMinus[kTogether];
        for (int v = 0; v < kTogether; ++v)
        {
            bit[v] = _mm256_set1_epi32(static_cast<int>(1u << (k + v)));
            leftPlus[v] = _mm512_set1_pd(group.leftPlus[k + v]);
            leftMinus[v] = _mm512_set1_pd(group.leftMinus[k + v]);
            rightPlus[v] = _mm512_set1_pd(group.rightPlus[k + v]);
            rightMinus[v] = _mm512_set1_pd(group.rightMinus[k + v]);
        }
        for (int i = 0; i < frames; i += 8)
        {
            const __m256i bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(minus + i));
            __m512d l = Widen(_mm256_load_ps(left + i));
            __m512d r = Widen(_mm256_load_ps(right + i));
#pragma GCC unroll 4
            for (int v = 0; v < kTogether; ++v)
            {
                const __mmask8 negative = _mm256_test_epi32_mask(bits, bit[v]);
                l = AddRounded(l, negative, leftPlus[v], leftMinus[v]);
                r = AddRounded(r, negative, rightPlus[v], rightMinus[v]);
            }
            _mm256_store_ps(left + i, Narrow(l));
            _mm256_store_ps(right + i, Narrow(r));
        }
    }
    for (; k < group.size; ++k)
    {
        const __m256i bit = _mm256_set1_epi32(static_cast<int>(1u << k));
        const __m512d leftPlus = _mm512_set1_pd(group.leftPlus[k]);
        const __m512d leftMinus = _mm512_set1_pd(group.leftMinus[k]);
        const __m512d rightPlus = _mm512_set1_pd(group.rightPlus[k]);
        const __m512d rightMinus = _mm512_set1_pd(group.rightMinus[k]);
        for (int i = 0; i < frames; i += 8)
        {
            const __mmask8 negative =
                _mm256_test_epi32_mask(_mm256_load_si256(reinterpret_cast<const __m256i*>(minus + i)), bit);
            _mm256_store_ps(left + i,
                            Narrow(AddRounded(Widen(_mm256_load_ps(left + i)), negative, leftPlus, leftMinus)));
            _mm256_store_ps(right + i,
                            Narrow(AddRounded(Widen(_mm256_load_ps(right + i)), negative, rightPlus, rightMinus)));
        }
    }
}

#undef CORVALEN_AVX512

#endif

struct Kernels
{
    // Ticks the group's sounding voices through frames frames, noting where they give -1.
    void (*walk)(VoiceGroup& group, std::uint32_t* minus, int frames);
    // Adds the group's voices, in order, to the accumulators of frames frames
    // (a multiple of kFramesAtOnce).
    void (*accumulate)(const VoiceGroup& group, const std::uint32_t* minus, int frames, float* left,
                       float* right);
};

const Kernels kPortable{WalkPortable, AccumulatePortable};
#ifdef CORVALEN_WIDE_MIX
const Kernels kAvx2{WalkAvx2, AccumulateAvx2};
const Kernels kAvx512{WalkAvx512, AccumulateAvx512};
#endif

const Kernels& KernelsFor(MixPath path)
{
#ifdef CORVALEN_WIDE_MIX
    switch (path)
    {
    case MixPath::Avx2:
        return kAvx2;
    case MixPath::Avx512:
        return kAvx512;
    case MixPath::Portable:
        break;
    }
#else
    (void)path;
#endif
    return kPortable;
}

void MixStretch(const Kernels& kernels, VoiceBank& voices, float scale, float* output, int frames)
{
    Stretch stretch;
    VoiceGroup group;
    const int rounded = (frames + kFramesAtOnce - 1) / kFramesAtOnce * kFramesAtOnce;
    std::fill(stretch.left, stretch.left + rounded, 0.0f);
    std::fill(stretch.right, stretch.right + rounded, 0.0f);
    std::fill(stretch.minus + frames, stretch.minus + rounded, 0u);
    for (int first = 0; first < voices.count; first += kGroupVoices)
    {
        Gather(voices, first, std::min(kGroupVoices, voices.count - first), group);
        kernels.walk(group, stretch.minus, frames);
        Scatter(group, voices, first);
        kernels.accumulate(group, stretch.minus, rounded, stretch.left, stretch.right);
    }
    for (int i = 0; i < frames; ++i)
    {
        output[2 * i] = static_cast<float>(static_cast<double>(scale) * stretch.left[i]);
        output[2 * i + 1] = static_cast<float>(static_cast<double>(scale) * stretch.right[i]);
    }
}

MixPath WidestPath()
{
    if (MixPathSupported(MixPath::Avx512))
        return MixPath::Avx512;
    if (MixPathSupported(MixPath::Avx2))
        return MixPath::Avx2;
    return MixPath::Portable;
}

// Chosen once before main, so the audio thread only reads it.
const MixPath kWidestPath = WidestPath();
}

bool MixPathSupported(MixPath path)
{
    switch (path)
    {
    case MixPath::Avx2:
#ifdef CORVALEN_WIDE_MIX
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case MixPath::Avx512:
#ifdef CORVALEN_WIDE_MIX
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    case MixPath::Portable:
        break;
    }
    return true;
}

void MixVoicesOn(MixPath path, VoiceBank& voices, float* output, unsigned long frameCount)
{
    const Kernels& kernels = KernelsFor(path);
    const float scale = static_cast<float>(1.0 / voices.count);
    for (unsigned long done = 0; done < frameCount; done += kStretchFrames)
    {
        const int frames = static_cast<int>(std::min<unsigned long>(kStretchFrames, frameCount - done));
        MixStretch(kernels, voices, scale, output + 2 * done, frames);
    }
}

void MixVoices(VoiceBank& voices, float* output, unsigned long frameCount)
{
    MixVoicesOn(kWidestPath, voices, output, frameCount);
}
