#include "mixer_paths.h"

#ifdef CORVALEN_SIMD128_MIX

#include <wasm_simd128.h>

#include <algorithm>

namespace mixer
{
namespace
{
// WebAssembly SIMD128: two voices per register while ticking, two frames
// per register while adding (four voices at a time while the sums stay in
// registers). The same steps as the AVX2 path, in 128-bit registers.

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

// All ones in the 64-bit lanes of the two frames whose bit k (moved up to
// the sign bit by `shift`) is set: where voice k gives -1.
inline v128_t NegativeLanes(const std::uint32_t* minus, int shift)
{
    const v128_t bits = wasm_i32x4_shr(wasm_i32x4_shl(wasm_v128_load64_zero(minus), shift), 31);
    return wasm_i64x2_extend_low_i32x4(bits);
}

// One voice added to two sums, rounded to float as the plain order rounds
// them, and widened again for the next voice.
inline v128_t AddRounded(v128_t sum, v128_t negative, v128_t plus, v128_t minusShare)
{
    const v128_t exact = wasm_f64x2_add(sum, wasm_v128_bitselect(minusShare, plus, negative));
    return wasm_f64x2_promote_low_f32x4(wasm_f32x4_demote_f64x2_zero(exact));
}

inline v128_t LoadTwo(const float* sums)
{
    return wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(sums));
}

inline void StoreTwo(float* sums, v128_t value)
{
    wasm_v128_store64_lane(sums, wasm_f32x4_demote_f64x2_zero(value), 0);
}

void AccumulateSimd128(const VoiceGroup& group, const std::uint32_t* minus, int frames, float* left,
                       float* right)
{
    const int kTogether = 4;
    int k = 0;
    for (; k + kTogether <= group.size; k += kTogether)
    {
        v128_t leftPlus[kTogether];
        v128_t leftMinus[kTogether];
        v128_t rightPlus[kTogether];
        v128_t rightMinus[kTogether];
        for (int v = 0; v < kTogether; ++v)
        {
            leftPlus[v] = wasm_f64x2_splat(group.leftPlus[k + v]);
            leftMinus[v] = wasm_f64x2_splat(group.leftMinus[k + v]);
            rightPlus[v] = wasm_f64x2_splat(group.rightPlus[k + v]);
            rightMinus[v] = wasm_f64x2_splat(group.rightMinus[k + v]);
        }
        for (int i = 0; i < frames; i += kLanes)
        {
            v128_t l = LoadTwo(left + i);
            v128_t r = LoadTwo(right + i);
            for (int v = 0; v < kTogether; ++v)
            {
                const v128_t negative = NegativeLanes(minus + i, 31 - (k + v));
                l = AddRounded(l, negative, leftPlus[v], leftMinus[v]);
                r = AddRounded(r, negative, rightPlus[v], rightMinus[v]);
            }
            StoreTwo(left + i, l);
            StoreTwo(right + i, r);
        }
    }
    for (; k < group.size; ++k)
    {
        const v128_t leftPlus = wasm_f64x2_splat(group.leftPlus[k]);
        const v128_t leftMinus = wasm_f64x2_splat(group.leftMinus[k]);
        const v128_t rightPlus = wasm_f64x2_splat(group.rightPlus[k]);
        const v128_t rightMinus = wasm_f64x2_splat(group.rightMinus[k]);
        for (int i = 0; i < frames; i += kLanes)
        {
            const v128_t negative = NegativeLanes(minus + i, 31 - k);
            StoreTwo(left + i, AddRounded(LoadTwo(left + i), negative, leftPlus, leftMinus));
            StoreTwo(right + i, AddRounded(LoadTwo(right + i), negative, rightPlus, rightMinus));
        }
    }
}
}

const Kernels kSimd128{WalkSimd128, AccumulateSimd128};
}

#endif
