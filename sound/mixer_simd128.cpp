#include "mixer_paths.h"

#ifdef CORVALEN_SIMD128_MIX

#include <wasm_simd128.h>

#include <cstring>

namespace mixer
{
namespace
{
// WebAssembly SIMD128: two voices per register while ticking, two frames
// per register while adding. The walk ticks all 32 voices (sixteen
// registers, more than the engine has) through the stretch, their phases
// in memory between frames; the accumulation adds the group's voices one
// after another through the whole stretch, as the AVX paths do, each sum
// widened from memory and narrowed into it.
//
// The engines translate each operation on its own, so the loops use the
// operations that become one x86 instruction each and keep off the two
// ports that the floating-point additions and conversions need (which
// also take the shifts): no bitselect (three instructions), no shifts in
// the inner loops; the phases are compared as integers (i64x2.gt_s, one
// pcmpgtq). What the engine then makes of them was read with V8's
// --print-wasm-code in node and, in Chromium (whose build prints no
// code), from the renderer's memory at the addresses perf found hot; the
// comments below say where clang or the engine had to be steered.

const int kLanes = 2;
const int kWalkRegisters = kGroupVoices / kLanes;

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

// All ones in those lanes of the register starting at voice `first` whose
// voices sound.
v128_t SoundingLanes(std::uint32_t sounding, int first)
{
    const std::uint32_t bits = sounding >> first;
    return wasm_i64x2_make((bits & 1u) != 0 ? -1 : 0, (bits & 2u) != 0 ? -1 : 0);
}

// The upper 32 of a double's bits.
std::int32_t HighWord(double value)
{
    return static_cast<std::int32_t>(Bits(value) >> 32);
}

// A phase is in the second half of the cycle, [half, cycle), exactly when
// its sign and exponent are those of half (a power of two, and the cycle
// twice it): when the top twelve bits of its high word are half's.
static_assert(SquareOscillator::kCycle == 2 * SquareOscillator::kHalfCycle, "one binade per half cycle");
const std::int32_t kSignAndExponent = static_cast<std::int32_t>(0xFFF00000u);

// Whether the four voices of two registers are in the second half: all
// ones in their 32-bit lanes where they are. Their high words compared.
inline v128_t InSecondHalf(v128_t a, v128_t b)
{
    const v128_t signAndExponent = wasm_i32x4_splat(kSignAndExponent);
    const v128_t half = wasm_i32x4_splat(HighWord(SquareOscillator::kHalfCycle));
    return wasm_i32x4_eq(wasm_v128_and(wasm_i32x4_shuffle(a, b, 1, 3, 5, 7), signAndExponent), half);
}

// Bits 0 to 15 of the answers of sixteen voices (four InSecondHalf):
// narrowed to bytes, their top bits gathered.
inline std::uint32_t Bits16(const v128_t* words)
{
    return wasm_i8x16_bitmask(wasm_i8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(words[0], words[1]),
                                                      wasm_i16x8_narrow_i32x4(words[2], words[3])));
}

// One tick of two phases. First or second half: add the step; past the
// end: wrap, by adding -cycle in place of the step. What a lane adds is
// minusCycle ^ (inCycle & jump), jump = step ^ minusCycle: two
// instructions where a bitselect takes three.
inline v128_t Tick(v128_t phase, v128_t jump, v128_t cycle, v128_t minusCycle)
{
    const v128_t inCycle = wasm_i64x2_gt(cycle, phase);
    return wasm_f64x2_add(phase, wasm_v128_xor(minusCycle, wasm_v128_and(inCycle, jump)));
}

// All the group's voices through the frames in one pass, their phases and
// jumps in memory between frames: sixteen registers of phases do not fit
// the engine's fifteen beside the constants, and a pass over half the
// voices at a time held its phases in registers but had to read and write
// every frame's minus word twice, and made the engine spill and remake
// its constants (Chromium's remakes one in three instructions at every
// use); the phases' loads and stores take ports the additions do not
// need. Every frame's minus word is written once, whole.
void WalkSimd128(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    const v128_t cycle = wasm_i64x2_splat(Bits(SquareOscillator::kCycle));
    const v128_t minusCycle = wasm_f64x2_splat(-SquareOscillator::kCycle);
    // A silent lane (and every lane past the group's size is one) walks
    // from 0 by steps of 0: it stays in the first half, and its own phase
    // is left as it was.
    v128_t phase[kWalkRegisters];
    v128_t jump[kWalkRegisters];
    for (int r = 0; r < kWalkRegisters; ++r)
    {
        const v128_t sounding = SoundingLanes(group.sounding, kLanes * r);
        phase[r] = wasm_v128_and(wasm_v128_load(group.phase + kLanes * r), sounding);
        const v128_t step = wasm_v128_and(wasm_v128_load(group.increment + kLanes * r), sounding);
        jump[r] = wasm_v128_xor(step, minusCycle);
    }
    // The empty statements, which may read and write both arrays, keep
    // clang from holding them in locals, which the engine would have to
    // spill.
    __asm__ volatile("" : : "r"(jump), "r"(phase) : "memory");
    for (int i = 0; i < frames; ++i)
    {
        __asm__ volatile("" ::: "memory");
        v128_t words[kWalkRegisters / 2];
#pragma clang loop unroll(full)
        for (int q = 0; q < kWalkRegisters / 2; ++q)
        {
            const v128_t a = phase[2 * q];
            const v128_t b = phase[2 * q + 1];
            words[q] = InSecondHalf(a, b);
            phase[2 * q] = Tick(a, jump[2 * q], cycle, minusCycle);
            phase[2 * q + 1] = Tick(b, jump[2 * q + 1], cycle, minusCycle);
        }
        minus[i] = Bits16(words) | Bits16(words + 4) << 16;
    }
    for (int r = 0; r < kWalkRegisters; ++r)
    {
        const int k = kLanes * r;
        if (Bit(group.sounding, k))
            group.phase[k] = wasm_f64x2_extract_lane(phase[r], 0);
        if (Bit(group.sounding, k + 1))
            group.phase[k + 1] = wasm_f64x2_extract_lane(phase[r], 1);
    }
}

// Voice k's shares for four frames, two frames per register, from their
// minus words. Its share when it gives -1 is its share when it gives +1
// with the sign bit flipped: both are the same product with one factor
// negated (mixer.cpp), and a NaN share is NaN either way; a silent voice's
// bits are all 0. So the share is plus ^ flip, flip the sign bit where the
// voice's bit is set: the bit tested in four frames' words at once, the
// masks spread to the frames' lanes and cut to the sign bit. No shift: x86
// shifts and conversions share the same two ports.
struct Flips
{
    v128_t low;  // frames 0 and 1
    v128_t high; // frames 2 and 3
};

inline Flips FlipsOf(const std::uint32_t* minus, v128_t bit)
{
    const v128_t sign = wasm_i64x2_splat(static_cast<long long>(0x8000000000000000ull));
    const v128_t negative = wasm_i32x4_eq(wasm_v128_and(wasm_v128_load(minus), bit), bit);
    return {wasm_v128_and(wasm_i32x4_shuffle(negative, negative, 0, 0, 1, 1), sign),
            wasm_v128_and(wasm_i32x4_shuffle(negative, negative, 2, 2, 3, 3), sign)};
}

// One voice's share added to the float sums of two frames, in double, and
// rounded to float as the plain order rounds them. The sums are widened
// straight from memory and narrowed into it (one conversion each, the load
// and the store riding along).
inline void AddTwo(float* sums, v128_t share)
{
    const v128_t sum = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(sums));
    v128_t rounded = wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(sum, share));
    // Seen beside the store of its low half, clang 14 turns the narrowing
    // into two scalar conversions and lane insertions; the empty statement
    // hides the one from the other.
    __asm__("" : "+r"(rounded));
    wasm_v128_store64_lane(sums, rounded, 0);
}

