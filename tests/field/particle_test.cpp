/*
 * Launches single particles and steps them, checking the sideways drift, the height and the moment
 * of death. Launch sets the base height, speed, angle and arc scale and starts phase and X again
 * from 0; each Step of a live particle then advances them and reports the position as whole
 * numbers. While the phase is below pi the height follows a sine arc, and after that it falls
 * faster and faster. A particle whose height is 0 or less is dead: Step returns false and changes
 * nothing until the next Launch.
 */
#include "field/particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace
{
struct VelocityCase
{
    float speed;
    float angle;
    float expected;
    float tolerance;
};

// Lets GoogleTest name a failing case by its speed and angle. It has to be in the namespace of
// VelocityCase to be found.
std::ostream& operator<<(std::ostream& os, const VelocityCase& c)
{
    return os << "speed " << c.speed << " angle " << c.angle;
}

// Gives the next float towards 0, which is the next smaller one for the positive angles used here.
float JustBelow(float value)
{
    return std::nextafter(value, 0.0f);
}

class ParticleVelocity : public testing::TestWithParam<VelocityCase>
{
};

TEST_P(ParticleVelocity, IsASawtoothOverTheFourQuarterTurns)
{
    const VelocityCase c = GetParam();
    Particle particle;
    particle.Launch(100, c.speed, c.angle, 150);
    EXPECT_NEAR(particle.VelocityX(), c.expected, c.tolerance);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(particle.Step(x, y));
    // X starts from 0 at launch, so after one step it equals the velocity without rounding.
    EXPECT_EQ(particle.X(), particle.VelocityX()) << "one step drifts by exactly one velocity";
}

// With a tolerance of 0, EXPECT_NEAR demands equality.
const float kExact = 0.0f;
const float kNearly = 2e-4f;

// The drift is 4 x speed x the part of the quarter turn covered. At 0.5 and 90.5 degrees that is 2
// x 0.5 / 90 = 0.0111; at 0.25 and 45 degrees it is 1 x 0.5 = 0.5.
INSTANTIATE_TEST_SUITE_P(
    QuarterTurns, ParticleVelocity,
    testing::Values(
        // Every quarter turn starts again from 0.
        VelocityCase{0.5f, 0.0f, 0.0f, kExact}, VelocityCase{0.5f, 90.0f, 0.0f, kExact},
        VelocityCase{0.5f, 180.0f, 0.0f, kExact}, VelocityCase{0.5f, 270.0f, 0.0f, kExact},
        // ... and ends at nearly 4 x speed: rightwards below 180, leftwards from 180 on.
        VelocityCase{0.5f, JustBelow(90.0f), 2.0f, kNearly}, VelocityCase{0.5f, JustBelow(180.0f), 2.0f, kNearly},
        VelocityCase{0.5f, JustBelow(270.0f), -2.0f, kNearly}, VelocityCase{0.5f, JustBelow(360.0f), -2.0f, kNearly},
        VelocityCase{0.5f, 360.0f, -2.0f, kNearly}, VelocityCase{0.625f, 360.0f, -2.5f, kNearly},
        // Halfway through each quarter: half the full drift, with the quarter's sign.
        VelocityCase{0.25f, 45.0f, 0.5f, 1e-6f}, VelocityCase{0.25f, 135.0f, 0.5f, 1e-6f},
        VelocityCase{0.25f, 225.0f, -0.5f, 1e-6f}, VelocityCase{0.25f, 315.0f, -0.5f, 1e-6f},
        // Just past a quarter boundary the drift is tiny again.
        VelocityCase{0.5f, 90.5f, 0.0111111f, 1e-6f}, VelocityCase{0.5f, 270.5f, -0.0111111f, 1e-6f},
        // No speed, no drift.
        VelocityCase{0.0f, 45.0f, 0.0f, kExact}));

TEST(Particle, LaunchExampleHasTheDocumentedArcPhaseStepAndDrift)
{
    Particle particle;
    particle.Launch(100, 0.5f, 45.0f, 150.0f);
    // The arc scale times the speed: 150 x 0.5.
    EXPECT_EQ(particle.ArcHeight(), 75.0f);
    EXPECT_EQ(particle.PhaseStep(), 0.126f);
    EXPECT_EQ(particle.VelocityX(), 1.0f);
    EXPECT_EQ(particle.Speed(), 0.5f);
    EXPECT_EQ(particle.Phase(), 0.0f);
    EXPECT_EQ(particle.X(), 0.0f);
    EXPECT_EQ(particle.Y(), 100.0f);

    // Heights worked out from sin(n * 0.126) * 75 + 100: up the arc, a peak
    // near 175 around phase pi/2, back to the base and then falling.
    const int expectedY[] = {109, 118, 127, 136, 144, 151, 157, 163, 167, 171, 173, 174, 174, 173, 171,
                             167, 163, 157, 150, 143, 135, 127, 118, 108, 107, 105, 104, 102, 101, 99};
    int step = 0;
    // Step 1 gives sin(0.126) x 75 + 100 = 109.4, cut to 109. At step 25 the phase is 3.15, past
    // pi, and the height drops by phase x 0.45472842: from 108.8 to 107.4. The drift of 1 makes x
    // equal to the step number.
    for (int expected : expectedY)
    {
        ++step;
        int x = -1000;
        int y = -1000;
        ASSERT_TRUE(particle.Step(x, y)) << "step " << step;
        EXPECT_EQ(y, expected) << "step " << step;
        EXPECT_EQ(x, step) << "step " << step;
    }
}

TEST(Particle, WithoutSpeedItRestsAtItsBaseFor3141StepsThenFalls)
{
    Particle particle;
    particle.Launch(100, 0.0f, 0.0f, 150.0f);
    EXPECT_EQ(particle.PhaseStep(), 0.001f);
    EXPECT_EQ(particle.ArcHeight(), 0.0f);
    EXPECT_EQ(particle.VelocityX(), 0.0f);
    int x = 0;
    int y = 0;
    // At 0.001 per step the phase is 3.141 after 3141 steps, still below pi; the next step passes
    // it.
    for (int step = 1; step <= 3141; ++step)
    {
        ASSERT_TRUE(particle.Step(x, y));
        ASSERT_EQ(y, 100) << "step " << step;
        ASSERT_EQ(x, 0) << "step " << step;
    }
    ASSERT_TRUE(particle.Step(x, y));
    EXPECT_EQ(y, 98) << "step 3142: 100 - 3.142 x 0.45472842";
    // The unrounded height goes on from 98.57 and loses 3.143 x 0.4547, which leaves 97.14.
    ASSERT_TRUE(particle.Step(x, y));
    EXPECT_EQ(y, 97) << "the fall accelerates with the phase";
}

TEST(Particle, ADeadParticleIsLeftAloneAndLeavesTheOutputsUntouched)
{
    for (int base : {0, -5})
    {
        Particle particle;
        particle.Launch(base, 0.5f, 45.0f, 150.0f);
        // Values that a step would not produce, so a write to either output would show.
        int x = 12345;
        int y = -6789;
        EXPECT_FALSE(particle.Step(x, y)) << "base " << base;
        EXPECT_EQ(x, 12345);
        EXPECT_EQ(y, -6789);
        EXPECT_EQ(particle.Phase(), 0.0f) << "a dead particle does not advance";
        EXPECT_EQ(particle.X(), 0.0f);
    }
}

TEST(Particle, StaysDeadOnceFallenUntilLaunchedAgain)
{
    Particle particle;
    particle.Launch(100, 0.625f, 45.0f, 150.0f);
    int x = 0;
    int y = 0;
    int steps = 0;
    while (particle.Step(x, y))
        ASSERT_LT(++steps, 1000);
    // The last height may be just below 0, such as -0.5, and is then reported as 0.
    EXPECT_LE(y, 0) << "the last live step reports a height of 0 or below";
    // The last step starts above 0 and drops by about 4.3 at this speed, so the cut value cannot
    // go below -4.
    EXPECT_GE(y, -4);
    const float phase = particle.Phase();
    const float height = particle.Y();
    int untouchedX = 777;
    int untouchedY = 888;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(particle.Step(untouchedX, untouchedY));
    EXPECT_EQ(untouchedX, 777);
    EXPECT_EQ(untouchedY, 888);
    EXPECT_EQ(particle.Phase(), phase);
    EXPECT_EQ(particle.Y(), height);

    // A new launch revives the particle, with the phase starting from 0 again.
    particle.Launch(100, 0.125f, 0.0f, 150.0f);
    EXPECT_TRUE(particle.Step(x, y));
    EXPECT_EQ(y, 100);
}

// Brings a particle launched from height 1 to a chosen height on its first
// step, through the arc term; a negative arc scale lowers it.
float ArcScaleReaching(float height)
{
    // Has to match the speed the test launches with; 0.126 below is the phase after one step at
    // that speed.
    const float speed = 0.5f;
    const double firstPhase = 0.126f;
    // Solves height = 1 + scale x 0.5 x sin(0.126) for the scale: a height of 1.7 needs about
    // 11.1.
    return static_cast<float>((height - 1.0) / (speed * std::sin(firstPhase)));
}

TEST(Particle, ReportedPositionsAreCutTowardZero)
{
    struct Case
    {
        float height;
        int reported;
    };
    // Rounding down would turn -0.7 into -1 and -1.2 into -2, so the negative cases tell the two
    // ways apart.
    for (Case c : {Case{-0.7f, 0}, Case{-1.2f, -1}, Case{0.7f, 0}, Case{1.7f, 1}})
    {
        Particle particle;
        particle.Launch(1, 0.5f, 0.0f, ArcScaleReaching(c.height));
        int x = 0;
        int y = 0;
        // True even when the step ends below 0, because the particle was alive at height 1 when it
        // began.
        ASSERT_TRUE(particle.Step(x, y));
        ASSERT_NEAR(particle.Y(), c.height, 1e-4) << "fixture";
        EXPECT_EQ(y, c.reported) << "height " << c.height;
    }

    // 247.5 degrees at speed 0.5 drifts by -1.5 pixels per step.
    Particle leftwards;
    leftwards.Launch(100, 0.5f, 247.5f, 150.0f);
    ASSERT_EQ(leftwards.VelocityX(), -1.5f);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(leftwards.Step(x, y));
    EXPECT_EQ(x, -1);
    ASSERT_TRUE(leftwards.Step(x, y));
    // X itself keeps the fraction: -1.5 - 1.5 = -3. Adding up the reported values would give -2.
    EXPECT_EQ(x, -3);
}
}
