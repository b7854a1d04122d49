/*
 * Checks how a count given as text becomes a number and how a refused one is reported. ReadCount
 * is driven by a table that pairs each text with the count expected or with a marker for refusal.
 * CountRangeMessage is checked for the range it names, for how it quotes the argument and for
 * staying short. ReadLikeAtoi is also called directly, because through ReadCount a number outside
 * the range shows only as a refusal.
 */
#include "command_line/count_argument.h"
#include "platform/quoted.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
using platform::kQuotedBytes;

// Cannot be mistaken for a count, since accepted ones run from 1 to 1000000.
const int kRejected = -1;

struct CountCase
{
    std::string text;
    int expected;
};

std::ostream& operator<<(std::ostream& os, const CountCase& c)
{
    // gtest prints a failing case through this; the quotes make leading blanks and an empty text
    // visible.
    return os << "text \"" << c.text << "\"";
}

class CountArgument : public testing::TestWithParam<CountCase>
{
};

TEST_P(CountArgument, IsReadLikeAtoiWithinOneToAMillion)
{
    const CountCase c = GetParam();
    int count = 0;
    const bool accepted = ReadCount(c.text, count);
    if (c.expected == kRejected)
    {
        // After a refusal the value of count is left unchecked, so callers should go by the
        // returned bool.
        EXPECT_FALSE(accepted);
        return;
    }
    ASSERT_TRUE(accepted);
    EXPECT_EQ(count, c.expected);
}

// 4294967297 is 2^32 + 1: cut to 32 bits it would turn into 1 and be accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, CountArgument,
    testing::Values(CountCase{"250", 250}, CountCase{"12abc", 12}, CountCase{"  +7", 7}, CountCase{"\t\n 42", 42},
                    CountCase{"007", 7}, CountCase{"1", 1}, CountCase{"1000000", 1000000}, CountCase{"0", kRejected},
                    CountCase{"-5", kRejected}, CountCase{"-0", kRejected}, CountCase{"abc", kRejected},
                    CountCase{"", kRejected}, CountCase{"+-3", kRejected}, CountCase{"1000001", kRejected},
                    CountCase{"4294967297", kRejected}, CountCase{"99999999999999999999999", kRejected},
                    CountCase{"-99999999999999999999999", kRejected},
                    // Bytes, not text: what is not UTF-8 ends the digits like any other.
                    CountCase{"1\xff", 1}, CountCase{"5\xff", 5}, CountCase{"5 --display=:77", 5},
                    CountCase{"\xff" "5", kRejected}));

TEST(CountArgument, RejectionMessageNamesTheRangeAndTheArgument)
{
    const std::string message = CountRangeMessage("12x0");
    EXPECT_THAT(message, testing::HasSubstr("1 to 1000000"));
    EXPECT_THAT(message, testing::HasSubstr("\"12x0\""));
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
}

TEST(CountArgument, RejectionMessageQuotesOnlyTheStartOfALongArgument)
{
    const std::string huge(100000, '7');
    const std::string message = CountRangeMessage(huge);
    EXPECT_LT(message.size(), 200u);
    EXPECT_THAT(message, testing::HasSubstr("\"" + std::string(kQuotedBytes, '7') + "...\""));

    // A character of several bytes is quoted whole or not at all.
    const std::string accents = std::string(kQuotedBytes - 1, 'x') + "\xc3\xa9\xc3\xa9";
    // The first two-byte character would start on the last quoted byte and end one past it, so the
    // quotation stops a byte early.
    EXPECT_THAT(CountRangeMessage(accents),
                testing::HasSubstr("\"" + std::string(kQuotedBytes - 1, 'x') + "...\""));
    const std::string exact(kQuotedBytes, 'y');
    EXPECT_THAT(CountRangeMessage(exact), testing::HasSubstr("\"" + exact + "\""))
        << "an argument of the quoted length is quoted whole";
}

TEST(CountArgument, ReadsHugeNumbersWithoutOverflowing)
{
    // Only the side of the range matters for numbers this long, so no exact value is fixed.
    EXPECT_GT(ReadLikeAtoi("99999999999999999999999"), 1000000);
    EXPECT_LT(ReadLikeAtoi("-99999999999999999999999"), 0);
    EXPECT_EQ(ReadLikeAtoi("2147483648"), 2147483648LL) << "no wrap into a small int";
    EXPECT_EQ(ReadLikeAtoi(" -12abc"), -12);
    EXPECT_EQ(ReadLikeAtoi("x12"), 0);
}
}
