/*
 * Turns the command line of corvalen-render into a RenderOptions and decides which of its files
 * get a loudness gain. Each option is a row of one table, whose Take function reads the text into
 * its own field; the same rows supply the help text. ReadRenderOptions runs the table first and
 * then checks what no single row can see: options that this build lacks, or that do not go
 * together. WavLevelled and VideoLevelled are worked out from the finished options, so they mean
 * something only after a successful read.
 */
#include "render_options.h"

#include "platform/quoted.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
// Used only in the --seconds help text; TakeSeconds reads with StreamFormat::kSampleRate itself.
const unsigned long long kSampleRate = StreamFormat::kSampleRate;

// A whole number from `least` to `most`.
bool TakeWhole(const std::string& text, int least, int most, int& value, std::string& problem)
{
    return ReadWholeNumber(text, least, most, value, problem);
}

// The Take functions share one signature so that the table can hold them: false refuses the value,
// and `problem` says why.
bool TakeCount(RenderOptions& options, const std::string& text, std::string& problem)
{
    return ReadStrictCount(text, options.count, problem);
}

bool TakeSeconds(RenderOptions& options, const std::string& text, std::string& problem)
{
    // The length is kept in sample frames, not seconds, because the mix, the WAV file and the
    // progress bar all count in frames: at 44100 Hz, 2 seconds are 88200.
    return ReadLength(text, StreamFormat::kSampleRate, options.sampleFrames, problem);
}

bool TakeSeed(RenderOptions& options, const std::string& text, std::string& problem)
{
    // Every number in the range is a valid seed, 0 included, so only this flag tells Run whether
    // to take one from the time instead.
    options.seedGiven = ReadSeed(text, options.seed, problem);
    return options.seedGiven;
}

bool TakeThreads(RenderOptions& options, const std::string& text, std::string& problem)
{
    return TakeWhole(text, 1, RenderOptions::kMaxThreads, options.threads, problem);
}

bool TakeOut(RenderOptions& options, const std::string& path, std::string&)
{
    options.out = path;
    return true;
}

// The kind of file follows the extension. A build without videos takes any
// name here and refuses --video itself, after the reading.
bool TakeVideo(RenderOptions& options, const std::string& path, std::string& problem)
{
    // On success this also sets videoFormat, which VideoLevelled and the VideoWriter rely on.
    if (CORVALEN_VIDEO && !VideoFormatOf(path, options.videoFormat))
    {
        problem = "must be a name ending in " + VideoExtensions();
        return false;
    }
    options.video = path;
    return true;
}

bool TakeFps(RenderOptions& options, const std::string& text, std::string& problem)
{
    // Records that the option was on the command line: a value equal to the default could not show
    // it, and WithoutTheirVideo needs to know.
    options.fpsGiven = true;
    return TakeWhole(text, 1, RenderOptions::kMaxFps, options.fps, problem);
}

bool TakeScale(RenderOptions& options, const std::string& text, std::string& problem)
{
    options.scaleGiven = true;
    return TakeWhole(text, 1, RenderOptions::kMaxScale, options.scale, problem);
}

bool TakeLoudness(RenderOptions& options, const std::string& text, std::string& problem)
{
    bool off = false;
    if (!ReadLoudness(text, off, options.loudness, problem))
        return false;
    // Default stays distinct from Given because it levels only a lossy video, while Given levels
    // every file. With Off no file is levelled, so options.loudness is then not used.
    options.loudnessChoice = off ? RenderOptions::Loudness::Off : RenderOptions::Loudness::Given;
    return true;
}

std::string LoudnessHelp()
{
    if (!CORVALEN_LOUDNESS)
        return "the files' loudness: not in this build, which writes the exact mix";
    char fallback[16];
    // %g drops trailing zeros, so -16.0 would read -16; its longest output for a double fits the
    // 16 bytes.
    std::snprintf(fallback, sizeof fallback, "%g", kDefaultLoudness);
    return "the integrated loudness (EBU R128), from " + std::to_string(kMinLoudness) + " to " +
           std::to_string(kMaxLoudness) + " LUFS, of every file written, true peak at most -1 dBTP; " +
           "or off, the exact mix in every file. By default the .mp4 and .webm are at " + fallback +
           " LUFS and the .mkv and the WAV file hold the exact mix";
}

// --fps or --scale (or both) given for a video that is not asked for.
std::string WithoutTheirVideo(const RenderOptions& options)
{
    // An empty result means there is nothing to complain of.
    if (!options.video.empty() || (!options.fpsGiven && !options.scaleGiven))
        return "";
    if (options.fpsGiven && options.scaleGiven)
        return "--fps and --scale need --video FILE; see --help";
    // Exactly one of the two was given here: --fps 30 alone yields "--fps needs --video FILE".
    return std::string(options.fpsGiven ? "--fps" : "--scale") + " needs --video FILE; see --help";
}

