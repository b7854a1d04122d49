#include "field/scheduled_field.h"

#include "field/particle_field.h"
#include "field/random_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
struct ClockCase
{
    unsigned long long position;
    unsigned long long fieldSteps;
    unsigned long stretch;
};

// Field step k + 1 runs before sample frame 441k; the stretch is what can be
// mixed before the next one is due.
TEST(ScheduledField, RunsAFieldStepEvery441SampleFramesFromFrameZero)
{
    ScheduledField field(3, 1);
    EXPECT_EQ(field.FieldSteps(), 0u);
    const ClockCase cases[] = {
        {0, 1, 441},   {1, 1, 440},   {440, 1, 1},   {441, 2, 441}, {442, 2, 440},
        {881, 2, 1},   {882, 3, 441}, {882, 3, 441}, {4410, 11, 441},
    };
    for (const ClockCase& c : cases)
    {
        EXPECT_EQ(field.PrepareFor(c.position), c.stretch) << "at " << c.position;
        EXPECT_EQ(field.FieldSteps(), c.fieldSteps) << "at " << c.position;
    }
}

// The voices are those of the window's field with the same seed after as
// many frames.
TEST(ScheduledField, VoicesFollowTheFieldOfTheSameSeed)
{
    const int count = 20;
    ScheduledField scheduled(count, 7);
    PortableRandom random(7);
    ParticleField field(count, random);
    VoiceBank voices(count);
    field.Reset(voices);

    for (int frame = 0; frame < 200; ++frame)
    {
        scheduled.PrepareFor(static_cast<unsigned long long>(frame) * 441);
        field.Step(voices);
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(VoiceBank::Load(scheduled.Voices().frequencies[i]), VoiceBank::Load(voices.frequencies[i]));
            ASSERT_EQ(VoiceBank::Load(scheduled.Voices().amplitudes[i]), VoiceBank::Load(voices.amplitudes[i]));
            ASSERT_EQ(VoiceBank::Load(scheduled.Voices().pans[i]), VoiceBank::Load(voices.pans[i]));
        }
    }
}

// The oscillators start as sound start leaves them: 440 Hz at 44100 Hz,
// phase 0, so the first tick of a voice is the start of a +1 half.
TEST(ScheduledField, OscillatorsStartAsSoundStartLeavesThem)
{
    ScheduledField field(4, 1);
    for (int i = 0; i < 4; ++i)
    {
        const SquareOscillator& oscillator = field.Voices().oscillators[i];
        EXPECT_EQ(oscillator.Frequency(), 440.0f);
        EXPECT_EQ(oscillator.Phase(), 0.0);
        EXPECT_EQ(oscillator.Increment(), 65536.0 / 44100.0f * 440.0f);
    }
}

// The sound's clock does not depend on how the sound is asked for: any
// sequence of request lengths gives the samples of one long request.
TEST(ScheduledField, MixesTheSameSamplesWhateverTheRequestLengths)
{
    const int count = 9;
    const unsigned long total = 3000;
    std::vector<float> whole(total * 2);
    ScheduledField once(count, 11);
    once.Mix(whole.data(), total);
    EXPECT_EQ(once.FieldSteps(), 7u) << "field steps at 0, 441, ..., 2646";

    const std::vector<unsigned long> lengths[] = {{1, 440, 1, 441, 2117}, {128}, {256}, {441}, {4096}};
    for (const std::vector<unsigned long>& pattern : lengths)
    {
        ScheduledField pieces(count, 11);
        std::vector<float> samples(total * 2);
        for (unsigned long done = 0, k = 0; done < total; ++k)
        {
            const unsigned long frames = std::min(pattern[k % pattern.size()], total - done);
            pieces.Mix(&samples[2 * done], frames);
            done += frames;
        }
        EXPECT_EQ(0, std::memcmp(samples.data(), whole.data(), samples.size() * sizeof(float)))
            << "pieces of " << pattern.front();
        EXPECT_EQ(pieces.Position(), total);
    }
}

