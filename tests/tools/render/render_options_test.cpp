/*
 * Feeds argument lists straight to ReadRenderOptions, without starting the program, and checks the
 * outcome, the options it fills in and the error text. Accepted lists and the help and version
 * cases go through the helper Read, which drops the error text; the table of refused lists calls
 * ReadRenderOptions itself because it compares that text. CORVALEN_VIDEO and CORVALEN_LOUDNESS
 * decide which cases are compiled, and a build without one of them expects that option to be
 * refused with a message of its own. The limits tested as accepted in one place are tested from
 * just outside in the table of refusals, so a changed range has to be changed in both.
 */
#include "tools/render/render_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Sample frames per second, written out here rather than taken from the program, so the expected
// lengths do not follow a change of rate there by themselves.
const unsigned long long kRate = 44100;

// Returns only the outcome and leaves the parsed values in `options`. The error text is lost here,
// so a test that needs it has to call ReadRenderOptions directly.
ReadOutcome Read(std::vector<std::string> args, RenderOptions& options)
{
    // ReadRenderOptions expects the program's name first, as in argv; without it the first real
    // option would sit in that place. `args` is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), "corvalen-render");
    std::string error;
    return ReadRenderOptions(args, options, error);
}

TEST(RenderOptionsRead, DefaultsAndEveryOptionInBothSpellings)
{
    RenderOptions defaults;
    ASSERT_EQ(Read({"--out", "a.wav"}, defaults), ReadOutcome::Go);
    EXPECT_EQ(defaults.count, 100);
    // Ten seconds by default: 10 x 44100 = 441000 sample frames.
    EXPECT_EQ(defaults.sampleFrames, 10 * kRate);
    EXPECT_FALSE(defaults.seedGiven);
    EXPECT_EQ(defaults.out, "a.wav");
    // The default depends on the program's own choice, so it is compared with DefaultThreads()
    // instead of a fixed number; the next check keeps it inside the accepted range, which starts
    // at 1.
    EXPECT_EQ(defaults.threads, RenderOptions::DefaultThreads());
    EXPECT_GE(defaults.threads, 1);

    RenderOptions given;
    // The highest accepted count, seed and thread number, with "--name value" and "--name=value"
    // mixed in one command line.
    ASSERT_EQ(Read({"--count", "1000000", "--seconds=0.5", "--seed", "4294967295", "--threads", "256", "--out=b.wav"},
                   given),
              ReadOutcome::Go);
    EXPECT_EQ(given.threads, 256);
    EXPECT_EQ(given.count, 1000000);
    // 0.5 s x 44100 = 22050 sample frames.
    EXPECT_EQ(given.sampleFrames, kRate / 2);
    EXPECT_TRUE(given.seedGiven);
    EXPECT_EQ(given.seed, 4294967295u);
    EXPECT_EQ(given.out, "b.wav");

    RenderOptions lowest;
    // The lowest accepted count, seed and thread number.
    ASSERT_EQ(Read({"--count=1", "--seed=0", "--threads=1", "--out", "c.wav"}, lowest), ReadOutcome::Go);
    EXPECT_EQ(lowest.threads, 1);
    EXPECT_EQ(lowest.count, 1);
    // Seed 0 is a real seed, so seedGiven has to tell it apart from no seed at all; testing the
    // number for zero would not.
    EXPECT_TRUE(lowest.seedGiven);
    EXPECT_EQ(lowest.seed, 0u);
}

