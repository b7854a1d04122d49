/*
 * Turns the text of an option's value into a number, or into the words that say what it must be.
 * Whole numbers are checked to be plain digits before ReadLikeAtoi sees them, so that its leniency
 * about blanks, signs and trailing text never applies; loudness and seconds have digit loops of
 * their own. ReadLength adds the messages to ReadSeconds, which only says yes or no. A refused
 * value leaves the caller's number as it was.
 */
#include "value_rules.h"

#include "count_argument.h"

#include <cctype>
#include <limits>

namespace
{
bool IsDigit(char c)
{
    // Without the cast, a byte above 127 would reach isdigit as a negative number where char is
    // signed, which is undefined.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// Only digits, at least one: no blanks, no sign, nothing after them.
bool IsPlainWholeNumber(const char* text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
    {
        if (!IsDigit(*text))
            return false;
    }
    return true;
}

// A decimal number, signed or not ("-16", "-14.5", "+3"): none of the C
// library's readers, whose decimal point follows the locale.
bool ReadDecimal(const char* text, double& value)
{
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Digits on both sides of the point gather in one number, divided once at the end: "-14.5"
    // gives 145 and scale 10. A second point fails the digit test.
    double digits = 0.0;
    double scale = 1.0;
    bool anyDigit = false;
    bool inFraction = false;
    for (; *text != '\0'; ++text)
    {
        if (*text == '.' && !inFraction)
            inFraction = true;
        else if (!IsDigit(*text))
            return false;
        else
        {
            anyDigit = true;
            digits = digits * 10.0 + (*text - '0');
            if (inFraction)
                scale *= 10.0;
        }
    }
    value = (negative ? -digits : digits) / scale;
    return anyDigit;
}
}

bool ReadWholeNumber(const std::string& text, int least, int most, int& value, std::string& problem)
{
    // ReadLikeAtoi saturates: a very long number is refused, not wrapped.
    const long long read = IsPlainWholeNumber(text.c_str()) ? ReadLikeAtoi(text.c_str()) : least - 1LL;
    // Text that is not plain digits arrives as least - 1 and so fails the same test as a number
    // out of range.
    if (read < least || read > most)
    {
        problem = "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most);
        return false;
    }
    value = static_cast<int>(read);
    return true;
}

bool ReadStrictCount(const std::string& text, int& count, std::string& problem)
{
    return ReadWholeNumber(text, kMinCount, kMaxCount, count, problem);
}

bool ReadSeed(const std::string& text, std::uint32_t& seed, std::string& problem)
{
    const long long most = std::numeric_limits<std::uint32_t>::max();
    // ReadLikeAtoi saturates far above the seed range, so a very long
    // number is rejected rather than wrapped.
    if (!IsPlainWholeNumber(text.c_str()) || ReadLikeAtoi(text.c_str()) > most)
    {
        problem = "must be a whole number from 0 to " + std::to_string(most);
        return false;
    }
    seed = static_cast<std::uint32_t>(ReadLikeAtoi(text.c_str()));
    return true;
}

bool ReadLoudness(const std::string& text, bool& off, double& lufs, std::string& problem)
{
    off = text == "off";
    double read = 0.0;
    if (off)
        return true;
    // The range test is negated so that NaN is refused too: a fraction of many hundred digits
    // takes both digits and scale to infinity, and their quotient is NaN.
    if (!ReadDecimal(text.c_str(), read) || !(read >= kMinLoudness && read <= kMaxLoudness))
    {
        problem = "must be a loudness in LUFS from " + std::to_string(kMinLoudness) + " to " +
                  std::to_string(kMaxLoudness) + ", or off";
        return false;
    }
    lufs = read;
    return true;
}

bool ReadLength(const std::string& text, int sampleRate, unsigned long long& sampleFrames, std::string& problem)
{
    unsigned long long frames = 0;
    if (!ReadSeconds(text.c_str(), sampleRate, frames))
        problem = "must be a decimal number above 0 and at most " + std::to_string(kMaxSeconds);
    else if (frames == 0)
        problem = "must be at least one sample frame (1/" + std::to_string(sampleRate) + " of a second)";
    else
        sampleFrames = frames;
    // The result is read off `problem`, so the caller must pass it in empty.
    return problem.empty();
}

bool ReadSeconds(const char* seconds, int sampleRate, unsigned long long& sampleFrames)
{
    const unsigned long long rate = static_cast<unsigned long long>(sampleRate);
    // Whole seconds, saturating just above the limit.
    const unsigned long long limit = kMaxSeconds;
    const char* p = seconds;
    unsigned long long whole = 0;
    bool anyDigit = false;
    // Past the limit `whole` stops growing, so it cannot overflow however long the text: it
    // reaches at most 10800 x 10 + 9 = 108009.
    for (; IsDigit(*p); ++p, anyDigit = true)
        whole = whole > limit ? whole : whole * 10 + static_cast<unsigned long long>(*p - '0');
    const char* fraction = p;
    const char* fractionEnd = p;
    if (*p == '.')
    {
        fraction = ++p;
        for (; IsDigit(*p); ++p, anyDigit = true)
            ;
        fractionEnd = p;
    }
    // "5." and ".5" pass; "." alone, a sign or anything after the number does not.
    if (!anyDigit || *p != '\0')
        return false;

    // floor(0.d1d2...dn x rate), exactly: from the last digit up, each step
    // carries floor((rate d + carry) / 10) to the digit before it.
    unsigned long long carry = 0;
    bool fractionIsZero = true;
    for (const char* d = fractionEnd; d != fraction;)
    {
        const unsigned long long digit = static_cast<unsigned long long>(*--d - '0');
        fractionIsZero = fractionIsZero && digit == 0;
        // For 0.29 at rate 44100: digit 9 carries 396900 / 10 = 39690, then digit 2 carries (88200
        // + 39690) / 10 = 12789 frames.
        carry = (rate * digit + carry) / 10;
    }
    // At the limit only a zero fraction passes: "10800.00" is taken, "10800.01" is not.
    if (whole > limit || (whole == limit && !fractionIsZero) || (whole == 0 && fractionIsZero))
        return false;
    // This can be 0, as for 0.00001 at rate 44100, which ReadLength refuses with a message of its
    // own.
    sampleFrames = whole * rate + carry;
    return true;
}
