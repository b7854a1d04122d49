#ifndef CORVALEN_SOUND_MIX_SPLIT_H
#define CORVALEN_SOUND_MIX_SPLIT_H

#include "mixer.h"

#include <cstdint>
#include <memory>

struct VoiceBank;
namespace mixer
{
struct GroupShares;
struct Kernels;
struct StretchMinus;
struct StretchSums;
struct VoiceGroup;
}

// The exact mix of MixVoicesOn cut into pieces that several threads (or the
// web page's workers) can share, with the same samples, bit for bit. Each
// frame's sum adds every voice in the plain order and nothing else, so the
// frames of a stretch can be shared out; the walk that ticks the phases is
// shared out by groups of 32 voices. A mix goes:
//
//   Begin                                  (one thread)
//   for each stretch of up to 256 frames:
//     WalkGroups over every group          (the groups shared out)
//     -- every walk of the stretch done --
//     AccumulateFrames over every frame    (the frames shared out)
//     -- every accumulation of the stretch done --
//
// The walks of the stretch marked readsParameters (the first) read each
// voice's frequency, amplitude and pan; later stretches reuse them, so
// while those run the parameters may be written for the next mix.
// Everything is allocated up front; the pieces allocate nothing.
class MixSplit
{
public:
    // Every frame range given to AccumulateFrames starts at a multiple of
    // this, and ends at one or at the stretch's end.
    static constexpr int kFrameAlignment = 16;

    // One stretch: its length (1 to mixer::kStretchFrames), where its interleaved
    // stereo samples go, and whether its walks read the parameters.
    struct Stretch
    {
        int frames;
        float* output;
        bool readsParameters;
    };

    // For `voiceCount` voices, walked by up to `walkers` threads at once,
    // each walker (numbered from 0) with working memory of its own.
    MixSplit(int voiceCount, int walkers);
    ~MixSplit();
    MixSplit(const MixSplit&) = delete;
    MixSplit& operator=(const MixSplit&) = delete;

    int Groups() const { return m_groups; }
    // The groups of 32 voices that `voiceCount` voices make.
    static int GroupsOf(int voiceCount);
    int Walkers() const { return m_walkers; }

    // A mix of these voices on this path begins.
    void Begin(MixPath path, VoiceBank& voices);
    // Ticks groups [first, end) through the stretch. Walkers take disjoint
    // ranges.
    void WalkGroups(int walker, const Stretch& stretch, int first, int end);
    // Once every group is walked: adds every voice in order to frames
    // [first, end) of the stretch and writes their samples. Threads take
    // disjoint ranges.
    void AccumulateFrames(const Stretch& stretch, int first, int end);

    // Frame range `part` of `parts` of a stretch: fair shares that start at
    // multiples of kFrameAlignment and together cover every frame (a share
    // may be empty).
    static void FramesOfPart(int frames, int part, int parts, int& first, int& end);

private:
    int m_count;
    int m_groups;
    int m_walkers;
    const mixer::Kernels* m_kernels;
    VoiceBank* m_voices;
    float m_scale;
    std::unique_ptr<mixer::GroupShares[]> m_shares;
    std::unique_ptr<std::uint32_t[]> m_sounding;
    // Per group: bit k of minus[i], voice k gives -1 at frame i.
    std::unique_ptr<mixer::StretchMinus[]> m_minus;
    std::unique_ptr<mixer::VoiceGroup[]> m_walkerGroups;
    // The frames' float sums (its own minus unused).
    std::unique_ptr<mixer::StretchSums> m_sums;
};

#endif
