#include "mixer_paths.h"

#ifdef CORVALEN_SIMD128_MIX

#include <wasm_simd128.h>

#include <algorithm>

namespace mixer
{
namespace
{
// WebAssembly SIMD128: two voices per register while ticking, two frames
// per register while adding (four frames and two voices at a time while the
// sums stay in registers). The same steps as the AVX2 path, in 128-bit
// registers.

const int kLanes = 2;
const int kRegistersAtOnce = 4;

// All ones in the lanes of register r whose voices sound.
v128_t SoundingLanes(std::uint32_t sounding, int r)
{
    const std::uint32_t bits = sounding >> (kLanes * r);
    return wasm_i64x2_make((bits & 1u) != 0 ? -1 : 0, (bits & 2u) != 0 ? -1 : 0);
}

// Ticks voices first .. first + 2 * kRegistersAtOnce - 1 through the frames,
// adding their bits to minus.
void WalkVoices(VoiceGroup& group, int first, std::uint32_t* minus, int frames)
{
    const v128_t half = wasm_f64x2_splat(SquareOscillator::kHalfCycle);
    const v128_t cycle = wasm_f64x2_splat(SquareOscillator::kCycle);
    const v128_t minusCycle = wasm_f64x2_splat(-SquareOscillator::kCycle);
    // A silent lane walks from 0 by steps of 0: it stays in the first half,
    // and its own phase is left as it was.
    v128_t phase[kRegistersAtOnce];
    v128_t step[kRegistersAtOnce];
    for (int r = 0; r < kRegistersAtOnce; ++r)
    {
        const v128_t sounding = SoundingLanes(group.sounding, first / kLanes + r);
        phase[r] = wasm_v128_and(wasm_v128_load(group.phase + first + kLanes * r), sounding);
        step[r] = wasm_v128_and(wasm_v128_load(group.increment + first + kLanes * r), sounding);
    }
    for (int i = 0; i < frames; ++i)
    {
        std::uint32_t negative = 0;
        for (int r = 0; r < kRegistersAtOnce; ++r)
        {
            // First half: +1 and add; second half: -1 and add; past the
            // end: +1 and wrap, by adding -cycle in place of the step.
            const v128_t inCycle = wasm_f64x2_lt(phase[r], cycle);
            const v128_t secondHalf = wasm_v128_and(wasm_f64x2_ge(phase[r], half), inCycle);
            phase[r] = wasm_f64x2_add(phase[r], wasm_v128_bitselect(step[r], minusCycle, inCycle));
            negative |= wasm_i64x2_bitmask(secondHalf) << (kLanes * r);
        }
        minus[i] |= negative << first;
    }
    for (int r = 0; r < kRegistersAtOnce; ++r)
    {
        const int k = first + kLanes * r;
        if (Bit(group.sounding, k))
            group.phase[k] = wasm_f64x2_extract_lane(phase[r], 0);
        if (Bit(group.sounding, k + 1))
            group.phase[k + 1] = wasm_f64x2_extract_lane(phase[r], 1);
    }
}

void WalkSimd128(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    if (!Tame(group))
    {
        kPortable.walk(group, minus, frames);
        return;
    }
    std::fill(minus, minus + frames, 0u);
    // A few registers' voices at a time, so that their phases and steps stay
    // in the processor's registers (x86-64 has 16 for 128-bit values).
    for (int first = 0; first < group.size; first += kLanes * kRegistersAtOnce)
        WalkVoices(group, first, minus, frames);
}

// One voice added to two sums, rounded to float as the plain order rounds
// them, and widened again for the next voice.
inline v128_t AddRounded(v128_t sum, v128_t negative, v128_t plus, v128_t minusShare)
{
    const v128_t exact = wasm_f64x2_add(sum, wasm_v128_bitselect(minusShare, plus, negative));
    return wasm_f64x2_promote_low_f32x4(wasm_f32x4_demote_f64x2_zero(exact));
}

// Four float sums as two pairs of doubles, and back.
inline void Widen(v128_t sums, v128_t& low, v128_t& high)
{
    low = wasm_f64x2_promote_low_f32x4(sums);
    high = wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(sums, sums, 2, 3, 2, 3));
}

inline v128_t Narrow(v128_t low, v128_t high)
{
    return wasm_i32x4_shuffle(wasm_f32x4_demote_f64x2_zero(low), wasm_f32x4_demote_f64x2_zero(high), 0, 1, 4, 5);
}

// Voice `k`'s shares of each channel, and its bit in minus[i].
struct Shares
{
    v128_t bit;
    v128_t leftPlus;
    v128_t leftMinus;
    v128_t rightPlus;
    v128_t rightMinus;
};

inline Shares SharesOf(const VoiceGroup& group, int k)
{
    return Shares{wasm_i32x4_splat(static_cast<int>(1u << k)), wasm_f64x2_splat(group.leftPlus[k]),
                  wasm_f64x2_splat(group.leftMinus[k]), wasm_f64x2_splat(group.rightPlus[k]),
                  wasm_f64x2_splat(group.rightMinus[k])};
}

// Voice `shares` added to the sums of four frames whose minus words are `bits`.
inline void AddVoice(const Shares& shares, v128_t bits, v128_t& left0, v128_t& left1, v128_t& right0,
                     v128_t& right1)
{
    const v128_t negative = wasm_i32x4_eq(wasm_v128_and(bits, shares.bit), shares.bit);
    const v128_t negative0 = wasm_i64x2_extend_low_i32x4(negative);
    const v128_t negative1 = wasm_i64x2_extend_high_i32x4(negative);
    left0 = AddRounded(left0, negative0, shares.leftPlus, shares.leftMinus);
    left1 = AddRounded(left1, negative1, shares.leftPlus, shares.leftMinus);
    right0 = AddRounded(right0, negative0, shares.rightPlus, shares.rightMinus);
    right1 = AddRounded(right1, negative1, shares.rightPlus, shares.rightMinus);
}

void AccumulateSimd128(const VoiceGroup& group, const std::uint32_t* minus, int frames, float* left,
                       float* right)
{
    // Two voices at a time while the sums of four frames stay in registers.
    int k = 0;
    for (; k + 2 <= group.size; k += 2)
    {
        const Shares first = SharesOf(group, k);
        const Shares second = SharesOf(group, k + 1);
        for (int i = 0; i < frames; i += 4)
        {
            const v128_t bits = wasm_v128_load(minus + i);
            v128_t left0, left1, right0, right1;
            Widen(wasm_v128_load(left + i), left0, left1);
            Widen(wasm_v128_load(right + i), right0, right1);
            AddVoice(first, bits, left0, left1, right0, right1);
            AddVoice(second, bits, left0, left1, right0, right1);
            wasm_v128_store(left + i, Narrow(left0, left1));
            wasm_v128_store(right + i, Narrow(right0, right1));
        }
    }
    for (; k < group.size; ++k)
    {
        const Shares only = SharesOf(group, k);
        for (int i = 0; i < frames; i += 4)
        {
            v128_t left0, left1, right0, right1;
            Widen(wasm_v128_load(left + i), left0, left1);
            Widen(wasm_v128_load(right + i), right0, right1);
            AddVoice(only, wasm_v128_load(minus + i), left0, left1, right0, right1);
            wasm_v128_store(left + i, Narrow(left0, left1));
            wasm_v128_store(right + i, Narrow(right0, right1));
        }
    }
}
}

const Kernels kSimd128{WalkSimd128, AccumulateSimd128};
}

#endif
