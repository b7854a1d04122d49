#ifndef CORVALEN_FIELD_SCHEDULED_FIELD_H
#define CORVALEN_FIELD_SCHEDULED_FIELD_H

#include "field/sounding_field.h"
#include "sound/threaded_mix.h"

#include <cstdint>
#include <memory>

// The particle field and its voices on the sound's clock instead of the
// window's: one field step at sample frame 0 and one every 441 sample frames
// after it, as many a second as the refresh clock gives them live. The field
// starts as sound start leaves it, so a render sounds as the program does.
class ScheduledField
{
public:
    static constexpr unsigned long kSampleFramesPerStep = StreamFormat::kSampleRate / kFieldStepsPerSecond;

    // With mixThreads above 1 the mix is shared out between that many
    // threads (ThreadedMix: the same samples), and the field step due after
    // a stretch runs beside its mix; for voices too few to share, fewer
    // threads mix (MixThreads).
    ScheduledField(int count, std::uint32_t seed, int mixThreads = 1);
    ScheduledField(const ScheduledField&) = delete;
    ScheduledField& operator=(const ScheduledField&) = delete;

    // The next `frames` sample frames, with the field steps run where they
    // fall due: the one loop by which a render and the web edition sound as
    // the window does. With several threads, ask for many field steps'
    // worth at once: a field step runs beside the mix only within one call.
    void Mix(float* output, unsigned long frames);
    void MixOn(MixPath path, float* output, unsigned long frames);

    // The next field step with no sound: the picture goes on, and the sound
    // would go on from there.
    void SkipToNextFieldStep();

    // Told of every field step once it has run, with the field as it left
    // it: pictures of the field on the sound's clock (a video's). Field step
    // `step` (counted from 1) sounds from sample frame (step - 1) x 441 on.
    // With several threads it is told on one of them, beside the mix; always
    // before the Mix that runs the step returns.
    typedef void (*StepWatcher)(void* context, unsigned long long step, const ParticleField& field);
    void WatchFieldSteps(StepWatcher watcher, void* context);

    // Runs the field steps that are due before sample frame `position` is
    // mixed and returns how many sample frames from `position` on are mixed
    // with the voices as they now stand (1 to 441). Positions never go back.
    unsigned long PrepareFor(unsigned long long position);

    // The next `frames` sample frames were mixed by hand (MixSplit, the web
    // page's workers) after PrepareFor(Position()): at most as many as it
    // returned.
    void MixedElsewhere(unsigned long frames) { m_position += frames; }

    VoiceBank& Voices() { return m_sounding.Voices(); }
    // The field as its last step left it: what a picture of the sound shows.
    const ParticleField& Field() const { return m_sounding.Field(); }
    unsigned long long FieldSteps() const { return m_fieldSteps; }
    unsigned long long Position() const { return m_position; }
    // The threads that mix.
    int MixThreads() const { return m_threaded ? m_threaded->Threads() : 1; }

    // The fewest groups of 32 voices a mixing thread gets: fewer voices
    // than that cost more to share out than the threads gain.
    static constexpr int kMinGroupsPerThread = 4;

private:
    static void StepAlongside(void* field);
    void StepField();

    SoundingField m_sounding;
    std::unique_ptr<ThreadedMix> m_threaded;
    StepWatcher m_watcher;
    void* m_watcherContext;
    unsigned long long m_fieldSteps;
    unsigned long long m_position;
};

#endif
