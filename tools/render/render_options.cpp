#include "render_options.h"

#include <cctype>
#include <cstring>
#include <filesystem>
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

std::string Quoted(const char* text)
{
    return std::string("\"") + text + "\"";
}

std::string CountMessage(const char* text)
{
    return "--count must be a whole number from " + std::to_string(kMinCount) + " to " +
           std::to_string(kMaxCount) + ", not " + Quoted(text);
}

std::string SecondsMessage(const char* text)
{
    return "--seconds must be a decimal number above 0 and at most " +
           std::to_string(RenderOptions::kMaxSeconds) + ", not " + Quoted(text);
}

std::string TooShortMessage(const char* text)
{
    return "--seconds must be at least one sample frame (1/" + std::to_string(kSampleRate) +
           " of a second), not " + Quoted(text);
}

std::string SeedMessage(const char* text)
{
    return "--seed must be a whole number from 0 to " +
           std::to_string(std::numeric_limits<std::uint32_t>::max()) + ", not " + Quoted(text);
}

// A whole number from 1 to `most`.
bool ReadSmallWhole(const char* text, int most, int& value)
{
    if (!IsPlainWholeNumber(text))
        return false;
    const long long read = ReadLikeAtoi(text);
    if (read < 1 || read > most)
        return false;
    value = static_cast<int>(read);
    return true;
}

std::string SmallWholeMessage(const std::string& name, int most, const char* text)
{
    return name + " must be a whole number from 1 to " + std::to_string(most) + ", not " + Quoted(text);
}

// Both names lead to one file (the same text, or "./a.mkv" and "a.mkv",
// or a link and its target): one file would be renamed over the other.
bool SameFile(const std::string& first, const std::string& second)
{
    if (first.empty() || second.empty())
        return false;
    const auto where = [](const std::string& name) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(std::filesystem::u8path(name), ignored),
                                                 ignored);
    };
    return first == second || where(first) == where(second);
}

void ReadVideo(const char* value, RenderOptions& options, std::string& error)
{
    if (!CORVALEN_VIDEO)
        error = "--video: this build writes no videos (--out writes the sound)";
    else if (*value == '\0')
        error = "--video needs a file name";
    else if (!VideoFormatOf(value, options.videoFormat))
        error = std::string("--video's file name must end in ") + kVideoExtensions + ", not " + Quoted(value);
    else
        options.video = value;
}

bool ReadValue(const std::string& name, const char* value, RenderOptions& options, std::string& error)
{
    if (name == "--count")
    {
        if (!ReadStrictCount(value, options.count))
            error = CountMessage(value);
    }
    else if (name == "--seconds")
    {
        if (!ReadSeconds(value, options.sampleFrames))
            error = SecondsMessage(value);
        else if (options.sampleFrames == 0)
            error = TooShortMessage(value);
    }
    else if (name == "--seed")
    {
        options.seedGiven = ReadSeed(value, options.seed);
        if (!options.seedGiven)
            error = SeedMessage(value);
    }
    else if (name == "--video")
        ReadVideo(value, options, error);
    else if (name == "--fps")
    {
        if (!ReadSmallWhole(value, RenderOptions::kMaxFps, options.fps))
            error = SmallWholeMessage(name, RenderOptions::kMaxFps, value);
    }
    else if (name == "--scale")
    {
        if (!ReadSmallWhole(value, RenderOptions::kMaxScale, options.scale))
            error = SmallWholeMessage(name, RenderOptions::kMaxScale, value);
    }
    else if (*value == '\0')
        error = "--out needs a file name";
    else
        options.out = value;
    return error.empty();
}

