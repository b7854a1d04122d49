/*
 * Steps fields of particles with scripted random numbers and checks what each step leaves in the
 * particles and their voices. A dead particle is relaunched in one step, which takes four numbers
 * from the script and mutes its voice; from the next step on it is listed as live, and its
 * position drives pitch, pan and loudness. The tests therefore fill the script, take one step to
 * launch and further steps to follow the flight. Each field is Reset before its first Step, and
 * the field and its voices are passed along together. The last tests check the portable generator
 * and the time seed on their own.
 */
#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/voice_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <deque>
#include <initializer_list>

namespace
{
// Hands out a script of random integers, so that each relaunch is chosen:
// four per relaunch, in the order direction, speed, green, blue.
class ScriptedRandom : public RandomSource
{
public:
    // Appends, so a test can supply the numbers for a later relaunch while the field is already
    // running.
    void Add(std::initializer_list<int> values) { m_values.insert(m_values.end(), values); }
    int Next() override
    {
        // Counted before the check for an empty script, so a draw that fails is counted too.
        ++m_drawn;
        if (m_values.empty())
        {
            // Reports the failure without stopping, then returns 0, because front and pop_front on
            // an empty deque are undefined.
            ADD_FAILURE() << "the field drew more random numbers than scripted";
            return 0;
        }
        const int value = m_values.front();
        m_values.pop_front();
        return value;
    }
    int Drawn() const { return m_drawn; }
    size_t Left() const { return m_values.size(); }

private:
    std::deque<int> m_values;
    int m_drawn = 0;
};

float Frequency(const VoiceBank& voices, int i)
{
    return VoiceBank::Load(voices.frequencies[i]);
}
float Amplitude(const VoiceBank& voices, int i)
{
    return VoiceBank::Load(voices.amplitudes[i]);
}
float Pan(const VoiceBank& voices, int i)
{
    return VoiceBank::Load(voices.pans[i]);
}

// A field of a few particles with its voices, put into the initial state.
class FieldTest : public testing::Test
{
protected:
    // The base only needs a count; the default of 3 lets a test tell particles apart, while
    // OneParticle passes 1.
    explicit FieldTest(int count = 3) : m_voices(count), m_field(count, m_random)
    {
        // Leftovers the initial state must overwrite.
        for (int i = 0; i < count; ++i)
        {
            // The value 1 differs from the initial 440, 0 and 0, so a field that skipped one of
            // the three arrays would be noticed.
            VoiceBank::Store(m_voices.frequencies[i], 1.0f);
            VoiceBank::Store(m_voices.amplitudes[i], 1.0f);
            VoiceBank::Store(m_voices.pans[i], 1.0f);
        }
        m_field.Reset(m_voices);
    }

    // Declared before m_field, which goes on drawing from it after construction; members are built
    // in this order and destroyed in reverse.
    ScriptedRandom m_random;
    VoiceBank m_voices;
    ParticleField m_field;
};

TEST_F(FieldTest, StartsWithEveryParticleDeadAtTheOriginAndEveryVoiceSilent)
{
    for (int i = 0; i < m_field.Count(); ++i)
    {
        EXPECT_EQ(m_field.OriginX(i), 175);
        EXPECT_EQ(m_field.ColourAt(i), (Rgb{0, 0, 0}));
        int x = 0;
        int y = 0;
        // A copy is stepped, so the field's own particle stays as Reset left it. Step returns
        // false for a dead particle.
        Particle particle = m_field.ParticleAt(i);
        EXPECT_FALSE(particle.Step(x, y));
        EXPECT_EQ(Frequency(m_voices, i), 440.0f);
        EXPECT_EQ(Amplitude(m_voices, i), 0.0f);
        EXPECT_EQ(Pan(m_voices, i), 0.0f);
    }
    EXPECT_EQ(m_random.Drawn(), 0) << "the initial state draws no random numbers";
}

TEST_F(FieldTest, FirstStepRelaunchesEveryParticleAndDrawsNone)
{
    // Taken four at a time: particle 0 gets 0, 0, 10, 20, particle 1 gets 100 to 400, and particle
    // 2 gets the largest value four times.
    m_random.Add({0, 0, 10, 20, 100, 200, 300, 400, 32767, 32767, 32767, 32767});
    for (int i = 0; i < 3; ++i)
    {
        // The pans become 0, 0.25 and 0.5, so a pan that was cleared or swapped between voices
        // would show.
        VoiceBank::Store(m_voices.pans[i], 0.25f * i);
        VoiceBank::Store(m_voices.frequencies[i], 500.0f);
        VoiceBank::Store(m_voices.amplitudes[i], 0.5f);
    }
    m_field.Step(m_voices);

    EXPECT_TRUE(m_field.LiveParticles().empty());
    EXPECT_EQ(m_random.Drawn(), 12);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(Frequency(m_voices, i), 440.0f) << i;
        EXPECT_EQ(Amplitude(m_voices, i), 0.0f) << i;
        EXPECT_EQ(Pan(m_voices, i), 0.25f * i) << "a relaunch keeps the last pan";
        EXPECT_EQ(m_field.ParticleAt(i).Y(), 100.0f) << "relaunched from height 100";
        EXPECT_EQ(m_field.ParticleAt(i).Phase(), 0.0f) << "and not moved in this step";
    }
    // The particles are alive now, so this step moves them and takes nothing more from the script.
    m_field.Step(m_voices);
    EXPECT_EQ(m_field.LiveParticles().size(), 3u) << "they appear from the second step on";
    EXPECT_EQ(m_random.Drawn(), 12);
}

