#include "mixer_paths.h"

#ifdef CORVALEN_WIDE_MIX

#include <immintrin.h>

namespace mixer
{
namespace
{
// AVX2: four voices per register while ticking, four frames per register
// while adding.

#define CORVALEN_AVX2 __attribute__((target("avx2")))
// Helpers that take or give registers are always inlined: called, they
// would pass them through the stack, which 64-bit MinGW does not align.
#define CORVALEN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Register r holds voices 2r, 2r + 1, 16 + 2r and 17 + 2r: the order in
// which SecondHalves' packing puts the voices' bits back in place.
CORVALEN_AVX2_INLINE __m256d LoadLanes(const double* values, int r)
{
    return _mm256_set_m128d(_mm_load_pd(values + 16 + 2 * r), _mm_load_pd(values + 2 * r));
}

CORVALEN_AVX2_INLINE void StoreLanes(double* values, int r, __m256d v)
{
    _mm_store_pd(values + 2 * r, _mm256_castpd256_pd128(v));
    _mm_store_pd(values + 16 + 2 * r, _mm256_extractf128_pd(v, 1));
}

// All ones in the lanes of register r whose voices sound.
CORVALEN_AVX2_INLINE __m256d SoundingLanes(std::uint32_t sounding, int r)
{
    const __m256i laneBits = _mm256_sllv_epi64(_mm256_setr_epi64x(1, 2, 1u << 16, 1u << 17),
                                               _mm256_set1_epi64x(2 * r));
    const __m256i bits = _mm256_set1_epi64x(sounding);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(bits, laneBits), laneBits));
}

// One tick of four phases. A phase before the end of the cycle moves by its
// step, one at or past the end wraps (the plain difference, see mixer.cpp);
// the sign of phase - cycle tells which, and blendv chooses by the sign.
CORVALEN_AVX2_INLINE __m256d Tick(__m256d phase, __m256d step)
{
    const __m256d wrapped = _mm256_sub_pd(phase, _mm256_set1_pd(SquareOscillator::kCycle));
    return _mm256_blendv_pd(wrapped, _mm256_add_pd(phase, step), wrapped);
}

// All ones in the 32-bit lanes of the phases (two registers, high halves)
// that lie in [32768, 65536): exactly the phases whose top 12 bits (sign and
// exponent) are those of 32768.
CORVALEN_AVX2_INLINE __m256i InSecondHalf(__m256d a, __m256d b)
{
    const __m256i highHalves = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castpd_ps(a), _mm256_castpd_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
    return _mm256_cmpeq_epi32(_mm256_srli_epi32(highHalves, 20), _mm256_set1_epi32(0x40E));
}

// Bit k: voice k is in the second half of its cycle. The 32 answers are
// packed to bytes, whose order the lanes' voices (LoadLanes) match.
CORVALEN_AVX2_INLINE std::uint32_t SecondHalves(const __m256d* phase)
{
    const __m256i low = _mm256_packs_epi32(InSecondHalf(phase[0], phase[1]), InSecondHalf(phase[2], phase[3]));
    const __m256i high = _mm256_packs_epi32(InSecondHalf(phase[4], phase[5]), InSecondHalf(phase[6], phase[7]));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(low, high)));
}

CORVALEN_AVX2 void WalkAvx2(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    const int kRegisters = kGroupVoices / 4;
    // A silent lane walks from 0 by steps of 0: it stays in the first half,
    // and its own phase is left as it was. The steps stay in the group's
    // memory, so that the phases alone fill the registers.
    __m256d phase[kRegisters];
#pragma GCC unroll 8
    for (int r = 0; r < kRegisters; ++r)
    {
        const __m256d sounding = SoundingLanes(group.sounding, r);
        phase[r] = _mm256_and_pd(LoadLanes(group.phase, r), sounding);
        _mm256_store_pd(group.step + 4 * r, _mm256_and_pd(LoadLanes(group.increment, r), sounding));
    }
    for (int i = 0; i < frames; ++i)
    {
        minus[i] = SecondHalves(phase);
#pragma GCC unroll 8
        for (int r = 0; r < kRegisters; ++r)
            phase[r] = Tick(phase[r], _mm256_load_pd(group.step + 4 * r));
    }
#pragma GCC unroll 8
    for (int r = 0; r < kRegisters; ++r)
        StoreLanes(group.phase, r,
                   _mm256_blendv_pd(LoadLanes(group.phase, r), phase[r], SoundingLanes(group.sounding, r)));
}

// A sounding voice's share for -1 is its share for +1 with the sign bit
// flipped, on both channels (the same product of the same magnitudes; a NaN
// share stays a NaN, and every NaN output is the same one), and a silent
// voice's two shares are equal: so one and per four frames finds where the
// sign flips, and an xor per channel flips it, where a blendv per channel
// takes two or three micro-operations on Intel's cores.
CORVALEN_AVX2 void AccumulateAvx2(const GroupShares& group, const std::uint32_t* minus, int frames, float* left,
                                  float* right)
{
    for (int k = 0; k < group.size; ++k)
    {
        // Shifted up to the sign bit of its frame's 64-bit lane, voice k's
        // bit chooses the flip.
        const __m128i shift = _mm_cvtsi32_si128(31 - k);
        const __m256d leftPlus = _mm256_set1_pd(group.leftPlus[k]);
        const __m256d rightPlus = _mm256_set1_pd(group.rightPlus[k]);
        const __m256d differ = _mm256_or_pd(_mm256_xor_pd(leftPlus, _mm256_set1_pd(group.leftMinus[k])),
                                            _mm256_xor_pd(rightPlus, _mm256_set1_pd(group.rightMinus[k])));
        const __m256d flip = _mm256_and_pd(differ, _mm256_set1_pd(-0.0));
        for (int i = 0; i < frames; i += 4)
        {
            const __m128i bits = _mm_sll_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(minus + i)), shift);
            const __m256d flipHere = _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(bits)), flip);
            const __m256d l = _mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(left + i)), _mm256_xor_pd(leftPlus, flipHere));
            const __m256d r =
                _mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(right + i)), _mm256_xor_pd(rightPlus, flipHere));
            _mm_store_ps(left + i, _mm256_cvtpd_ps(l));
            _mm_store_ps(right + i, _mm256_cvtpd_ps(r));
        }
    }
}

#undef CORVALEN_AVX2
#undef CORVALEN_AVX2_INLINE
}

const Kernels kAvx2{WalkAvx2, AccumulateAvx2};
}

#endif
