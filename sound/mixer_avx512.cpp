#include "mixer_paths.h"

#ifdef CORVALEN_WIDE_MIX

#include <immintrin.h>

namespace mixer
{
namespace
{
// AVX-512: eight voices per register while ticking, eight frames per
// register while adding.

#define CORVALEN_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw")))
// Helpers that take or give registers are always inlined: called, they
// would pass them through the stack, which 64-bit MinGW does not align.
#define CORVALEN_AVX512_INLINE __attribute__((target("avx512f,avx512vl,avx512bw"), always_inline)) inline

// The zero-masking forms with every lane on are the plain operations;
// GCC 12 warns about the undefined pass-through of the plain forms.
CORVALEN_AVX512_INLINE __m512d Widen(__m256 v)
{
    return _mm512_maskz_cvtps_pd(0xFF, v);
}

CORVALEN_AVX512_INLINE __m256 Narrow(__m512d v)
{
    return _mm512_maskz_cvtpd_ps(0xFF, v);
}

CORVALEN_AVX512_INLINE __m512i Bits(__m512d v)
{
    return _mm512_castpd_si512(v);
}

// One tick of eight phases. A phase before the end of the cycle moves by its
// step, one at or past the end wraps (the plain difference, see mixer.cpp).
// The sign of phase - cycle tells which: VFIXUPIMMPD keeps phase + step
// where that difference is negative and takes the difference where it is
// zero or positive, in one instruction. A comparison into a mask register
// and a blend by it made the chain from one tick to the next twice as long
// on AMD's processors.
CORVALEN_AVX512_INLINE __m512d Tick(__m512d phase, __m512d step)
{
    const __m512d wrapped = _mm512_sub_pd(phase, _mm512_set1_pd(SquareOscillator::kCycle));
    // A response per class of `wrapped`, four bits each: 0 keeps the first
    // operand, 1 takes `wrapped`. Classes 0 to 7: quiet NaN, signalling NaN,
    // zero, +1, -infinity, +infinity, negative, positive. (NaNs never come:
    // only tame groups come here.)
    const __m512i takeWrappedUnlessNegative = _mm512_set1_epi64(0x10101100);
    return _mm512_fixupimm_pd(_mm512_add_pd(phase, step), wrapped, takeWrappedUnlessNegative, 0);
}

// Bit k: voice k of the group is in the second half of its cycle, i.e. its
// phase lies in [32768, 65536): exactly the phases whose top 12 bits (sign
// and exponent) are those of 32768. Those bits sit in the top 16-bit word of
// each phase; the words of all 32 voices, gathered into one register, are
// compared at once.
CORVALEN_AVX512_INLINE std::uint32_t SecondHalves(const __m512d* phase, __m512i topWords)
{
    const __m512i firstSixteen = _mm512_permutex2var_epi16(Bits(phase[0]), topWords, Bits(phase[1]));
    const __m512i lastSixteen = _mm512_permutex2var_epi16(Bits(phase[2]), topWords, Bits(phase[3]));
    const __m512i all = _mm512_maskz_shuffle_i64x2(0xFF, firstSixteen, lastSixteen, _MM_SHUFFLE(1, 0, 1, 0));
    const __m512i secondHalfExponent = _mm512_set1_epi16(0x40E); // 32768 = 2^15: 1023 + 15
    return _cvtmask32_u32(_mm512_cmpeq_epi16_mask(_mm512_srli_epi16(all, 4), secondHalfExponent));
}

// Word j < 8 of the first register and word j - 8 of the second, each the
// top word of its phase.
CORVALEN_AVX512_INLINE __m512i TopWordIndices()
{
    return _mm512_set_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //
                            32 + 31, 32 + 27, 32 + 23, 32 + 19, 32 + 15, 32 + 11, 32 + 7, 32 + 3, //
                            31, 27, 23, 19, 15, 11, 7, 3);
}

CORVALEN_AVX512 void WalkAvx512(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    const int kLanes = 8;
    const int kRegisters = kGroupVoices / kLanes;
    const __m512i topWords = TopWordIndices();
    // A silent lane walks from 0 by steps of 0: it stays in the first half,
    // and its own phase is left as it was.
    __m512d phase[kRegisters];
    __m512d step[kRegisters];
#pragma GCC unroll 4
    for (int r = 0; r < kRegisters; ++r)
    {
        const __mmask8 sounding = static_cast<__mmask8>(group.sounding >> (kLanes * r));
        phase[r] = _mm512_maskz_load_pd(sounding, group.phase + kLanes * r);
        step[r] = _mm512_maskz_load_pd(sounding, group.increment + kLanes * r);
    }
#pragma GCC unroll 2
    for (int i = 0; i < frames; ++i)
    {
        minus[i] = SecondHalves(phase, topWords);
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r)
            phase[r] = Tick(phase[r], step[r]);
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRegisters; ++r)
        _mm512_mask_store_pd(group.phase + kLanes * r, static_cast<__mmask8>(group.sounding >> (kLanes * r)),
                             phase[r]);
}