// Voice after voice through the whole stretch, the sums in memory between
// voices. Keeping a few frames' sums in registers through all the voices
// would chain each sum's addition and two conversions from voice to voice,
// and the engine's fifteen registers hold too few such chains to hide that
// latency; through memory, every frame of the stretch is a chain of its
// own, and the loads and stores take ports the conversions do not need.
void AccumulateSimd128(const GroupShares& group, const std::uint32_t* minus, int frames, float* left,
                       float* right)
{
    for (int k = 0; k < group.size; ++k)
    {
        const v128_t bit = wasm_i32x4_splat(static_cast<int>(1u << k));
        const v128_t leftPlus = wasm_v128_load64_splat(group.leftPlus + k);
        const v128_t rightPlus = wasm_v128_load64_splat(group.rightPlus + k);
        for (int i = 0; i < frames; i += kFramesAtOnce)
        {
#pragma clang loop unroll(full)
            for (int q = 0; q < kFramesAtOnce; q += 4)
            {
                const Flips flips = FlipsOf(minus + i + q, bit);
                AddTwo(left + i + q, wasm_v128_xor(leftPlus, flips.low));
                AddTwo(left + i + q + 2, wasm_v128_xor(leftPlus, flips.high));
                AddTwo(right + i + q, wasm_v128_xor(rightPlus, flips.low));
                AddTwo(right + i + q + 2, wasm_v128_xor(rightPlus, flips.high));
            }
        }
    }
}
}

const Kernels kSimd128{WalkSimd128, AccumulateSimd128};
}

#endif