#if CORVALEN_VIDEO
// The kind of video follows the extension, in any case; --out may come too.
TEST(RenderOptionsRead, VideoKindsSizesAndRates)
{
    RenderOptions defaults;
    // --video alone is enough of an output: the read succeeds and `out` stays empty.
    ASSERT_EQ(Read({"--video", "a.mp4"}, defaults), ReadOutcome::Go);
    EXPECT_EQ(defaults.video, "a.mp4");
    EXPECT_EQ(defaults.videoFormat, VideoFormat::Mp4);
    EXPECT_EQ(defaults.out, "");
    EXPECT_EQ(defaults.fps, 50);
    EXPECT_EQ(defaults.scale, 2);

    RenderOptions given;
    // The folder's name ends in .mp4 but the file's in .WebM, so the kind must come from the end
    // of the whole path. 100 and 8 are the highest accepted rate and scale.
    ASSERT_EQ(Read({"--video=dir.mp4/Café.WebM", "--out", "a.wav", "--fps", "100", "--scale=8"}, given),
              ReadOutcome::Go);
    EXPECT_EQ(given.videoFormat, VideoFormat::Webm);
    EXPECT_EQ(given.out, "a.wav");
    EXPECT_EQ(given.fps, 100);
    EXPECT_EQ(given.scale, 8);

    RenderOptions lossless;
    // A name that is nothing but the extension still counts as ending in it. 1 is the lowest
    // accepted value for both rate and scale.
    ASSERT_EQ(Read({"--video", ".mkv", "--fps=1", "--scale", "1"}, lossless), ReadOutcome::Go);
    EXPECT_EQ(lossless.videoFormat, VideoFormat::Mkv);
    EXPECT_EQ(lossless.fps, 1);
    EXPECT_EQ(lossless.scale, 1);
}
#endif

#if CORVALEN_LOUDNESS
// One command line and what it should mean for the loudness of each output.
struct LoudnessCase
{
    std::vector<std::string> args;
    // Also false when no WAV file was asked for, as with --video a.mkv and --loudness -18, where
    // only the video is levelled.
    bool wavLevelled;
    bool videoLevelled;
    // Expected even when nothing is levelled: "off" leaves the value at its default of -16.
    double loudness;
};

// The files for sharing take -16 LUFS unless told otherwise; the lossless
// ones keep the exact mix unless --loudness is given; "off" keeps every
// file exact. The value may be signed, whole or not, to the range's ends.
TEST(RenderOptionsRead, LoudnessGoesToTheFilesItShould)
{
    // When --loudness is repeated the last one counts: "off" followed by "-20" levels to -20. With
    // both outputs and no --loudness, an .mp4 or .webm is levelled while the WAV beside it is not.
    const LoudnessCase cases[] = {
        {{"--out", "a.wav"}, false, false, -16.0},
        {{"--out", "a.wav", "--loudness", "-23"}, true, false, -23.0},
        {{"--out", "a.wav", "--loudness=off"}, false, false, -16.0},
        {{"--out", "a.wav", "--loudness", "-40"}, true, false, -40.0},
        {{"--out", "a.wav", "--loudness", "-10.0"}, true, false, -10.0},
        {{"--out", "a.wav", "--loudness", "-14.25"}, true, false, -14.25},
        {{"--out", "a.wav", "--loudness", "off", "--loudness", "-20"}, true, false, -20.0},
#if CORVALEN_VIDEO
        {{"--video", "a.mp4"}, false, true, -16.0},
        {{"--video", "a.WEBM", "--out", "a.wav"}, false, true, -16.0},
        {{"--video", "a.mkv", "--out", "a.wav"}, false, false, -16.0},
        {{"--video", "a.mkv", "--loudness", "-18"}, false, true, -18.0},
        {{"--video", "a.mp4", "--out", "a.wav", "--loudness", "-14"}, true, true, -14.0},
        {{"--video", "a.webm", "--out", "a.wav", "--loudness", "off"}, false, false, -16.0},
#endif
    };
    for (const LoudnessCase& c : cases)
    {
        RenderOptions options;
        std::string joined;
        for (const std::string& arg : c.args)
            joined += arg + " ";
        // A failed read ends the whole test, since the options checked below would mean nothing;
        // `joined` names the command line at fault.
        ASSERT_EQ(Read(c.args, options), ReadOutcome::Go) << joined;
        EXPECT_EQ(options.WavLevelled(), c.wavLevelled) << joined;
        EXPECT_EQ(options.VideoLevelled(), c.videoLevelled) << joined;
        // An exact comparison of doubles works because every expected value, -14.25 included, has
        // an exact binary form. A new case such as -16.1 would rely on both sides rounding alike.
        EXPECT_EQ(options.loudness, c.loudness) << joined;
    }
}
#endif