// One voice added to eight float sums, each rounded as the plain order
// rounds it; the sums widened in a register or narrow in memory.
CORVALEN_AVX512_INLINE __m512d AddRounded(__m512d sum, __mmask8 negative, __m512d plus, __m512d minus)
{
    return Widen(Narrow(_mm512_add_pd(sum, _mm512_mask_blend_pd(negative, plus, minus))));
}

CORVALEN_AVX512_INLINE __m256 AddOnce(__m256 sum, __mmask8 negative, __m512d plus, __m512d minus)
{
    return Narrow(_mm512_add_pd(Widen(sum), _mm512_mask_blend_pd(negative, plus, minus)));
}

// Voices first.. of the group, voice after voice, each through the whole
// stretch: the sums go through memory between voices, but no chain of
// dependent conversions is longer than one voice, which suits processors
// with long conversion latencies (AMD's).
CORVALEN_AVX512 void AddVoiceByVoice(const GroupShares& group, int first, const std::uint32_t* minus, int frames,
                                     float* left, float* right)
{
    for (int k = first; k < group.size; ++k)
    {
        const __m256i bit = _mm256_set1_epi32(static_cast<int>(1u << k));
        const __m512d leftPlus = _mm512_set1_pd(group.leftPlus[k]);
        const __m512d leftMinus = _mm512_set1_pd(group.leftMinus[k]);
        const __m512d rightPlus = _mm512_set1_pd(group.rightPlus[k]);
        const __m512d rightMinus = _mm512_set1_pd(group.rightMinus[k]);
#pragma GCC unroll 2
        for (int i = 0; i < frames; i += 8)
        {
            const __mmask8 negative =
                _mm256_test_epi32_mask(_mm256_load_si256(reinterpret_cast<const __m256i*>(minus + i)), bit);
            _mm256_store_ps(left + i, AddOnce(_mm256_load_ps(left + i), negative, leftPlus, leftMinus));
            _mm256_store_ps(right + i, AddOnce(_mm256_load_ps(right + i), negative, rightPlus, rightMinus));
        }
    }
}

// Four voices at a time while the sums stay in registers, then the rest:
// fewer loads and stores, longer chains (Intel's processors).
CORVALEN_AVX512 void AccumulateFourVoices(const GroupShares& group, const std::uint32_t* minus, int frames,
                                          float* left, float* right)
{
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
    AddVoiceByVoice(group, k, minus, frames, left, right);
}

CORVALEN_AVX512 void AccumulateVoiceByVoice(const GroupShares& group, const std::uint32_t* minus, int frames,
                                            float* left, float* right)
{
    AddVoiceByVoice(group, 0, minus, frames, left, right);
}

#undef CORVALEN_AVX512
#undef CORVALEN_AVX512_INLINE
}

const Kernels kAvx512{WalkAvx512, AccumulateVoiceByVoice};
const Kernels kAvx512FourVoices{WalkAvx512, AccumulateFourVoices};
}

#endif
