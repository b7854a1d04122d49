#include "platform/quoted.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using platform::kQuotedBytes;
using platform::kQuotedWhole;
using platform::Quoted;

struct QuotedCase
{
    std::string text;
    std::size_t maxBytes;
    std::string shown;
};

// A message line stays one line, short, and cannot drive the terminal,
// whatever the user typed.
TEST(Quoted, KeepsALineShortPlainAndWholeCharacters)
{
    const std::string accents = std::string(kQuotedBytes - 1, 'x') + "\xc3\xa9\xc3\xa9";
    const QuotedCase cases[] = {
        {"pulse", kQuotedBytes, "\"pulse\""},
        {"", kQuotedBytes, "\"\""},
        {"Ünï-设备", kQuotedBytes, "\"Ünï-设备\""},
        {std::string(100000, 'a'), kQuotedBytes, "\"" + std::string(kQuotedBytes, 'a') + "...\""},
        {std::string(kQuotedBytes, 'y'), kQuotedBytes, "\"" + std::string(kQuotedBytes, 'y') + "\""},
        {accents, kQuotedBytes, "\"" + std::string(kQuotedBytes - 1, 'x') + "...\""},
        {"a\nb\tc\rd", kQuotedBytes, "\"a\\nb\\tc\\rd\""},
        {"x\x1b[31mred\x07\x7f", kQuotedBytes, "\"x\\x1b[31mred\\x07\\x7f\""},
        // C1 controls in UTF-8 (U+009B is CSI to some terminals); U+00A0 is text.
        {"a\xc2\x9b" "2J\xc2\xa0", kQuotedBytes, "\"a\\u009b2J\xc2\xa0\""},
        {"C:\\Music\\\"x\".wav", kQuotedWhole, "\"C:\\Music\\\"x\".wav\""},
        {std::string(300, 'p') + "\n", kQuotedWhole, "\"" + std::string(300, 'p') + "\\n\""},
    };
    for (const QuotedCase& c : cases)
        EXPECT_EQ(Quoted(c.text, c.maxBytes), c.shown) << c.shown;
}
}
