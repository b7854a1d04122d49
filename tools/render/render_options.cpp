#include "render_options.h"

#include <cctype>
#include <cstring>
#include <limits>

namespace
{
const unsigned long long kSampleRate = VoiceBank::kSampleRate;

bool IsDigit(char c)
{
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

bool ReadStrictCount(const char* text, int& count)
{
    if (!IsPlainWholeNumber(text))
        return false;
    const long long value = ReadLikeAtoi(text);
    if (value < kMinCount || value > kMaxCount)
        return false;
    count = static_cast<int>(value);
    return true;
}

bool ReadSeed(const char* text, std::uint32_t& seed)
{
    if (!IsPlainWholeNumber(text))
        return false;
    // ReadLikeAtoi saturates far above the seed range, so a very long
    // number is rejected rather than wrapped.
    const long long value = ReadLikeAtoi(text);
    if (value > static_cast<long long>(std::numeric_limits<std::uint32_t>::max()))
        return false;
    seed = static_cast<std::uint32_t>(value);
    return true;
}

bool TakeCount(RenderOptions& options, const std::string& text, std::string& problem)
{
    if (ReadStrictCount(text.c_str(), options.count))
        return true;
    problem = "must be a whole number from " + std::to_string(kMinCount) + " to " + std::to_string(kMaxCount);
    return false;
}

bool TakeSeconds(RenderOptions& options, const std::string& text, std::string& problem)
{
    if (!ReadSeconds(text.c_str(), options.sampleFrames))
        problem = "must be a decimal number above 0 and at most " + std::to_string(RenderOptions::kMaxSeconds);
    else if (options.sampleFrames == 0)
        problem = "must be at least one sample frame (1/" + std::to_string(kSampleRate) + " of a second)";
    return problem.empty();
}

bool TakeSeed(RenderOptions& options, const std::string& text, std::string& problem)
{
    options.seedGiven = ReadSeed(text.c_str(), options.seed);
    if (!options.seedGiven)
        problem = "must be a whole number from 0 to " + std::to_string(std::numeric_limits<std::uint32_t>::max());
    return options.seedGiven;
}

bool TakeOut(RenderOptions& options, const std::string& path, std::string&)
{
    options.out = path;
    return true;
}

// corvalen-render's options, one row each: adding one is a row here (with
// the field it fills in RenderOptions), and a paragraph in
// packaging/corvalen-render.1.in and in README.md.
const OptionTable<RenderOptions>& Options()
{
    static const OptionTable<RenderOptions> table(
        "corvalen-render",
        {
            {"--count", "N",
             "particles and voices, " + std::to_string(kMinCount) + " to " + std::to_string(kMaxCount) +
                 " (default " + std::to_string(kDefaultCount) + ")",
             TakeCount},
            {"--seconds", "S",
             "length in seconds, a decimal number from one sample frame (1/" + std::to_string(kSampleRate) +
                 " s) to " + std::to_string(RenderOptions::kMaxSeconds) + " (default " +
                 std::to_string(RenderOptions::kDefaultSeconds) + ")",
             TakeSeconds},
            {"--seed", "K",
             "seed of the particles' random generator, 0 to " +
                 std::to_string(std::numeric_limits<std::uint32_t>::max()) +
                 " (default: the current time); the seed used is printed",
             TakeSeed},
            {"--out", "FILE", "the WAV file to write; it appears only once complete", TakeOut, true},
        });
    return table;
}

HelpText Help()
{
    return HelpText{"[OPTION]... --out FILE",
                    {"Plays Corvalen's particle field without a window or a sound card and writes what the "
                     "program would sound like to a WAV file (44100 Hz, stereo, 32-bit float)."},
                    {"Exit status: 0 when the file is written, 1 when writing it failed, 2 for a bad command line."}};
}
}

bool ReadSeconds(const char* text, unsigned long long& sampleFrames)
{
    // Whole seconds, saturating just above the limit.
    const unsigned long long limit = RenderOptions::kMaxSeconds;
    const char* p = text;
    unsigned long long whole = 0;
    bool anyDigit = false;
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
    if (!anyDigit || *p != '\0')
        return false;

    // floor(0.d1d2...dn x 44100), exactly: from the last digit up, each step
    // carries floor((44100 d + carry) / 10) to the digit before it.
    unsigned long long carry = 0;
    bool fractionIsZero = true;
    for (const char* d = fractionEnd; d != fraction;)
    {
        const unsigned long long digit = static_cast<unsigned long long>(*--d - '0');
        fractionIsZero = fractionIsZero && digit == 0;
        carry = (kSampleRate * digit + carry) / 10;
    }
    if (whole > limit || (whole == limit && !fractionIsZero) || (whole == 0 && fractionIsZero))
        return false;
    sampleFrames = whole * kSampleRate + carry;
    return true;
}

ReadOutcome ReadRenderOptions(const std::vector<std::string>& arguments, RenderOptions& options,
                              std::string& error)
{
    return Options().Read(arguments, options, nullptr, error);
}

std::string RenderUsage()
{
    return Options().Help(Help(), TextLayout::Terminal);
}

std::string RenderVersion()
{
    return Options().Version();
}
