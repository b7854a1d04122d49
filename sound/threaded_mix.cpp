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
        m_job.Start(output + StreamFormat::kChannels * done, part, last ? alongside : nullptr, context);
        m_crew.Run(m_job);
    }
    // Hushed while mixing: silence, as the one-thread mix gives.
    if (voices.hush.load(std::memory_order_relaxed))
        std::fill(output, output + StreamFormat::kChannels * frames, 0.0f);
}

// Walk pieces of up to 32 groups: enough that a thread that comes late (or
// runs the field step first) still finds some, few enough that taking one
// costs little beside its walks.
ThreadedMix::Job::Job(MixSplit& split, int threads)
    : m_split(split), m_threads(threads),
      m_groupsPerWalkPiece(std::max(1, std::min(32, split.Groups() / (2 * threads)))), m_output(nullptr),
      m_frames(0), m_stretches(0), m_alongside(nullptr), m_context(nullptr),
      m_nextWalk(new std::atomic<int>[kMaxStretches * threads]),
      m_framesTaken(new std::atomic<bool>[kMaxStretches * threads])
{
    m_walkPieces = (split.Groups() + m_groupsPerWalkPiece - 1) / m_groupsPerWalkPiece;
}

void ThreadedMix::Job::Start(float* output, unsigned long frames, Alongside alongside, void* context)
{
    m_output = output;
    m_frames = frames;
    m_stretches = static_cast<int>((frames + mixer::kStretchFrames - 1) / mixer::kStretchFrames);
    m_alongside = alongside;
    m_context = context;
    for (int i = 0; i < m_stretches * m_threads; ++i)
    {
        m_nextWalk[i].store(0, std::memory_order_relaxed);
        m_framesTaken[i].store(false, std::memory_order_relaxed);
    }
    m_done.store(0, std::memory_order_relaxed);
    m_alongsideTaken.store(alongside == nullptr, std::memory_order_relaxed);
    m_alongsideDone.store(alongside == nullptr ? 1 : 0, std::memory_order_relaxed);
}

MixSplit::Stretch ThreadedMix::Job::StretchAt(int index) const
{
    const unsigned long firstFrame = static_cast<unsigned long>(index) * mixer::kStretchFrames;
    return MixSplit::Stretch{
        static_cast<int>(std::min<unsigned long>(mixer::kStretchFrames, m_frames - firstFrame)),
        m_output + StreamFormat::kChannels * firstFrame, index == 0};
}

// Every thread goes through the stretches in order; pieces done are counted
// in m_done (a stretch's walk pieces, then its m_threads frame shares), so
// a wait is for pieces that someone has taken and is working on: however
// few threads take part, none waits for ever.
void ThreadedMix::Job::Work(int thread)
{
    const int piecesPerStretch = m_walkPieces + m_threads;
    for (int index = 0; index < m_stretches; ++index)
    {
        const MixSplit::Stretch stretch = StretchAt(index);
        MixCrew::WaitUntilAtLeast(m_done, index * piecesPerStretch);
        Walk(thread, index, stretch);
        MixCrew::WaitUntilAtLeast(m_done, index * piecesPerStretch + m_walkPieces);
        // The walks of the first stretch have read every parameter.
        if (!m_alongsideTaken.load(std::memory_order_relaxed))
            TakeAlongside();
        for (int k = 0; k < m_threads; ++k)
        {
            const int share = (thread + k) % m_threads;
            if (!m_framesTaken[index * m_threads + share].exchange(true, std::memory_order_relaxed))
            {
                int first = 0;
                int end = 0;
                MixSplit::FramesOfPart(stretch.frames, share, m_threads, first, end);
                m_split.AccumulateFrames(stretch, first, end);
                // Release: whoever waits for this share sees its sums.
                m_done.fetch_add(1, std::memory_order_release);
            }
        }
    }
    if (thread == 0)
    {
        // The caller returns with the whole mix done, and what runs
        // alongside it.
        MixCrew::WaitUntilAtLeast(m_done, m_stretches * piecesPerStretch);
        if (!m_alongsideTaken.load(std::memory_order_relaxed))
            TakeAlongside();
        MixCrew::WaitUntilAtLeast(m_alongsideDone, 1);
    }
}

// The walk pieces of the stretch: this thread's home share first, then
// what is left of the others'.
void ThreadedMix::Job::Walk(int thread, int index, const MixSplit::Stretch& stretch)
{
    for (int k = 0; k < m_threads; ++k)
    {
        const int share = (thread + k) % m_threads;
        const int firstPiece = m_walkPieces * share / m_threads;
        const int pieces = m_walkPieces * (share + 1) / m_threads - firstPiece;
        std::atomic<int>& next = m_nextWalk[index * m_threads + share];
        for (int piece = next.fetch_add(1, std::memory_order_relaxed); piece < pieces;
             piece = next.fetch_add(1, std::memory_order_relaxed))
        {
            const int first = (firstPiece + piece) * m_groupsPerWalkPiece;
            m_split.WalkGroups(thread, stretch, first, std::min(m_split.Groups(), first + m_groupsPerWalkPiece));
            // Release: whoever waits for the walks sees this one.
            m_done.fetch_add(1, std::memory_order_release);
        }
    }
}

void ThreadedMix::Job::TakeAlongside()
{
    if (m_alongsideTaken.exchange(true, std::memory_order_relaxed))
        return;
    m_alongside(m_context);
    m_alongsideDone.store(1, std::memory_order_release);
}
