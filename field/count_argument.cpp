/*
 * Reads the particle count from the first argument, or takes the default without one, and words
 * the complaint for a count out of range. ReadCount leaves `count` untouched when it refuses.
 */
#include "count_argument.h"

#include <cctype>
#include <limits>

long long ReadLikeAtoi(const char* text)
{
    const long long limit = std::numeric_limits<long long>::max() / 10;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    long long magnitude = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
    {
        // Below limit, ten times the magnitude plus a digit still fits. Once limit is reached
        // further digits are skipped, and the value stays far above kMaxCount.
        if (magnitude < limit)
            magnitude = magnitude * 10 + (*text - '0');
    }
    return negative ? -magnitude : magnitude;
}

bool ReadCount(int argc, const char* const* argv, int& count)
{
    if (argc < 2)
    {
        count = kDefaultCount;
        return true;
    }
    const long long value = ReadLikeAtoi(argv[1]);
    if (value < kMinCount || value > kMaxCount)
        return false;
    count = static_cast<int>(value);
    return true;
}

namespace
{
bool ContinuesACharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

std::string QuotedPrefix(const char* argument)
{
    size_t length = 0;
    while (length <= kQuotedBytes && argument[length] != '\0')
        ++length;
    const std::string text(argument, length);
    if (text.size() <= kQuotedBytes)
        return "\"" + text + "\"";
    size_t end = kQuotedBytes;
    // text[end] is the first byte left out. If a three-byte character starts at byte 23, that is a
    // continuation byte, so end drops to 23 and the whole character goes.
    while (end > 0 && ContinuesACharacter(text[end]))
        --end;
    return "\"" + text.substr(0, end) + "...\"";
}
}

std::string CountRangeMessage(const char* argument)
{
    return std::string("corvalen: the particle count must be a whole number from ") +
           std::to_string(kMinCount) + " to " + std::to_string(kMaxCount) + ", not " + QuotedPrefix(argument);
}
