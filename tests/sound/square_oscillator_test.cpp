/*
 * Checks the square oscillator sample by sample: its two levels, how the phase advances and wraps,
 * and what odd frequencies do. A cycle is 65536 phase units; a tick picks its sample from the
 * phase it starts at, then adds the increment. A phase past the end is wrapped by a tick that
 * returns 1.0 and adds nothing, which lengthens the cycle by one sample. The fixture starts at
 * phase 0, so expected phases follow from the ticks made.
 */
#include "sound/square_oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const double kIncrement440 = 65536.0 / 44100.0 * 440.0; // 653.874...

class Oscillator440 : public testing::Test
{
protected:
    Oscillator440() { m_oscillator.Init(44100.0f, 440.0f); }

    SquareOscillator m_oscillator;
};

TEST_F(Oscillator440, FirstCycleIs51HighThen50LowThenAnExtraHighWrappingSample)
{
    EXPECT_EQ(m_oscillator.Phase(), 0.0);
    EXPECT_DOUBLE_EQ(m_oscillator.Increment(), kIncrement440);
    for (int i = 0; i < 51; ++i)
    {
        EXPECT_NEAR(m_oscillator.Phase(), i * kIncrement440, 1e-9) << "tick " << i + 1;
        ASSERT_EQ(m_oscillator.Tick(440.0f), 1.0) << "tick " << i + 1;
    }
    EXPECT_NEAR(m_oscillator.Phase(), 33347.57, 0.01) << "the 51st tick started at 32693.7";
    // The 101st tick starts at 65387.4, still under 65536, so it is low and leaves the phase past
    // the end for the next tick to wrap.
    for (int i = 51; i < 101; ++i)
        ASSERT_EQ(m_oscillator.Tick(440.0f), -1.0) << "tick " << i + 1;

    EXPECT_NEAR(m_oscillator.Phase(), 66041.27, 0.01);
    EXPECT_EQ(m_oscillator.Tick(440.0f), 1.0) << "tick 102 wraps";
    EXPECT_NEAR(m_oscillator.Phase(), 505.27, 0.01) << "wrapped without adding the increment";
    EXPECT_NEAR(m_oscillator.Phase(), 101 * kIncrement440 - 65536.0, 1e-6);
    EXPECT_EQ(m_oscillator.Tick(440.0f), 1.0);
    EXPECT_NEAR(m_oscillator.Phase(), 505.27 + kIncrement440, 0.01) << "after the wrap it counts on";
}

// A cycle takes 65536 / 653.874 = 100.23 ticks plus the wrapping one, and 44100 / 101.23 is about
// 435.65.
TEST_F(Oscillator440, LaterRunsLast51Or52HighAnd50Or51LowAndSoundNear435Hz)
{
    double previous = m_oscillator.Tick(440.0f);
    int run = 1;
    int wraps = 0;
    bool firstRun = true;
    for (int i = 1; i < 44100; ++i)
    {
        const double sample = m_oscillator.Tick(440.0f);
        ASSERT_TRUE(sample == 1.0 || sample == -1.0);
        if (sample == previous)
        {
            ++run;
            continue;
        }
        // The first run starts at phase 0 without a wrapping sample; later high runs begin with
        // one.
        if (!firstRun && previous > 0)
        {
            EXPECT_TRUE(run == 51 || run == 52) << "high run of " << run << " at tick " << i;
        }
        // A low run ends at a wrap, so counting its ends counts cycles.
        if (previous < 0)
        {
            EXPECT_TRUE(run == 50 || run == 51) << "low run of " << run << " at tick " << i;
            ++wraps;
        }
        firstRun = false;
        previous = sample;
        run = 1;
    }
    // One second of samples holds about 435.65 cycles, not 440.
    EXPECT_TRUE(wraps == 435 || wraps == 436) << wraps;
}

TEST_F(Oscillator440, ZeroOrNegativeFrequencyIsSilentAndFreezesThePhase)
{
    for (int i = 0; i < 10; ++i)
        m_oscillator.Tick(440.0f);
    const double frozen = m_oscillator.Phase();
    for (float frequency : {0.0f, -0.0f, -440.0f, -std::numeric_limits<float>::infinity()})
    {
        EXPECT_EQ(m_oscillator.Tick(frequency), 0.0) << frequency;
        EXPECT_EQ(m_oscillator.Phase(), frozen) << frequency;
    }
    EXPECT_EQ(m_oscillator.Tick(880.0f), 1.0) << "resumes from the frozen phase";
    EXPECT_DOUBLE_EQ(m_oscillator.Phase(), frozen + 2 * kIncrement440);
}

TEST_F(Oscillator440, AFrequencyChangeKeepsThePhaseAndTakesEffectAtOnce)
{
    // 49 ticks leave the phase just below half a cycle.
    for (int i = 0; i < 49; ++i)
        m_oscillator.Tick(440.0f);
    const double phase = m_oscillator.Phase();
    ASSERT_LT(phase, 32768.0);
    ASSERT_GT(phase + 2 * kIncrement440, 32768.0);
    EXPECT_EQ(m_oscillator.Tick(880.0f), 1.0) << "no jump back to the start of the cycle";
    EXPECT_EQ(m_oscillator.Frequency(), 880.0f);
    EXPECT_DOUBLE_EQ(m_oscillator.Phase(), phase + 2 * kIncrement440);
    // The 880 Hz tick started at 32039.8 and left the phase at 33347.6, so this one is low; 220 Hz
    // then adds half an increment.
    EXPECT_EQ(m_oscillator.Tick(220.0f), -1.0) << "past half a cycle now";
    EXPECT_DOUBLE_EQ(m_oscillator.Phase(), phase + 2.5 * kIncrement440);
}

TEST_F(Oscillator440, NotANumberChangesNothing)
{
    for (int i = 0; i < 5; ++i)
        m_oscillator.Tick(440.0f);
    const double phase = m_oscillator.Phase();
    // NaN fails every ordered comparison, so a plain test for zero or less does not catch it; the
    // last frequency has to stay in force.
    EXPECT_EQ(m_oscillator.Tick(std::numeric_limits<float>::quiet_NaN()), 1.0);
    EXPECT_EQ(m_oscillator.Frequency(), 440.0f);
    EXPECT_DOUBLE_EQ(m_oscillator.Increment(), kIncrement440);
    EXPECT_DOUBLE_EQ(m_oscillator.Phase(), phase + kIncrement440) << "it runs on at 440 Hz";

    SquareOscillator silent;
    silent.Init(44100.0f, 0.0f);
    EXPECT_EQ(silent.Tick(std::numeric_limits<float>::quiet_NaN()), 0.0) << "and a silent voice stays silent";
    EXPECT_EQ(silent.Phase(), 0.0);
}

TEST_F(Oscillator440, ResetAndSetPhaseMoveThePhaseOnly)
{
    for (int i = 0; i < 60; ++i)
        m_oscillator.Tick(440.0f);
    m_oscillator.SetPhase(0.75f);
    EXPECT_EQ(m_oscillator.Tick(440.0f), -1.0);
    EXPECT_DOUBLE_EQ(m_oscillator.Phase(), 0.75 * 65536.0);
    // 0.75 of a cycle lies in the low half, so the 1.0 below shows that Reset moved the phase.
    m_oscillator.Reset();
    EXPECT_EQ(m_oscillator.Phase(), 0.0);
    EXPECT_EQ(m_oscillator.Frequency(), 440.0f);
    EXPECT_EQ(m_oscillator.Tick(440.0f), 1.0);
}
}