TEST_F(FieldTest, TheLargestRandomValueLaunchesAtExactly360DegreesAndSpeed0625)
{
    // The first four numbers go to particle 0, the one examined; the zeros just serve the other
    // two relaunches.
    m_random.Add({32767, 32767, 32767, 32767, 0, 0, 0, 0, 0, 0, 0, 0});
    m_field.Step(m_voices);

    Particle reference;
    // Launched directly with the values the draws should map to. Comparing with ==, not within a
    // tolerance, shows that the field's float arithmetic ends at exactly these arguments.
    reference.Launch(100, 0.625f, 360.0f, 150.0f);
    const Particle& launched = m_field.ParticleAt(0);
    EXPECT_EQ(launched.Speed(), 0.625f);
    EXPECT_EQ(launched.ArcHeight(), reference.ArcHeight());
    EXPECT_EQ(launched.PhaseStep(), reference.PhaseStep());
    EXPECT_EQ(launched.VelocityX(), reference.VelocityX());
    // 360 degrees is not wrapped to 0: it counts as the end of the last quarter turn, with full
    // leftward drift of 4 x 0.625. Wrapped, it would drift by 0.
    EXPECT_EQ(launched.VelocityX(), -2.5f);
    // Red is 128 + trunc(128 x 0.625): only the float speed reaches 208.
    EXPECT_EQ(m_field.ColourAt(0), (Rgb{208, 254, 254}));
}

// The three draws that decide the colour. The direction draw comes before them and is fixed by the
// test.
struct ColourCase
{
    int speedDraw;
    int greenDraw;
    int blueDraw;
    Rgb expected;
};

class FieldColour : public testing::TestWithParam<ColourCase>
{
};

// Expected values worked out by hand from red = 128 + trunc(128 x speed) and
// green, blue = trunc(r x 3.0518509e-05 x 255).
TEST_P(FieldColour, FollowsTheSpeedAndTwoRandomFractionsCutTowardZero)
{
    const ColourCase c = GetParam();
    ScriptedRandom random;
    // The direction 1000 has no part in the colour but must be supplied, since it is drawn first.
    random.Add({1000, c.speedDraw, c.greenDraw, c.blueDraw});
    VoiceBank voices(1);
    ParticleField field(1, random);
    field.Reset(voices);
    field.Step(voices);
    EXPECT_EQ(field.ColourAt(0), c.expected);
    // Nothing left means that the relaunch took exactly four numbers.
    EXPECT_EQ(random.Left(), 0u);

    // The colour goes with the particle into the air.
    field.Step(voices);
    ASSERT_EQ(field.LiveParticles().size(), 1u);
    EXPECT_EQ(field.LiveParticles()[0].colour, c.expected);
}

// Draws 511 and 512 straddle a step of red: 128 x speed is 16.998 for the first and 17.0003 for
// the second, giving 144 and 145. The largest draw gives green 254, because its fraction x 255
// stays just below 255.
INSTANTIATE_TEST_SUITE_P(
    Draws, FieldColour,
    testing::Values(ColourCase{0, 0, 0, Rgb{144, 0, 0}},
                    // 128 x 0.12695 = 16.25 and 0.0039 x 255 = 0.996 are cut, not rounded.
                    ColourCase{128, 128, 129, Rgb{144, 0, 1}},
                    ColourCase{511, 255, 32767, Rgb{144, 1, 254}},
                    ColourCase{512, 32767, 0, Rgb{145, 254, 0}},
                    ColourCase{16384, 16384, 12345, Rgb{176, 127, 96}},
                    ColourCase{12345, 1, 2, Rgb{168, 0, 0}},
                    ColourCase{32767, 32767, 32767, Rgb{208, 254, 254}}));

