#include "mixer_paths.h"

#ifdef CORVALEN_SIMD128_MIX

#include <wasm_simd128.h>

#include <algorithm>
#include <cstring>

namespace mixer
{
namespace
{
// WebAssembly SIMD128: two voices per register while ticking, two frames
// per register while adding. With only two double lanes per register, the
// blocking is wider than the AVX paths' in the other direction: the walk
// ticks sixteen voices (eight registers) through the stretch at a time, and
// the accumulation keeps the sums of eight frames (eight registers) while
// all the group's voices are added to them, so that eight chains of
// add-round-widen run side by side and no sum leaves its register between
// voices. The engines (V8, SpiderMonkey) translate each operation on its
// own, so the loops are written in the operations that map to one x86
// instruction each: no bitselect (three instructions), no 64-bit lane
// comparisons or arithmetic shifts right.

const int kLanes = 2;
const int kWalkRegisters = 8;
const int kWalkVoices = kLanes * kWalkRegisters;
const int kFrameRegisters = kFramesAtOnce / kLanes;

// A double's bits as a signed integer. For every value but NaN, comparing
// them with those of a positive double compares the values: positive
// doubles are ordered as their bits, and every negative double (-0 too) has
// the sign bit set, so its bits are a negative integer. A tame group's
// phases are never NaN.
long long Bits(double value)
{
    long long bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// All ones in the lanes of the register whose first voice is `first` whose
// voices sound.
v128_t SoundingLanes(std::uint32_t sounding, int first)
{
    const std::uint32_t bits = sounding >> first;
    return wasm_i64x2_make((bits & 1u) != 0 ? -1 : 0, (bits & 2u) != 0 ? -1 : 0);
}

// The masks of sixteen voices (all ones in a lane: it gives -1) as sixteen
// bits: the lanes narrowed to bytes, whose top bits are then gathered.
inline std::uint32_t VoiceBits(const v128_t* secondHalf)
{
    v128_t words[kWalkRegisters / 2];
    for (int r = 0; r < kWalkRegisters / 2; ++r)
        words[r] = wasm_i32x4_shuffle(secondHalf[2 * r], secondHalf[2 * r + 1], 0, 2, 4, 6);
    const v128_t low = wasm_i16x8_narrow_i32x4(words[0], words[1]);
    const v128_t high = wasm_i16x8_narrow_i32x4(words[2], words[3]);
    return wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(low, high));
}

// Ticks voices first .. first + kWalkVoices - 1 through the frames, adding
// their bits to minus.
void WalkVoices(VoiceGroup& group, int first, std::uint32_t* minus, int frames)
{
    const v128_t belowHalf = wasm_i64x2_splat(Bits(SquareOscillator::kHalfCycle) - 1);
    const v128_t cycle = wasm_i64x2_splat(Bits(SquareOscillator::kCycle));
    const v128_t minusCycle = wasm_f64x2_splat(-SquareOscillator::kCycle);
    // A silent lane walks from 0 by steps of 0: it stays in the first half,
    // and its own phase is left as it was. What a lane adds is
    // minusCycle ^ (inCycle & jump): its step inside the cycle, -cycle past
    // the end (two instructions where a bitselect takes three).
    v128_t phase[kWalkRegisters];
    v128_t jump[kWalkRegisters];
    for (int r = 0; r < kWalkRegisters; ++r)
    {
        const v128_t sounding = SoundingLanes(group.sounding, first + kLanes * r);
        phase[r] = wasm_v128_and(wasm_v128_load(group.phase + first + kLanes * r), sounding);
        const v128_t step = wasm_v128_and(wasm_v128_load(group.increment + first + kLanes * r), sounding);
        jump[r] = wasm_v128_xor(step, minusCycle);
    }
    for (int i = 0; i < frames; ++i)
    {
        v128_t secondHalf[kWalkRegisters];
#pragma clang loop unroll(full)
        for (int r = 0; r < kWalkRegisters; ++r)
        {
            // First half: +1 and add; second half: -1 and add; past the
            // end: +1 and wrap, by adding -cycle in place of the step.
            const v128_t inCycle = wasm_i64x2_gt(cycle, phase[r]);
            secondHalf[r] = wasm_v128_and(wasm_i64x2_gt(phase[r], belowHalf), inCycle);
            phase[r] = wasm_f64x2_add(phase[r], wasm_v128_xor(minusCycle, wasm_v128_and(inCycle, jump[r])));
        }
        minus[i] |= VoiceBits(secondHalf) << first;
    }
    for (int r = 0; r < kWalkRegisters; ++r)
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
    for (int first = 0; first < group.size; first += kWalkVoices)
        WalkVoices(group, first, minus, frames);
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

// The sums of kFramesAtOnce frames, two per register, and the frames' minus
// words, each in the upper half of its frame's 64-bit lane.
struct Frames
{
    v128_t left[kFrameRegisters];
    v128_t right[kFrameRegisters];
    v128_t minus[kFrameRegisters];
};

inline Frames LoadFrames(const std::uint32_t* minus, const float* left, const float* right)
{
    Frames frames;
    const v128_t zero = wasm_i32x4_splat(0);
    for (int q = 0; q < kFrameRegisters / 2; ++q)
    {
        Widen(wasm_v128_load(left + 4 * q), frames.left[2 * q], frames.left[2 * q + 1]);
        Widen(wasm_v128_load(right + 4 * q), frames.right[2 * q], frames.right[2 * q + 1]);
        const v128_t words = wasm_v128_load(minus + 4 * q);
        frames.minus[2 * q] = wasm_i32x4_shuffle(zero, words, 0, 4, 1, 5);
        frames.minus[2 * q + 1] = wasm_i32x4_shuffle(zero, words, 2, 6, 3, 7);
    }
    return frames;
}

inline void StoreFrames(const Frames& frames, float* left, float* right)
{
    for (int q = 0; q < kFrameRegisters / 2; ++q)
    {
        wasm_v128_store(left + 4 * q, Narrow(frames.left[2 * q], frames.left[2 * q + 1]));
        wasm_v128_store(right + 4 * q, Narrow(frames.right[2 * q], frames.right[2 * q + 1]));
    }
}

// One voice added to two sums, rounded to float as the plain order rounds
// them, and widened again for the next voice.
inline v128_t AddRounded(v128_t sum, v128_t share)
{
    v128_t rounded = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(sum, share));
    // Seen together, clang 14 turns the narrowing and widening into four
    // scalar conversions and two lane insertions; the empty statement hides
    // the one from the other. Being volatile, these statements also keep
    // their order: voice by voice across the frames, as written, so that
    // the eight sums advance side by side (left to itself, clang would add
    // every voice to one sum, then every voice to the next, keeping each
    // voice's values alive, which the engine then spills).
    __asm__("" : "+r"(rounded));
    return wasm_f64x2_promote_low_f32x4(rounded);
}

// Voice k added to the frames. Its share when it gives -1 is its share when
// it gives +1 with the sign bit flipped: both are the same product with one
// factor negated (mixer.cpp), and a NaN share is NaN either way. A silent
// voice's bits are all 0. So the share is plus ^ (the voice's bit moved to
// the sign bit): a shift and an and for both channels, where a select would
// take a comparison, two widenings and a bitselect per channel.
inline void AddVoice(const VoiceGroup& group, int k, Frames& frames)
{
    const v128_t sign = wasm_i64x2_splat(static_cast<long long>(0x8000000000000000ull));
    const v128_t leftPlus = wasm_v128_load64_splat(group.leftPlus + k);
    const v128_t rightPlus = wasm_v128_load64_splat(group.rightPlus + k);
    for (int j = 0; j < kFrameRegisters; ++j)
    {
        const v128_t flip = wasm_v128_and(wasm_i64x2_shl(frames.minus[j], 31 - k), sign);
        frames.left[j] = AddRounded(frames.left[j], wasm_v128_xor(leftPlus, flip));
        frames.right[j] = AddRounded(frames.right[j], wasm_v128_xor(rightPlus, flip));
    }
}

void AccumulateSimd128(const VoiceGroup& group, const std::uint32_t* minus, int frames, float* left,
                       float* right)
{
    for (int i = 0; i < frames; i += kFramesAtOnce)
    {
        Frames sums = LoadFrames(minus + i, left + i, right + i);
#pragma clang loop unroll(disable)
        for (int k = 0; k < group.size; ++k)
            AddVoice(group, k, sums);
        StoreFrames(sums, left + i, right + i);
    }
}
}

const Kernels kSimd128{WalkSimd128, AccumulateSimd128};
}

#endif
