/*
 * Mixes a group of voices with scalar loops in two passes: the walk advances each sounding
 * oscillator and records negative output as bit k of a frame's word, then the accumulation uses
 * those bits to pick each voice's left and right shares.
 */
#include "mixer_paths.h"

#include <algorithm>

namespace mixer
{
namespace
{
// --- Portable: one voice at a time, one frame at a time. ---

void WalkPortable(VoiceGroup& group, std::uint32_t* minus, int frames)
{
    // The walk only ORs bits in, so stale words must be cleared first; silent voices' bits stay 0.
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

void AccumulatePortable(const GroupShares& group, const std::uint32_t* minus, int frames, float* left,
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
}

const Kernels kPortable{WalkPortable, AccumulatePortable};
}
