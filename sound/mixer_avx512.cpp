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
    if (!Tame(group))
    {
        kPortable.walk(group, minus, frames);
        return;
    }
    const int kLanes = 8;
    const int kRegisters = kGroupVoices / kLanes;
    const __m512d half = _mm512_set1_pd(SquareOscillator::kHalfCycle);
    const __m512d cycle = _mm512_set1_pd(SquareOscillator::kCycle);
    const __m512d minusCycle = _mm512_set1_pd(-SquareOscillator::kCycle);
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
    for (int i = 0; i < frames; ++i)
    {
        __mmask8 secondHalf[kRegisters];
#pragma GCC unroll 4
        for (int r = 0; r < kRegisters; ++r)
        {
            // First half: +1 and add; second half: -1 and add; past the
            // end: +1 and wrap, by adding -cycle in place of the step.
            const __mmask8 inCycle = _mm512_cmp_pd_mask(phase[r], cycle, _CMP_LT_OQ);
            secondHalf[r] = _mm512_mask_cmp_pd_mask(inCycle, phase[r], half, _CMP_GE_OQ);
            phase[r] = _mm512_add_pd(phase[r], _mm512_mask_blend_pd(inCycle, minusCycle, step[r]));
        }
        minus[i] = _cvtmask32_u32(_mm512_kunpackw(_mm512_kunpackb(secondHalf[3], secondHalf[2]),
                                                  _mm512_kunpackb(secondHalf[1], secondHalf[0])));
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRegisters; ++r)
        _mm512_mask_store_pd(group.phase + kLanes * r, static_cast<__mmask8>(group.sounding >> (kLanes * r)),
                             phase[r]);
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
}

const Kernels kAvx512{WalkAvx512, AccumulateAvx512};
}

#endif
