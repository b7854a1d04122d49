/*
 * Checks how the program's count argument is read: the first argument is parsed as atoi would, 100
 * is used when there is none, and results outside 1 to 1000000 are refused. A table of argument
 * lists drives ReadCount through one parameterised test. Two further tests look at the pieces
 * beneath it, the refusal message and the number reader, which must cope with values far beyond an
 * int.
 */
#include "app/count_argument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
// Lies outside the accepted range, so it cannot be mistaken for a count a row expects.
const int kRejected = -1;

struct CountCase
{
    std::vector<std::string> arguments;
    int expected;
};

// GoogleTest uses this to print a failing row; the quotes make leading blanks and empty arguments
// visible.
std::ostream& operator<<(std::ostream& os, const CountCase& c)
{
    os << "arguments";
    for (const std::string& argument : c.arguments)
        os << " \"" << argument << "\"";
    return os;
}

class CountArgument : public testing::TestWithParam<CountCase>
{
};

TEST_P(CountArgument, IsTheFirstArgumentReadLikeAtoiWithinOneToAMillion)
{
    const CountCase c = GetParam();
    // The pointers refer to strings in c, which lives to the end of the test. No null follows the
    // last one, so the reader has to go by the number of arguments.
    std::vector<const char*> argv{"corvalen"};
    for (const std::string& argument : c.arguments)
        argv.push_back(argument.c_str());
    int count = 0;
    const bool accepted = ReadCount(static_cast<int>(argv.size()), argv.data(), count);
    if (c.expected == kRejected)
    {
        EXPECT_FALSE(accepted);
        return;
    }
    ASSERT_TRUE(accepted);
    EXPECT_EQ(count, c.expected);
}

// 4294967297 is 2^32 + 1 and would pass as 1 if it were cut to 32 bits. In the last row the valid
// 250 is not used instead of the bad first argument.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CountArgument,
    testing::Values(CountCase{{}, 100}, CountCase{{"250"}, 250}, CountCase{{"12abc"}, 12},
                    CountCase{{"  +7"}, 7}, CountCase{{"\t\n 42"}, 42}, CountCase{{"007"}, 7},
                    CountCase{{"5", "900"}, 5}, CountCase{{"5", "abc", "0"}, 5}, CountCase{{"1"}, 1},
                    CountCase{{"1000000"}, 1000000}, CountCase{{"0"}, kRejected},
                    CountCase{{"-5"}, kRejected}, CountCase{{"-0"}, kRejected},
                    CountCase{{"abc"}, kRejected}, CountCase{{""}, kRejected},
                    CountCase{{"+-3"}, kRejected}, CountCase{{"1000001"}, kRejected},
                    CountCase{{"4294967297"}, kRejected},
                    CountCase{{"99999999999999999999999"}, kRejected},
                    CountCase{{"-99999999999999999999999"}, kRejected},
                    CountCase{{"abc", "250"}, kRejected}));

TEST(CountArgument, RejectionMessageNamesTheRangeAndTheArgument)
{
    const std::string message = CountRangeMessage("12x0");
    EXPECT_THAT(message, testing::HasSubstr("1 to 1000000"));
    EXPECT_THAT(message, testing::HasSubstr("\"12x0\""));
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
}

TEST(CountArgument, ReadsHugeNumbersWithoutOverflowing)
{
    // The exact result is left open; it just has to stay on the refused side of the range with its
    // sign kept.
    EXPECT_GT(ReadLikeAtoi("99999999999999999999999"), 1000000);
    EXPECT_LT(ReadLikeAtoi("-99999999999999999999999"), 0);
    EXPECT_EQ(ReadLikeAtoi("2147483648"), 2147483648LL) << "no wrap into a small int";
    EXPECT_EQ(ReadLikeAtoi(" -12abc"), -12);
    EXPECT_EQ(ReadLikeAtoi("x12"), 0);
}
}
