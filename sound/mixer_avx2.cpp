#include "mixer_paths.h"

#ifdef CORVALEN_WIDE_MIX

#include <immintrin.h>

namespace mixer
{
namespace
{
// AVX2: four voices per register while ticking, four frames per register
// while adding.

// All ones in the lanes of register r whose voices sound.
__attribute__((target("avx2"))) inline __m256d SoundingLanes(std::uint32_t sounding, int r)
{
    const __m256i laneBits = _mm256_setr_epi64x(1, 2, 4, 8);
    const __m256i bits = _mm256_set1_epi64x(sounding >> (4 * r) & 0xFu);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(bits, laneBits), laneBits));
}

__attribute__((target("avx2"))) void WalkAvx2(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    if (!Tame(group))
    {
        kPortable.walk(group, minus, frames);
        return;
    }
    const int kLanes = 4;
    const int kRegisters = kGroupVoices / kLanes;
    const __m256d half = _mm256_set1_pd(SquareOscillator::kHalfCycle);
    const __m256d cycle = _mm256_set1_pd(SquareOscillator::kCycle);
    const __m256d minusCycle = _mm256_set1_pd(-SquareOscillator::kCycle);
    // A silent lane walks from 0 by steps of 0: it stays in the first half,
    // and its own phase is left as it was. The steps stay in the group's
    // memory, so that the phases alone fill the registers.
    __m256d phase[kRegisters];
#pragma GCC unroll 8
    for (int r = 0; r < kRegisters; ++r)
    {
        const __m256d sounding = SoundingLanes(group.sounding, r);
        phase[r] = _mm256_and_pd(_mm256_load_pd(group.phase + kLanes * r), sounding);
        const __m256d increment = _mm256_load_pd(group.increment + kLanes * r);
        _mm256_store_pd(group.step + kLanes * r, _mm256_and_pd(increment, sounding));
    }
    for (int i = 0; i < frames; ++i)
    {
        std::uint32_t negative = 0;
#pragma GCC unroll 8
        for (int r = 0; r < kRegisters; ++r)
        {
            // First half: +1 and add; second half: -1 and add; past the
            // end: +1 and wrap, by adding -cycle in place of the step.
            const __m256d inCycle = _mm256_cmp_pd(phase[r], cycle, _CMP_LT_OQ);
            const __m256d secondHalf = _mm256_and_pd(_mm256_cmp_pd(phase[r], half, _CMP_GE_OQ), inCycle);
            const __m256d step =
                _mm256_blendv_pd(minusCycle, _mm256_load_pd(group.step + kLanes * r), inCycle);
            phase[r] = _mm256_add_pd(phase[r], step);
            negative |= static_cast<std::uint32_t>(_mm256_movemask_pd(secondHalf)) << (kLanes * r);
        }
        minus[i] = negative;
    }
#pragma GCC unroll 8
    for (int r = 0; r < kRegisters; ++r)
        _mm256_maskstore_pd(group.phase + kLanes * r, _mm256_castpd_si256(SoundingLanes(group.sounding, r)),
                            phase[r]);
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
}

const Kernels kAvx2{WalkAvx2, AccumulateAvx2};
}

#endif
