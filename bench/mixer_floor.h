#ifndef CORVALEN_BENCH_MIXER_FLOOR_H
#define CORVALEN_BENCH_MIXER_FLOOR_H

#include <cstdint>
#include <vector>

struct VoiceBank;

// The least work the exact mix can do on a wide path, in that path's
// arrangement (32 voices ticked side by side, then added voice by voice to
// the frames' sums, as many frames per register as the path holds), so that
// mixer_bench can show how far each path is from it on the processor at
// hand. Per voice and sample frame it does only what the plain order's
// result cannot do without: while ticking, one double addition and one
// comparison per voice lane, the comparisons gathered into a bit per voice;
// while adding, per frame lane, the two float sums each widened, added to
// the share the voice's bit chooses and narrowed. It leaves out the wrap at
// the end of the cycle, silent voices, separate shares for the right
// channel and reading the voices' parameters, so no exact mix can go below
// it; its sums are not the mix's.
class MixFloor
{
public:
    // Phases, steps and shares taken once from the voices.
    explicit MixFloor(const VoiceBank& voices);

    // One buffer of `frames` (at most 256, a multiple of 8) on each path.
    void RunAvx512(int frames);
    void RunAvx2(int frames);

    const float* Left() const { return m_left; }

private:
    void ClearSums(int frames);

    static const int kGroup = 32;
    static const int kMaxFrames = 256;

    int m_groups;
    std::vector<double> m_phase;
    std::vector<double> m_step;
    std::vector<double> m_plus;
    std::vector<double> m_minus;
    alignas(64) std::uint32_t m_bits[kMaxFrames];
    alignas(64) float m_left[kMaxFrames];
    alignas(64) float m_right[kMaxFrames];
};

#endif
