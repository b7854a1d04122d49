#include "count_argument.h"

#include "platform/quoted.h"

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
        if (magnitude < limit)
            magnitude = magnitude * 10 + (*text - '0');
    }
    return negative ? -magnitude : magnitude;
}

bool ReadCount(const std::string& text, int& count)
{
    // The text is bytes: a NUL inside it (possible only from a caller, never
    // from a command line) ends the digits like any other non-digit.
    const long long value = ReadLikeAtoi(text.c_str());
    if (value < kMinCount || value > kMaxCount)
        return false;
    count = static_cast<int>(value);
    return true;
}

std::string CountRangeMessage(const std::string& text)
{
    return "the particle count must be a whole number from " + std::to_string(kMinCount) + " to " +
           std::to_string(kMaxCount) + ", not " + platform::Quoted(text);
}