bool TakesValue(const std::string& name)
{
    return name == "--count" || name == "--seconds" || name == "--seed" || name == "--out" || name == "--video" ||
           name == "--fps" || name == "--scale";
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

OptionsOutcome ReadRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error)
{
    error.clear();
    for (int i = 1; i < argc; ++i)
    {
        std::string name = argv[i];
        const char* value = nullptr;
        // Both "--seed 7" and "--seed=7".
        const std::string::size_type equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos)
        {
            value = argv[i] + equals + 1;
            name.erase(equals);
        }
        // The GNU way: --help and --version answer at once, whatever follows.
        if (name == "--help" && value == nullptr)
            return OptionsOutcome::Help;
        if (name == "--version" && value == nullptr)
            return OptionsOutcome::Version;
        if (!TakesValue(name))
        {
            error = (name.compare(0, 1, "-") == 0 ? "unknown option " : "unexpected argument ") +
                    Quoted(argv[i]) + "; see --help";
            return OptionsOutcome::UsageError;
        }
        if (value == nullptr)
        {
            if (i + 1 == argc)
            {
                error = name + " needs a value";
                return OptionsOutcome::UsageError;
            }
            value = argv[++i];
        }
        if (!ReadValue(name, value, options, error))
            return OptionsOutcome::UsageError;
    }
    if (options.out.empty() && options.video.empty())
    {
        error = "--out FILE or --video FILE is required; see --help";
        return OptionsOutcome::UsageError;
    }
    if (SameFile(options.out, options.video))
    {
        error = "--out and --video name the same file, " + Quoted(options.out.c_str());
        return OptionsOutcome::UsageError;
    }
    return OptionsOutcome::Render;
}

std::string RenderUsage()
{
    const std::string video =
        CORVALEN_VIDEO ? "  --video FILE  a video of the field with its sound: .mp4 (H.264, AAC),\n"
                         "                .webm (VP9, Opus) or .mkv (lossless: FFV1, float samples)\n"
                         "  --fps F       pictures a second in the video, 1 to " +
                             std::to_string(RenderOptions::kMaxFps) + " (default " +
                             std::to_string(RenderOptions::kDefaultFps) +
                             ")\n"
                             "  --scale N     each pixel of the window's picture as N x N, 1 to " +
                             std::to_string(RenderOptions::kMaxScale) + " (default " +
                             std::to_string(RenderOptions::kDefaultScale) + ")\n"
                       : "  --video FILE  a video with the sound: not in this build, which writes\n"
                         "                no videos\n"
                         "  --fps F       (with --video)\n"
                         "  --scale N     (with --video)\n";
    return "Usage: corvalen-render [--count N] [--seconds S] [--seed K] [--out FILE]\n"
           "                       [--video FILE [--fps F] [--scale N]]\n"
           "\n"
           "Plays Corvalen's particle field without a window or a sound card and\n"
           "writes what the program would sound like to a WAV file (44100 Hz,\n"
           "stereo, 32-bit float), and what it shows with it to a video, from one\n"
           "run: --out, --video or both.\n"
           "\n"
           "  --count N     particles and voices, " +
           std::to_string(kMinCount) + " to " + std::to_string(kMaxCount) + " (default " +
           std::to_string(kDefaultCount) +
           ")\n"
           "  --seconds S   length in seconds, a decimal number from one sample frame\n"
           "                (1/" +
           std::to_string(kSampleRate) + " s) to " + std::to_string(RenderOptions::kMaxSeconds) + " (default " +
           std::to_string(RenderOptions::kDefaultSeconds) +
           ")\n"
           "  --seed K      seed of the particles' random generator, 0 to " +
           std::to_string(std::numeric_limits<std::uint32_t>::max()) +
           "\n"
           "                (default: the current time); the seed used is printed\n"
           "  --out FILE    the WAV file to write\n" +
           video +
           "  --help        show this text and exit\n"
           "  --version     show the version and exit\n"
           "\n"
           "Each file appears under its name only once it is complete.\n"
           "Exit status: 0 when the files are written, 1 when writing one failed,\n"
           "2 for a bad command line.\n"
           "\n"
           "Full documentation: " CORVALEN_RENDER_MANUAL "\n";
}

std::string RenderVersion()
{
    return "corvalen-render " CORVALEN_VERSION "\n";
}
