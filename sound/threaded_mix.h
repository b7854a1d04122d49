#ifndef CORVALEN_SOUND_THREADED_MIX_H
#define CORVALEN_SOUND_THREADED_MIX_H

#include "mix_crew.h"
#include "mix_split.h"
#include "mixer.h"

#include <atomic>
#include <memory>

struct VoiceBank;

// MixVoicesOn's samples, bit for bit, mixed by a crew of threads (MixSplit
// says how the work is shared out). For mixing off the audio thread: the
// caller waits for its crew. Made for one voice count; allocates nothing
// per mix.
class ThreadedMix
{
public:
    // Work run by one of the crew's threads while the others mix, once the
    // mix has read every voice's parameters: it may write the parameters of
    // the next mix (the next field step).
    typedef void (*Alongside)(void* context);

    ThreadedMix(int voiceCount, int threads);

    int Threads() const { return m_crew.Threads(); }

    // Mixes `frames` interleaved stereo sample frames of the voices on
    // `path`. Each voice's parameters are read at the start and at every
    // kFramesPerReading frames after it, and not between; `alongside` (when
    // given) runs after the last reading. A mix that finds the voices hushed
    // gives silence.
    void Mix(MixPath path, VoiceBank& voices, float* output, unsigned long frames, Alongside alongside = nullptr,
             void* context = nullptr);

    static constexpr unsigned long kFramesPerReading = 16 * mixer::kStretchFrames;

private:
    // The stretches of one reading of the parameters, shared out. Each
    // thread has a home share of every stretch, the same groups to walk and
    // the same frames to add up, so that its voices' phases and notes stay
    // in its own processor's cache; a thread done with its own takes what
    // is left of the others'. Before a stretch's frames every walk of it
    // must be done, before a stretch's walks every frame of the one before.
    class Job : public MixCrew::Job
    {
    public:
        Job(MixSplit& split, int threads);
        void Start(float* output, unsigned long frames, Alongside alongside, void* context);
        void Work(int thread) override;

    private:
        static constexpr int kMaxStretches = static_cast<int>(kFramesPerReading / mixer::kStretchFrames);

        MixSplit::Stretch StretchAt(int index) const;
        void Walk(int thread, int index, const MixSplit::Stretch& stretch);
        void TakeAlongside();

        MixSplit& m_split;
        int m_threads;
        int m_walkPieces;
        int m_groupsPerWalkPiece;
        float* m_output;
        unsigned long m_frames;
        int m_stretches;
        Alongside m_alongside;
        void* m_context;
        // Per stretch and home share: the next walk piece to take, and
        // whether its frames are taken.
        std::unique_ptr<std::atomic<int>[]> m_nextWalk;
        std::unique_ptr<std::atomic<bool>[]> m_framesTaken;
        // Pieces done, walks and frame shares, over the whole job.
        std::atomic<int> m_done{0};
        std::atomic<bool> m_alongsideTaken{false};
        std::atomic<int> m_alongsideDone{0};
    };

    MixSplit m_split;
    MixCrew m_crew;
    Job m_job;
};

#endif