// --help's lines for the video's options: where this build writes no
// videos they are still listed, so that --help and the manual page agree
// everywhere, and say so.
std::string VideoHelp()
{
    if (!CORVALEN_VIDEO)
        return "a video with the sound: not in this build, which writes no videos";
    const std::string kinds = EveryVideoKind([](const VideoKind& kind) {
        return std::string(kind.extension) + " (" + (kind.lossless ? "lossless: " : "") + kind.pictureCodec + ", " +
               kind.soundCodec + ")";
    });
    return "a video of the field with its sound, from the same run as --out: " + kinds +
           "; it appears only once complete";
}

// The lower limit of 1 is written out here and again in TakeFps and TakeScale; the three must
// agree.
std::string VideoValueHelp(const std::string& what, int most, int fallback)
{
    if (!CORVALEN_VIDEO)
        return "(with --video)";
    return what + ", 1 to " + std::to_string(most) + " (default " + std::to_string(fallback) + ")";
}

// corvalen-render's options, one row each: adding one is a row here (with
// the field it fills in RenderOptions), and a paragraph in
// packaging/corvalen-render.1.in and in README.md.
const OptionTable<RenderOptions>& Options()
{
    // Built once, on the first call, so the thread count in the help is the one found then.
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
            {"--threads", "N",
             "threads that mix, 1 to " + std::to_string(RenderOptions::kMaxThreads) +
                 " (default: every processor the system reports, here " +
                 std::to_string(RenderOptions::DefaultThreads()) + "); the files are the same with any number",
             TakeThreads},
            {"--out", "FILE", "the WAV file to write; it appears only once complete", TakeOut, true},
            {"--video", "FILE", VideoHelp(), TakeVideo, true},
            {"--fps", "F",
             VideoValueHelp("pictures a second in the video", RenderOptions::kMaxFps, RenderOptions::kDefaultFps),
             TakeFps},
            {"--scale", "N",
             VideoValueHelp("each pixel of the window's picture as N x N pixels in the video",
                            RenderOptions::kMaxScale, RenderOptions::kDefaultScale),
             TakeScale},
            {"--loudness", "LUFS", LoudnessHelp(), TakeLoudness},
        });
    return table;
}

HelpText Help()
{
    // The exit statuses in this text repeat kWriteStatus (1) and kUsageStatus (2) of main.cpp.
    return HelpText{"[OPTION]... --out FILE | --video FILE",
                    {"Plays Corvalen's particle field without a window or a sound card and writes what the "
                     "program would sound like to a WAV file (44100 Hz, stereo, 32-bit float), and what it shows "
                     "with it to a video, from one run: --out, --video or both."},
                    {"Exit status: 0 when the files are written, 1 when writing one failed, 2 for a bad command "
                     "line."}};
}
}

ReadOutcome ReadRenderOptions(const std::vector<std::string>& arguments, RenderOptions& options,
                              std::string& error)
{
    const ReadOutcome outcome = Options().Read(arguments, options, nullptr, error);
    if (outcome != ReadOutcome::Go)
        return outcome;
    // The first complaint that applies wins, with the build's limits ahead of bad combinations.
    // Without loudness support even "--loudness off" is refused, since the choice is then no
    // longer Default.
    if (!CORVALEN_VIDEO && !options.video.empty())
        error = "--video: this build writes no videos (--out writes the sound)";
    else if (!CORVALEN_LOUDNESS && options.loudnessChoice != RenderOptions::Loudness::Default)
        error = "--loudness: this build measures no loudness (its files hold the exact mix)";
    else if (!WithoutTheirVideo(options).empty())
        error = WithoutTheirVideo(options);
    else if (platform::ReachOneFile(options.out, options.video))
        error = "--out and --video name the same file, " + platform::Quoted(options.out, platform::kQuotedWhole);
    // The outcome rests on `error` alone, so the caller must pass it in empty, as Run does.
    return error.empty() ? ReadOutcome::Go : ReadOutcome::UsageError;
}

std::string RenderUsage()
{
    return Options().Help(Help(), TextLayout::Terminal);
}

std::string RenderVersion()
{
    return Options().Version();
}

bool RenderOptions::WavLevelled() const
{
    // The WAV file holds the exact mix unless a loudness was asked for by number.
    return CORVALEN_LOUDNESS && !out.empty() && loudnessChoice == Loudness::Given;
}

bool RenderOptions::VideoLevelled() const
{
    // With "--out a.wav --video b.mp4" and no --loudness, the video is levelled and the WAV file
    // is not; Render then mixes twice, first to measure. The test for a name comes first because
    // videoFormat is chosen only along with one.
    return CORVALEN_LOUDNESS && !video.empty() &&
           (loudnessChoice == Loudness::Given ||
            (loudnessChoice == Loudness::Default && !VideoKindOf(videoFormat).lossless));
}

int RenderOptions::DefaultThreads()
{
    // 0 where the system does not say.
    const unsigned processors = std::thread::hardware_concurrency();
    // Capped first, then raised to at least 1: an unknown count of 0 gives one thread, and
    // anything above kMaxThreads gives kMaxThreads, so the default stays within what --threads
    // accepts.
    return static_cast<int>(std::max(1u, std::min<unsigned>(processors, kMaxThreads)));
}
