#ifndef CORVALEN_SOUND_THREADED_MIX_H
#define CORVALEN_SOUND_THREADED_MIX_H

#include "mix_crew.h"
#include "mix_split.h"
#include "mixer.h"

#include <atomic>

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

    static const unsigned long kFramesPerReading = 16 * MixSplit::kStretchFrames;

private:
    // The stretches of one reading of the parameters, shared out: every
    // thread takes the next piece of work in order (the walks of a stretch's
    // groups, a few at a time, then the shares of its frames) until none is
    // left, waiting before a stretch's frames until its walks are done and
    // before a stretch's walks until the frames before are.
    class Job : public MixCrew::Job
    {
    public:
        Job(MixSplit& split, int threads);
        void Start(float* output, unsigned long frames, Alongside alongside, void* context);
        void Work(int thread) override;

    private:
        void Piece(int thread, int piece);
        void TakeAlongside();

        MixSplit& m_split;
        int m_walkPieces;
        int m_groupsPerWalkPiece;
        int m_frameParts;
        int m_piecesPerStretch;
        float* m_output;
        unsigned long m_frames;
        int m_pieces;
        Alongside m_alongside;
        void* m_context;
        std::atomic<int> m_next{0};
        std::atomic<int> m_done{0};
        std::atomic<bool> m_alongsideTaken{false};
        std::atomic<int> m_alongsideDone{0};
    };

    MixSplit m_split;
    MixCrew m_crew;
    Job m_job;
};

#endif
