#include "mix_split.h"

#include "mixer_paths.h"
#include "voice_bank.h"

#include <algorithm>

using namespace mixer;

static_assert(MixSplit::kFrameAlignment % kFramesAtOnce == 0, "every share starts where a kernel's pass over kFramesAtOnce frames does");

MixSplit::MixSplit(int voiceCount, int walkers)
    : m_count(voiceCount), m_groups(GroupsOf(voiceCount)), m_walkers(walkers),
      m_kernels(&kPortable), m_voices(nullptr), m_scale(SumScale(voiceCount)),
      m_shares(new GroupShares[m_groups]()), m_sounding(new std::uint32_t[m_groups]()),
      m_minus(new StretchMinus[m_groups]()), m_walkerGroups(new VoiceGroup[walkers]()), m_sums(new StretchSums())
{
}

MixSplit::~MixSplit() = default;

int MixSplit::GroupsOf(int voiceCount)
{
    return (voiceCount + kGroupVoices - 1) / kGroupVoices;
}

void MixSplit::Begin(MixPath path, VoiceBank& voices)
{
    m_kernels = &KernelsOf(path);
    m_voices = &voices;
}

// The same steps as the one-thread mix's, for each group: read the voices
// (their parameters only where the stretch says so), walk, put the phases
// back.
void MixSplit::WalkGroups(int walker, const Stretch& stretch, int first, int end)
{
    VoiceGroup& group = m_walkerGroups[walker];
    const int rounded = RoundedToPasses(stretch.frames);
    for (int g = first; g < end; ++g)
    {
        const int firstVoice = g * kGroupVoices;
        if (stretch.readsParameters)
        {
            Gather(*m_voices, firstVoice, std::min(kGroupVoices, m_count - firstVoice), group, m_shares[g]);
            m_sounding[g] = group.sounding;
        }
        else
        {
            group.size = m_shares[g].size;
            group.sounding = m_sounding[g];
            GatherPhases(*m_voices, firstVoice, group);
        }
        std::uint32_t* minus = m_minus[g].minus;
        Walk(*m_kernels, group, minus, stretch.frames);
        std::fill(minus + stretch.frames, minus + rounded, 0u);
        Scatter(group, *m_voices, firstVoice);
    }
}

void MixSplit::AccumulateFrames(const Stretch& stretch, int first, int end)
{
    if (first >= end)
        return;
    const int roundedEnd = RoundedToPasses(end);
    const int frames = roundedEnd - first;
    float* left = m_sums->left + first;
    float* right = m_sums->right + first;
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    for (int g = 0; g < m_groups; ++g)
    {
        // The next group's notes, fetched ahead past the outer caches: a
        // walk on another processor writes them next, and a copy kept here
        // would have to be taken back from this processor's cache first
        // (measured: it made two threads' walks some 15% slower).
        if (g + 1 < m_groups)
        {
            for (int i = 0; i < frames; i += 64 / sizeof(std::uint32_t))
                __builtin_prefetch(m_minus[g + 1].minus + first + i, 0, 0);
        }
        m_kernels->accumulate(m_shares[g], m_minus[g].minus + first, frames, left, right);
    }
    WriteSamples(m_scale, *m_sums, first, end, stretch.output);
}

void MixSplit::FramesOfPart(int frames, int part, int parts, int& first, int& end)
{
    const int units = (frames + kFrameAlignment - 1) / kFrameAlignment;
    first = std::min(frames, units * part / parts * kFrameAlignment);
    end = std::min(frames, units * (part + 1) / parts * kFrameAlignment);
}
