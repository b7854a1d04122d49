/*
 * Interleaves field steps with mixing by comparing a sample position with the number of steps run.
 * MixOn asks PrepareFor to run the steps due and say how far the voices hold, mixes that stretch
 * on the shared threads or on the field itself, then moves the position on.
 */
#include "scheduled_field.h"

#include <algorithm>

namespace
{
int ThreadsFor(int count, int mixThreads)
{
    // Ten groups allow 10 / 4 = 2 threads even if 8 are asked for; the outer max keeps one when
    // there are fewer than four groups.
    return std::max(1, std::min(mixThreads, MixSplit::GroupsOf(count) / ScheduledField::kMinGroupsPerThread));
}
}

ScheduledField::ScheduledField(int count, std::uint32_t seed, int mixThreads)
    : m_sounding(count, seed), m_watcher(nullptr), m_watcherContext(nullptr), m_fieldSteps(0), m_position(0)
{
    const int threads = ThreadsFor(count, mixThreads);
    if (threads > 1)
        m_threaded.reset(new ThreadedMix(count, threads));
}

void ScheduledField::Mix(float* output, unsigned long frames)
{
    MixOn(WidestMixPath(), output, frames);
}

// Mixed in stretches that never cross a field step.
void ScheduledField::MixOn(MixPath path, float* output, unsigned long frames)
{
    // From position 0, 1000 frames are mixed as 441, 441 and 118; with threads, steps 2 and 3 run
    // beside the first two stretches.
    for (unsigned long done = 0; done < frames;)
    {
        const unsigned long stretch = std::min<unsigned long>(PrepareFor(m_position), frames - done);
        // The step due after this stretch runs beside its mix, which has
        // read the voices by then; PrepareFor finds it done.
        const bool stepFollows = done + stretch < frames;
        if (m_threaded)
            m_threaded->Mix(path, Voices(), output + StreamFormat::kChannels * done, stretch, stepFollows ? &StepAlongside : nullptr, this);
        else
            m_sounding.MixOn(path, output + StreamFormat::kChannels * done, stretch);
        done += stretch;
        m_position += stretch;
    }
}

void ScheduledField::SkipToNextFieldStep()
{
    // This is the first frame the steps so far do not cover, so PrepareFor runs exactly one more.
    m_position = m_fieldSteps * kSampleFramesPerStep;
    PrepareFor(m_position);
}

unsigned long ScheduledField::PrepareFor(unsigned long long position)
{
    // Field step k + 1 (counted from 1) runs before sample frame 441k.
    while (m_fieldSteps * kSampleFramesPerStep <= position)
        StepField();
    return static_cast<unsigned long>(m_fieldSteps * kSampleFramesPerStep - position);
}

void ScheduledField::WatchFieldSteps(StepWatcher watcher, void* context)
{
    m_watcher = watcher;
    m_watcherContext = context;
}

void ScheduledField::StepField()
{
    m_sounding.Step();
    // Counted before the watcher is called, so that the first step is reported as 1.
    ++m_fieldSteps;
    if (m_watcher != nullptr)
        m_watcher(m_watcherContext, m_fieldSteps, Field());
}

void ScheduledField::StepAlongside(void* field)
{
    static_cast<ScheduledField*>(field)->StepField();
}