// One particle launched with chosen draws, followed step by step.
class OneParticle : public FieldTest
{
protected:
    OneParticle() : FieldTest(1) {}

    // The particle must be dead when this is called, or the step would move it and leave the
    // numbers in the script. A failed ASSERT here leaves this helper but not the calling test.
    void LaunchWith(int directionDraw, int speedDraw)
    {
        // The last two numbers go to green and blue, which these tests do not look at.
        m_random.Add({directionDraw, speedDraw, 4000, 8000});
        m_field.Step(m_voices);
        ASSERT_TRUE(m_field.LiveParticles().empty());
    }
};

// The steps are counted after the launching step, so 1 is the first step in the air.
struct MappingCase
{
    int directionDraw;
    int speedDraw;
    int steps;
    int column;
    int height;
};

// OneParticle already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class VoiceMapping : public OneParticle, public testing::WithParamInterface<MappingCase>
{
};

// Positions worked out by hand from the motion of a particle launched at
// height 100 with direction r1 x 360 and speed (r2 x 3.0518509e-05 + 0.25) / 2.
TEST_P(VoiceMapping, TurnsTheParticlesColumnAndHeightIntoPitchPanAndLoudness)
{
    const MappingCase c = GetParam();
    LaunchWith(c.directionDraw, c.speedDraw);
    for (int step = 0; step < c.steps; ++step)
        m_field.Step(m_voices);

    ASSERT_EQ(m_field.LiveParticles().size(), 1u);
    const LiveParticle& particle = m_field.LiveParticles()[0];
    EXPECT_EQ(particle.column, c.column);
    EXPECT_EQ(particle.height, c.height);
    // At the origin, column 175, this gives 440, the same pitch a relaunch sets.
    EXPECT_EQ(Frequency(m_voices, 0), static_cast<float>(c.column + 265));
    // The product is formed in double and cut to float once, as an exact comparison needs. Column
    // 175 gives a pan of about 0.5.
    EXPECT_EQ(Pan(m_voices, 0), static_cast<float>(c.column * static_cast<double>(0.0028571428f)));
    EXPECT_EQ(Amplitude(m_voices, 0), static_cast<float>(c.height * 0.004));
}

// Draws 4096 and 32767 mean 45 degrees at speed 0.625, a drift of 1.25 columns per step. After 3
// steps 3.75 is cut to 3, giving column 178; after 59 steps 73.75 gives 248. Draws 20000 and 5000
// drift left by about 0.36 per step, so 3 steps reach -1.07 and column 174.
INSTANTIATE_TEST_SUITE_P(Launches, VoiceMapping,
                         testing::Values(MappingCase{0, 0, 1, 175, 100}, MappingCase{0, 0, 3, 175, 101},
                                         MappingCase{4096, 32767, 1, 176, 114},
                                         MappingCase{4096, 32767, 3, 178, 142},
                                         MappingCase{20000, 5000, 3, 174, 104},
                                         MappingCase{4096, 32767, 59, 248, 1}));

TEST_F(OneParticle, TheStepInWhichItDropsThroughTheBottomStillShowsItWithANonPositiveAmplitude)
{
    // Direction 45 degrees, speed 0.625: alive for 60 steps, the last one
    // at column 250 and height -2.9 (reported as -2).
    LaunchWith(4096, 32767);
    // Stops after 59 steps, where the height is still 1 and the amplitude therefore still above 0.
    for (int step = 1; step < 60; ++step)
    {
        m_field.Step(m_voices);
        ASSERT_EQ(m_field.LiveParticles().size(), 1u) << "step " << step;
        ASSERT_GT(Amplitude(m_voices, 0), 0.0f) << "step " << step;
    }
    m_field.Step(m_voices);
    ASSERT_EQ(m_field.LiveParticles().size(), 1u) << "the 60th step still shows it";
    EXPECT_EQ(m_field.LiveParticles()[0].height, -2);
    EXPECT_EQ(m_field.LiveParticles()[0].column, 250);
    EXPECT_EQ(Amplitude(m_voices, 0), static_cast<float>(-2 * 0.004));
    EXPECT_EQ(Frequency(m_voices, 0), 515.0f);
    // Kept because the relaunch resets pitch and amplitude but must leave the pan where the
    // particle vanished.
    const float lastPan = Pan(m_voices, 0);

    // Added only now: a relaunch in an earlier step would have found the script empty and failed
    // the test.
    m_random.Add({0, 0, 0, 0});
    m_field.Step(m_voices);
    EXPECT_TRUE(m_field.LiveParticles().empty()) << "relaunched, not shown";
    EXPECT_EQ(m_random.Left(), 0u);
    EXPECT_EQ(Frequency(m_voices, 0), 440.0f);
    EXPECT_EQ(Amplitude(m_voices, 0), 0.0f);
    EXPECT_EQ(Pan(m_voices, 0), lastPan);
    EXPECT_EQ(m_field.OriginX(0), 175);
}

