#include "threaded_mix.h"

#include "voice_bank.h"

#include <algorithm>

ThreadedMix::ThreadedMix(int voiceCount, int threads)
    : m_split(voiceCount, threads), m_crew(threads), m_job(m_split, threads)
{
}

void ThreadedMix::Mix(MixPath path, VoiceBank& voices, float* output, unsigned long frames, Alongside alongside,
                      void* context)
{
    m_split.Begin(path, voices);
    for (unsigned long done = 0; done < frames; done += kFramesPerReading)
    {
        const unsigned long part = std::min(kFramesPerReading, frames - done);
        const bool last = done + part == frames;
        m_job.Start(output + 2 * done, part, last ? alongside : nullptr, context);
        m_crew.Run(m_job);
    }
    // Hushed while mixing: silence, as the one-thread mix gives.
    if (voices.hush.load(std::memory_order_relaxed))
        std::fill(output, output + 2 * frames, 0.0f);
}

// Enough walk pieces that a thread that comes late (or runs the field step
// first) still finds some, few enough that taking one costs little beside
// its walks.
ThreadedMix::Job::Job(MixSplit& split, int threads)
    : m_split(split), m_groupsPerWalkPiece(std::max(1, std::min(8, split.Groups() / (8 * threads)))),
      m_frameParts(threads), m_output(nullptr), m_frames(0), m_pieces(0), m_alongside(nullptr), m_context(nullptr)
{
    m_walkPieces = (split.Groups() + m_groupsPerWalkPiece - 1) / m_groupsPerWalkPiece;
    m_piecesPerStretch = m_walkPieces + m_frameParts;
}

void ThreadedMix::Job::Start(float* output, unsigned long frames, Alongside alongside, void* context)
{
    m_output = output;
    m_frames = frames;
    const int stretches = static_cast<int>((frames + MixSplit::kStretchFrames - 1) / MixSplit::kStretchFrames);
    m_pieces = stretches * m_piecesPerStretch;
    m_alongside = alongside;
    m_context = context;
    m_next.store(0, std::memory_order_relaxed);
    m_done.store(0, std::memory_order_relaxed);
    m_alongsideTaken.store(alongside == nullptr, std::memory_order_relaxed);
    m_alongsideDone.store(alongside == nullptr ? 1 : 0, std::memory_order_relaxed);
}

void ThreadedMix::Job::Work(int thread)
{
    for (;;)
    {
        // The walks of the first stretch have read every parameter.
        if (!m_alongsideTaken.load(std::memory_order_relaxed) &&
            m_done.load(std::memory_order_acquire) >= m_walkPieces)
            TakeAlongside();
        const int piece = m_next.fetch_add(1, std::memory_order_relaxed);
        if (piece >= m_pieces)
            break;
        Piece(thread, piece);
        // Release: whoever waits for this piece sees its work.
        m_done.fetch_add(1, std::memory_order_release);
    }
    if (thread == 0)
    {
        // The caller returns with the whole mix done, and what runs
        // alongside it.
        MixCrew::WaitUntilAtLeast(m_done, m_pieces);
        if (!m_alongsideTaken.load(std::memory_order_relaxed))
            TakeAlongside();
        MixCrew::WaitUntilAtLeast(m_alongsideDone, 1);
    }
}

void ThreadedMix::Job::TakeAlongside()
{
    if (m_alongsideTaken.exchange(true, std::memory_order_relaxed))
        return;
    m_alongside(m_context);
    m_alongsideDone.store(1, std::memory_order_release);
}

// Piece p of the mix: stretch p / m_piecesPerStretch, and in it one walk
// piece or, after them, one share of the frames. Pieces are taken in
// order, and a piece waits only for pieces before it, so there is no
// deadlock however few threads take part.
void ThreadedMix::Job::Piece(int thread, int piece)
{
    const int stretch = piece / m_piecesPerStretch;
    const int inStretch = piece % m_piecesPerStretch;
    const unsigned long firstFrame = static_cast<unsigned long>(stretch) * MixSplit::kStretchFrames;
    const MixSplit::Stretch s{
        static_cast<int>(std::min<unsigned long>(MixSplit::kStretchFrames, m_frames - firstFrame)),
        m_output + 2 * firstFrame, stretch == 0};
    const int stretchStart = stretch * m_piecesPerStretch;
    if (inStretch < m_walkPieces)
    {
        // The frames of the stretch before are added up.
        MixCrew::WaitUntilAtLeast(m_done, stretchStart);
        const int first = inStretch * m_groupsPerWalkPiece;
        m_split.WalkGroups(thread, s, first, std::min(m_split.Groups(), first + m_groupsPerWalkPiece));
        return;
    }
    MixCrew::WaitUntilAtLeast(m_done, stretchStart + m_walkPieces);
    int first = 0;
    int end = 0;
    MixSplit::FramesOfPart(s.frames, inStretch - m_walkPieces, m_frameParts, first, end);
    m_split.AccumulateFrames(s, first, end);
}
