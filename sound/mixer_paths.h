#ifndef CORVALEN_SOUND_MIXER_PATHS_H
#define CORVALEN_SOUND_MIXER_PATHS_H

// Inside the mixer: what mixer.cpp hands to each instruction-set path, and
// what every path must do. See mixer.cpp for why the result is exact.

#include "mixer.h"
#include "square_oscillator.h"

#include <cstdint>

struct VoiceBank;

// The wide paths use x86 instructions chosen at run time through GCC's (and
// Clang's) target attributes; elsewhere only the portable path exists.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CORVALEN_WIDE_MIX 1
#endif
// WebAssembly's 128-bit SIMD, where the module is built with it (-msimd128).
#if defined(__wasm_simd128__)
#define CORVALEN_SIMD128_MIX 1
#endif

namespace mixer
{
const int kGroupVoices = 32; // one bit each in a 32-bit word
const int kFramesAtOnce = 8; // the frames the widest accumulation adds at once

inline bool Bit(std::uint32_t bits, int k)
{
    return (bits >> k & 1u) != 0;
}

// Up to kGroupVoices voices, as Gather read them for one stretch: what the
// walk needs.
struct VoiceGroup
{
    int size;
    std::uint32_t sounding; // bit k: voice k sounds (else it gives 0 and keeps its phase)
    alignas(64) double phase[kGroupVoices];
    alignas(64) double increment[kGroupVoices];
    // The AVX2 walk's increments: the increment, 0 for a silent voice, in
    // the order of its registers' lanes.
    alignas(64) double laneIncrement[kGroupVoices];
};

// What voice k of a group adds to each channel when its tick gives +1 and
// when it gives -1; a silent voice adds the same either way. What the
// accumulation needs.
struct GroupShares
{
    int size;
    double leftPlus[kGroupVoices];
    double leftMinus[kGroupVoices];
    double rightPlus[kGroupVoices];
    double rightMinus[kGroupVoices];
};

// A stretch's sums: the two accumulators of each frame, and for the group
// being mixed, bit k of minus[i]: voice k gives -1 at frame i.
struct StretchSums
{
    alignas(64) std::uint32_t minus[kStretchFrames];
    alignas(64) float left[kStretchFrames];
    alignas(64) float right[kStretchFrames];
};

// One group's notes of where its voices give -1 through a stretch.
struct StretchMinus
{
    alignas(64) std::uint32_t minus[kStretchFrames];
};

// What one path does with a group.
struct Kernels
{
    // Ticks the group's sounding voices through `frames` frames, noting
    // where they give -1, and leaves their phases in group.phase.
    void (*walk)(VoiceGroup& group, std::uint32_t* minus, int frames);
    // Adds the group's voices, in order, to the accumulators of `frames`
    // frames (a multiple of kFramesAtOnce), rounding to float after each.
    void (*accumulate)(const GroupShares& group, const std::uint32_t* minus, int frames, float* left,
                       float* right);
};

extern const Kernels kPortable;
#ifdef CORVALEN_WIDE_MIX
extern const Kernels kAvx2;
extern const Kernels kAvx512;
extern const Kernels kAvx512FourVoices;
#endif
#ifdef CORVALEN_SIMD128_MIX
extern const Kernels kSimd128;
#endif

// The stages of the mix that the one-thread mix (mixer.cpp) and the mix
// split between threads (mix_split.cpp) share.

// Reads the parameters of voices first.. for this stretch, applies the
// frequency change that the stretch's first tick would apply, and works out
// each voice's shares; later ticks with the same frequency change nothing.
void Gather(VoiceBank& voices, int first, int size, VoiceGroup& group, GroupShares& shares);
// The same voices' phases and increments once more, for a later stretch
// with the same parameters: group.size and group.sounding stay as Gather
// left them.
void GatherPhases(const VoiceBank& voices, int first, VoiceGroup& group);
// Puts the walked phases back into the oscillators.
void Scatter(const VoiceGroup& group, VoiceBank& voices, int first);
// The group's walk on the path's kernels, or the portable walk where the
// group is not tame (below).
void Walk(const Kernels& kernels, VoiceGroup& group, std::uint32_t* minus, int frames);
// What the sums are scaled by: 1/count, rounded to float once for the mix.
inline float SumScale(int voiceCount)
{
    return static_cast<float>(1.0 / voiceCount);
}
// One output sample; every NaN the same one (mixer.cpp).
float OutputSample(float scale, float sum);
// Sample frames [first, end) of a stretch's sums, as interleaved output
// samples from `output`, the stretch's first sample frame: the one place
// where both mixes leave their sums.
void WriteSamples(float scale, const StretchSums& sums, int first, int end, float* output);
// Frames rounded up to whole passes of the widest accumulation.
inline int RoundedToPasses(int frames)
{
    return (frames + kFramesAtOnce - 1) / kFramesAtOnce * kFramesAtOnce;
}
// The kernels of a path (the portable ones for a path not in the table).
const Kernels& KernelsOf(MixPath path);

// A group is tame when no sounding voice moves more than half a cycle in a
// tick and none starts more than half a cycle past the end: then no phase
// ever gets a whole cycle past the end, and the wrap is the plain difference (see
// SquareOscillator::Wrap), which the wide walks take lane by lane without
// leaving their registers. Other groups (voices above half the sample rate,
// phases far past the end: the running program makes none) take the
// portable walk, whatever the path; the mix chooses it before each walk.
inline bool Tame(const VoiceGroup& group)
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
}

// The mixer's working memory, allocated once with the VoiceBank: aligned
// vector loads and stores never touch the stack, whose alignment some
// platforms do not keep (64-bit MinGW does not realign it for 32- and
// 64-byte locals), and the audio callback allocates nothing.
struct MixScratch
{
    mixer::StretchSums sums;
    mixer::VoiceGroup group;
    mixer::GroupShares shares;
};

#endif
