#include "command_line/option_reader.h"
#include "command_line/value_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const int kRate = 44100;

struct SecondsCase
{
    const char* text;
    unsigned long long frames;
};

// The length is the decimal text times 44100, rounded down exactly: reading
// it through a double would turn 2.9999999999999999999 into 3 and round
// 0.1 x 44100 whichever way the binary value happens to fall.
TEST(RenderSeconds, DecimalTextGivesExactlyTheFramesRoundedDown)
{
    const SecondsCase cases[] = {
        {"10", 10 * kRate},
        {"0.1", 4410},
        {"1.00001", kRate},
        {"1.0000227", kRate + 1},
        {".5", kRate / 2},
        {"5.", 5 * kRate},
        {"2.9999999999999999999", 2 * kRate + kRate - 1},
        {"0.00002267573696145124", 0},
        {"0.00002267573696145124716554", 1},
        {"007", 7 * kRate},
        {"10800", 10800 * kRate},
        {"10800.000", 10800 * kRate},
    };
    for (const SecondsCase& c : cases)
    {
        unsigned long long frames = 12345;
        EXPECT_TRUE(ReadSeconds(c.text, kRate, frames)) << c.text;
        EXPECT_EQ(frames, c.frames) << c.text;
    }
}

TEST(RenderSeconds, RejectsAnythingButAPositiveDecimalUpToThreeHours)
{
    for (const char* text : {"0", "0.0", "-1", "+1", "abc", "", ".", "1e3", "inf", "nan", "0x10", " 1", "1 ",
                             "1.2.3", "10800.0001", "10801", "99999999999999999999999"})
    {
        unsigned long long frames = 12345;
        EXPECT_FALSE(ReadSeconds(text, kRate, frames)) << '"' << text << '"';
        EXPECT_EQ(frames, 12345u) << text;
    }
}

// The web page reads its values one by one through the same rules and
// words, naming them as it names them.
TEST(ValueRules, AValueReadAloneIsNamedAsTheCallerNamesIt)
{
    std::string problem;
    unsigned long long frames = 0;
    EXPECT_FALSE(ReadLength("0", kRate, frames, problem));
    EXPECT_EQ(RefusedValue("seconds", problem, "0"), "seconds must be a decimal number above 0 and at most 10800, not \"0\"");
    problem.clear();
    EXPECT_FALSE(ReadLength("0.00001", kRate, frames, problem));
    EXPECT_EQ(problem, "must be at least one sample frame (1/44100 of a second)");
    problem.clear();
    int count = 0;
    EXPECT_FALSE(ReadStrictCount("12abc", count, problem));
    EXPECT_EQ(RefusedValue("count", problem, "12abc"), "count must be a whole number from 1 to 1000000, not \"12abc\"");
    problem.clear();
    std::uint32_t seed = 0;
    EXPECT_TRUE(ReadSeed("7", seed, problem));
    EXPECT_EQ(seed, 7u);
    EXPECT_TRUE(problem.empty());
    EXPECT_FALSE(ReadSeed("4294967296", seed, problem));
    EXPECT_EQ(problem, "must be a whole number from 0 to 4294967295");
}
}