TEST(RenderOptionsRead, HelpAndVersionNeedNoOutput)
{
    RenderOptions options;
    EXPECT_EQ(Read({"--help"}, options), ReadOutcome::Help);
    // Reading goes from left to right and stops at --help, so the unknown option after it is never
    // reported.
    EXPECT_EQ(Read({"--count", "5", "--help", "--bogus"}, options), ReadOutcome::Help);
    EXPECT_EQ(Read({"--version"}, options), ReadOutcome::Version);
    EXPECT_EQ(Read({"--seed", "5", "--version", "--bogus"}, options), ReadOutcome::Version);
    // A flag with a value attached is a usage error, even though the rest of the line is valid.
    EXPECT_EQ(Read({"--version=1", "--out", "a.wav"}, options), ReadOutcome::UsageError);
}

struct StrictCase
{
    std::vector<std::string> args;
    // The complete text expected, including the refused value in quotes exactly as it was typed.
    const char* message;
};

// The program's own count argument reads "12abc" as 12; here every value is
// checked whole, and seeds that would wrap around 32 bits are refused.
TEST(RenderOptionsRead, MalformedValuesAreRefusedWithTheirMessage)
{
    // The seeds sit where narrowing would hide the mistake: 4294967296 is 2^32 and would become 0,
    // 18446744073709551617 is 2^64 + 1 and would become 1. The longer rows of nines do not fit in
    // 64 bits either. Cases outside the #if blocks must give the same message in every build, such
    // as --fps without --video or an empty --loudness. "./a.mkv" and "a.mkv" must be recognised as
    // one file, with the message quoting the spelling given to --out.
    const StrictCase cases[] = {
        {{"--count", "12abc"}, "--count must be a whole number from 1 to 1000000, not \"12abc\""},
        {{"--count", " 12"}, "--count must be a whole number from 1 to 1000000, not \" 12\""},
        {{"--count", "+12"}, "--count must be a whole number from 1 to 1000000, not \"+12\""},
        {{"--count", "99999999999999999999999"},
         "--count must be a whole number from 1 to 1000000, not \"99999999999999999999999\""},
        {{"--seed", "-1"}, "--seed must be a whole number from 0 to 4294967295, not \"-1\""},
        {{"--seed", "4294967296"}, "--seed must be a whole number from 0 to 4294967295, not \"4294967296\""},
        {{"--seed", "18446744073709551617"},
         "--seed must be a whole number from 0 to 4294967295, not \"18446744073709551617\""},
        {{"--threads", "0"}, "--threads must be a whole number from 1 to 256, not \"0\""},
        {{"--threads", "257"}, "--threads must be a whole number from 1 to 256, not \"257\""},
        {{"--threads", "2x"}, "--threads must be a whole number from 1 to 256, not \"2x\""},
        {{"--threads", "-2"}, "--threads must be a whole number from 1 to 256, not \"-2\""},
        {{"--threads", "99999999999999999999999"},
         "--threads must be a whole number from 1 to 256, not \"99999999999999999999999\""},
        {{"--out", ""}, "--out needs a value that is not empty; see --help"},
        {{"--out=a.wav", "--help=yes"}, "--help takes no value; see --help"},
        {{"--out=a.wav", "-c", "5"}, "unknown option \"-c\"; see --help"},
        {{"--count", "5"}, "--out FILE or --video FILE is required; see --help"},
        {{"--out", "a.wav", "--fps", "30"}, "--fps needs --video FILE; see --help"},
        {{"--scale=3", "--out", "a.wav"}, "--scale needs --video FILE; see --help"},
        {{"--out", "a.wav", "--scale", "3", "--fps", "30"}, "--fps and --scale need --video FILE; see --help"},
        {{"--out=a.wav", "--loudness", ""}, "--loudness needs a value that is not empty; see --help"},
#if CORVALEN_LOUDNESS
        {{"--out=a.wav", "--loudness", "-9"}, "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-9\""},
        {{"--out=a.wav", "--loudness", "-40.5"},
         "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-40.5\""},
        {{"--out=a.wav", "--loudness", "16"}, "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"16\""},
        {{"--out=a.wav", "--loudness", "-16 LUFS"},
         "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-16 LUFS\""},
        {{"--out=a.wav", "--loudness", "-1.6e1"},
         "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-1.6e1\""},
        {{"--out=a.wav", "--loudness", "-"}, "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-\""},
        {{"--out=a.wav", "--loudness", "--16"},
         "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"--16\""},
        {{"--out=a.wav", "--loudness", "-16,5"},
         "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-16,5\""},
        {{"--out=a.wav", "--loudness", "OFF"}, "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"OFF\""},
        {{"--out=a.wav", "--loudness", "-99999999999999999999999"},
         "--loudness must be a loudness in LUFS from -40 to -10, or off, not \"-99999999999999999999999\""},
#else
        {{"--out=a.wav", "--loudness", "-16"}, "--loudness: this build measures no loudness (its files hold the exact mix)"},
#endif
#if CORVALEN_VIDEO
        {{"--video", "a.avi"}, "--video must be a name ending in .mp4, .webm or .mkv, not \"a.avi\""},
        {{"--video", "a.wav"}, "--video must be a name ending in .mp4, .webm or .mkv, not \"a.wav\""},
        {{"--video", "mp4"}, "--video must be a name ending in .mp4, .webm or .mkv, not \"mp4\""},
        {{"--video", "a.mp4/b"}, "--video must be a name ending in .mp4, .webm or .mkv, not \"a.mp4/b\""},
        {{"--video", "a.mp4.part"}, "--video must be a name ending in .mp4, .webm or .mkv, not \"a.mp4.part\""},
        {{"--video", ""}, "--video needs a value that is not empty; see --help"},
        {{"--video=a.mkv", "--out=a.mkv"}, "--out and --video name the same file, \"a.mkv\""},
        {{"--video=a.mkv", "--out=./a.mkv"}, "--out and --video name the same file, \"./a.mkv\""},
        {{"--video=a.mp4", "--fps", "0"}, "--fps must be a whole number from 1 to 100, not \"0\""},
        {{"--video=a.mp4", "--fps", "101"}, "--fps must be a whole number from 1 to 100, not \"101\""},
        {{"--video=a.mp4", "--fps", "29.97"}, "--fps must be a whole number from 1 to 100, not \"29.97\""},
        {{"--video=a.mp4", "--scale", "0"}, "--scale must be a whole number from 1 to 8, not \"0\""},
        {{"--video=a.mp4", "--scale", "9"}, "--scale must be a whole number from 1 to 8, not \"9\""},
        {{"--video=a.mp4", "--scale", "-2"}, "--scale must be a whole number from 1 to 8, not \"-2\""},
#else
        {{"--video", "a.mp4"}, "--video: this build writes no videos (--out writes the sound)"},
#endif
    };
    for (const StrictCase& c : cases)
    {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "corvalen-render");
        // New for each case, so neither options nor an error text left by the case before can make
        // this one pass.
        RenderOptions options;
        std::string error;
        // EXPECT rather than ASSERT lets the remaining cases run after a failure; the message
        // identifies the case.
        EXPECT_EQ(ReadRenderOptions(args, options, error), ReadOutcome::UsageError)
            << c.message;
        EXPECT_EQ(error, c.message);
    }
}
}