// On threads, with the field step due after each stretch run beside its
// mix: the same samples, and after every call the same field and clock as
// on one thread (a step runs early only within a call). 2,500 voices: 79
// groups, the last one short, shared by 1, 2 and 3 threads.
TEST(ScheduledField, OnThreadsTheSamplesFieldAndClockAreThoseOfOneThread)
{
    const int count = 2500;
    const unsigned long lengths[] = {3000, 1, 440, 882, 128};
    ScheduledField one(count, 5);
    for (int threads : {2, 3})
    {
        ScheduledField shared(count, 5, threads);
        ScheduledField reference(count, 5);
        EXPECT_EQ(shared.MixThreads(), threads);
        for (unsigned long frames : lengths)
        {
            std::vector<float> expected(2 * frames);
            std::vector<float> actual(2 * frames);
            reference.Mix(expected.data(), frames);
            shared.Mix(actual.data(), frames);
            EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), actual.size() * sizeof(float)))
                << threads << " threads, " << frames << " frames";
            EXPECT_EQ(shared.FieldSteps(), reference.FieldSteps());
            EXPECT_EQ(shared.Position(), reference.Position());
            const auto& live = shared.Field().LiveParticles();
            const auto& expectedLive = reference.Field().LiveParticles();
            ASSERT_EQ(live.size(), expectedLive.size());
            for (size_t i = 0; i < live.size(); ++i)
                ASSERT_TRUE(live[i].column == expectedLive[i].column && live[i].height == expectedLive[i].height)
                    << "particle " << i;
        }
    }
    EXPECT_EQ(one.MixThreads(), 1);
    EXPECT_EQ(ScheduledField(7 * 32, 5, 2).MixThreads(), 1) << "seven groups are too few for two threads";
    EXPECT_EQ(ScheduledField(7 * 32 + 1, 5, 2).MixThreads(), 2);
}

struct Watched
{
    std::vector<unsigned long long> steps;
    std::vector<std::vector<LiveParticle>> fields;

    static void Note(void* watched, unsigned long long step, const ParticleField& field)
    {
        static_cast<Watched*>(watched)->steps.push_back(step);
        static_cast<Watched*>(watched)->fields.push_back(field.LiveParticles());
    }
};

// A watcher (a video's pictures) is told of every field step, in order, with
// the field as that step left it, by the time the Mix that ran it returns;
// on threads too, where the step runs beside the mix.
TEST(ScheduledField, AWatcherSeesEveryFieldStepAsItLeftTheField)
{
    const int count = 2500;
    for (int threads : {1, 2})
    {
        ScheduledField watchedField(count, 5, threads);
        Watched watched;
        watchedField.WatchFieldSteps(&Watched::Note, &watched);
        std::vector<float> samples(2 * 3000);
        for (unsigned long frames : {3000ul, 1ul, 440ul, 882ul})
        {
            watchedField.Mix(samples.data(), frames);
            ASSERT_EQ(watched.steps.size(), watchedField.FieldSteps()) << threads << " threads";
        }
        ScheduledField reference(count, 5);
        for (size_t k = 0; k < watched.steps.size(); ++k)
        {
            ASSERT_EQ(watched.steps[k], k + 1) << threads << " threads";
            reference.PrepareFor(k * ScheduledField::kSampleFramesPerStep);
            const std::vector<LiveParticle>& expected = reference.Field().LiveParticles();
            ASSERT_EQ(watched.fields[k].size(), expected.size()) << "field step " << k + 1;
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_TRUE(watched.fields[k][i].column == expected[i].column &&
                            watched.fields[k][i].height == expected[i].height)
                    << threads << " threads, field step " << k + 1 << ", particle " << i;
        }
    }
}

// A field step without sound moves the picture on and leaves the sound's
// clock at that frame, so the sound can go on from there.
TEST(ScheduledField, SkippingToTheNextFieldStepRunsItWithoutSound)
{
    ScheduledField field(5, 3);
    field.SkipToNextFieldStep();
    field.SkipToNextFieldStep();
    EXPECT_EQ(field.FieldSteps(), 2u);
    EXPECT_EQ(field.Position(), ScheduledField::kSampleFramesPerStep);
    float sample[2];
    field.Mix(sample, 1);
    EXPECT_EQ(field.FieldSteps(), 2u) << "the frame due at the position has run";
}
}