// Draw 8191 is just under 90 degrees and 24575 just under 270, where the drift is widest to the
// right and to the left; 8192 and 24576 lie just past those boundaries, where it is almost 0
// again.
TEST(FieldLifetime, EveryLaunchLivesBetween57And152StepsWithinTheDocumentedBounds)
{
    // Corners of the launch space: slowest and fastest, straight up and the
    // widest drift either way.
    for (int direction : {0, 8191, 8192, 24575, 24576, 32767})
    {
        for (int speed : {0, 32767})
        {
            ScriptedRandom random;
            random.Add({direction, speed, 0, 0});
            VoiceBank voices(1);
            ParticleField field(1, random);
            field.Reset(voices);
            field.Step(voices);
            int steps = 0;
            // The launching step is already done, so the first step here is the first in the air.
            // The loop ends at the step that finds the particle dead and relaunches it, which is
            // not counted.
            for (field.Step(voices); !field.LiveParticles().empty(); field.Step(voices))
            {
                ++steps;
                const LiveParticle particle = field.LiveParticles().front();
                EXPECT_GE(particle.column, ParticleField::kLeftmostColumn);
                EXPECT_LE(particle.column, ParticleField::kRightmostColumn);
                EXPECT_GE(particle.height, ParticleField::kLowestHeight);
                EXPECT_LE(particle.height, ParticleField::kHighestHeight);
                const float frequency = Frequency(voices, 0);
                // The limits match columns 25 and 324 with 265 added.
                EXPECT_GE(frequency, 290.0f);
                EXPECT_LE(frequency, 589.0f);
                // There is no lower limit, since the last step in the air may give a negative
                // amplitude.
                EXPECT_LE(Amplitude(voices, 0), 0.004f * 193);
                // A particle that never fell would otherwise keep the loop running for ever.
                ASSERT_LT(steps, 1000);
                // The first pass refills the used-up script, ready for the relaunch that ends the
                // loop.
                if (random.Left() == 0)
                    random.Add({0, 0, 0, 0});
            }
            EXPECT_GE(steps, 57) << "direction " << direction << " speed " << speed;
            EXPECT_LE(steps, 152) << "direction " << direction << " speed " << speed;
        }
    }
}

TEST(PortableRandom, FollowsTheCStandardsExampleGenerator)
{
    // next = next * 1103515245 + 12345 (mod 2^32); value = next / 65536 mod 32768.
    PortableRandom seededWithOne(1);
    // Seed 1 gives 1103515245 + 12345 = 1103527590, and divided by 65536 that is 16838.
    for (int expected : {16838, 5758, 10113, 17515, 31051, 5627})
        EXPECT_EQ(seededWithOne.Next(), expected);

    PortableRandom random(7);
    // Seed must replace the state made from 7 completely, or the numbers for 2026 would not
    // follow.
    random.Seed(2026);
    for (int expected : {2920, 11958, 2587, 5582, 22544, 28655})
        EXPECT_EQ(random.Next(), expected);
}

TEST(PortableRandom, StaysWithin0To32767AndReachesBothEnds)
{
    // Seeds from both ends of the seed's range and a few between, so that a
    // failure can be repeated.
    for (std::uint32_t seed : {0u, 1u, 7u, 1734567890u, 4294967295u})
    {
        PortableRandom random(seed);
        // Each starts at the opposite end, so the first number drawn replaces it.
        int lowest = RandomSource::kMax;
        int highest = 0;
        // A million draws give each of the 32768 values about 30 chances, enough to expect both
        // ends.
        for (int i = 0; i < 1000000; ++i)
        {
            const int value = random.Next();
            ASSERT_GE(value, 0) << "seed " << seed;
            ASSERT_LE(value, 32767) << "seed " << seed;
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
        EXPECT_EQ(lowest, 0) << "seed " << seed;
        EXPECT_EQ(highest, 32767) << "seed " << seed;
    }
}

TEST(PortableRandom, IsSeededFromTheCurrentTimeInSeconds)
{
    // Read before and after, so a second that ticks over in between does not fail the test.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    const std::uint32_t seed = TimeSeed();
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    EXPECT_GE(seed, before);
    EXPECT_LE(seed, after);
}
}
