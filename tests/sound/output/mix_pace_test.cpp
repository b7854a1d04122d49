#include "sound/output/mix_pace.h"
#include "sound/voice_bank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace
{
using std::chrono::milliseconds;

// A spell of a stream's life as the watcher sees it, a look every 100 ms:
// the share of real time's sample frames the stream hands over, and every
// how many looks one finds a callback under way (0: none does).
struct Spell
{
    double seconds;
    double playedShare;
    int busyEvery;
};

struct PaceCase
{
    const char* name;
    std::vector<Spell> life;
    bool behind;
    // When behind: the count of 10000 voices' mix said to keep up.
    int keepsUp;
};

std::ostream& operator<<(std::ostream& os, const PaceCase& c)
{
    return os << c.name;
}

class MixPaceCases : public testing::TestWithParam<PaceCase>
{
};

TEST_P(MixPaceCases, SaysTheMixFallsBehindOnlyWhenItPersistentlyCannotKeepUp)
{
    const PaceCase c = GetParam();
    MixPace pace;
    MixPace::Clock::time_point now{};
    double frames = 0.0;
    pace.Restart(now, 0);
    int look = 0;
    for (const Spell& spell : c.life)
    {
        for (int i = 0; i < static_cast<int>(spell.seconds * 10 + 0.5); ++i, ++look)
        {
            now += milliseconds(100);
            frames += spell.playedShare * StreamFormat::kSampleRate / 10;
            const bool busy = spell.busyEvery > 0 && look % spell.busyEvery == 0;
            pace.Look(now, static_cast<std::uint64_t>(frames), busy);
        }
    }
    EXPECT_EQ(pace.PersistentlyBehind(), c.behind);
    if (c.behind)
    {
        EXPECT_EQ(pace.CountThatKeepsUp(10000), c.keepsUp);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StreamsAtTheirPace, MixPaceCases,
    testing::Values(
        // A light mix and a heavy one that both keep up.
        PaceCase{"KeepsUp", {{20, 1.0, 0}}, false, 0},
        PaceCase{"KeepsUpBusy", {{20, 1.0, 2}}, false, 0},
        // Twice too slow: the thread always mixing, half the sound handed
        // over. Load 2: 10000 x 0.75 / 2.
        PaceCase{"TwiceTooSlow", {{8, 0.5, 1}}, true, 3700},
        // Not yet three windows.
        PaceCase{"BehindForAMoment", {{5.8, 0.5, 1}}, false, 0},
        // Behind, caught up, behind again: never three windows in a row.
        PaceCase{"BehindNowAndThen", {{4, 0.5, 1}, {2, 1.0, 2}, {4, 0.5, 1}, {2, 1.0, 2}}, false, 0},
        // As into PulseAudio: after each underrun the server lets the stream
        // wait, then takes a burst; both shares fall alike. Load 1.25: a
        // quarter of the looks busy, a fifth of the sound.
        PaceCase{"PausedByTheServer", {{8, 0.2, 4}}, true, 6000},
        // Short callbacks, far between: a look finds one in some windows
        // and none in others, but the three windows together show load 2.
        PaceCase{"SparseLooksAtShortCallbacks", {{8, 0.05, 9}}, true, 3700},
        // Short, but the thread seldom in the callback: the server's fault,
        // not the count's.
        PaceCase{"ShortButIdle", {{10, 0.5, 5}}, false, 0},
        // A stream that hands over nothing and never calls back: stalled
        // (for the watcher's stall limit to judge), not too many.
        PaceCase{"Stalled", {{10, 0.0, 0}}, false, 0},
        // One callback under way for ever: a mix far too slow. Its load is
        // bounded by a frame's worth: the count said is the least, 1.
        PaceCase{"OneEndlessCallback", {{8, 0.0, 1}}, true, 1}),
    [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(MixPace, SaysTheCountInTwoSignificantDigitsRoundedDown)
{
    // Load 1.5 from the start, at several counts: count x 0.75 / 1.5.
    const struct
    {
        int count;
        int keepsUp;
    } cases[] = {{1000000, 500000}, {123456, 61000}, {199, 99}, {3, 1}, {1, 1}};
    for (const auto& c : cases)
    {
        MixPace pace;
        MixPace::Clock::time_point now{};
        pace.Restart(now, 0);
        for (int look = 1; look <= 80; ++look)
        {
            now += milliseconds(100);
            // Three looks in four busy, half the sound: load 1.5.
            pace.Look(now, static_cast<std::uint64_t>(look * StreamFormat::kSampleRate / 20), look % 4 != 0);
        }
        ASSERT_TRUE(pace.PersistentlyBehind());
        EXPECT_EQ(pace.CountThatKeepsUp(c.count), c.keepsUp) << c.count;
    }
}

TEST(MixPace, StartsAfreshWithEachStream)
{
    MixPace pace;
    MixPace::Clock::time_point now{};
    pace.Restart(now, 0);
    for (int look = 1; look <= 50; ++look)
    {
        now += milliseconds(100);
        pace.Look(now, static_cast<std::uint64_t>(look * StreamFormat::kSampleRate / 20), true);
    }
    ASSERT_FALSE(pace.PersistentlyBehind()) << "two windows behind";
    pace.Restart(now, 0);
    for (int look = 1; look <= 20; ++look)
    {
        now += milliseconds(100);
        pace.Look(now, static_cast<std::uint64_t>(look * StreamFormat::kSampleRate / 20), true);
    }
    EXPECT_FALSE(pace.PersistentlyBehind()) << "the new stream's first window makes no third";
}
}
