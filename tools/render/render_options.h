#ifndef CORVALEN_TOOLS_RENDER_RENDER_OPTIONS_H
#define CORVALEN_TOOLS_RENDER_RENDER_OPTIONS_H

#include "command_line/count_argument.h"
#include "command_line/option_reader.h"
#include "sound/voice_bank.h"
#include "video/video_format.h"

#include <cstdint>
#include <string>
#include <vector>

// What corvalen-render is asked to do.
struct RenderOptions
{
    static const int kDefaultSeconds = 10;
    // Three hours: the longest render whose samples still fit a WAV file's
    // 4 GiB data chunk with room to spare.
    static const int kMaxSeconds = 3 * 60 * 60;

    // The most threads that mix: from 1 to kMaxThreads, by default every
    // processor the system reports.
    static constexpr int kMaxThreads = 256;

    int count = kDefaultCount;
    int threads = DefaultThreads();
    unsigned long long sampleFrames = static_cast<unsigned long long>(kDefaultSeconds) * StreamFormat::kSampleRate;
    bool seedGiven = false;
    std::uint32_t seed = 0;
    std::string out;

    // --video: the pictures, each --scale times the window's opening client
    // area, --fps a second, with the sound.
    static const int kDefaultFps = 50;
    static const int kMaxFps = 100;
    static const int kDefaultScale = 2;
    static const int kMaxScale = 8;
    std::string video;
    VideoFormat videoFormat = VideoFormat::Mp4;
    int fps = kDefaultFps;
    int scale = kDefaultScale;
    // Given without --video, they would set nothing: a usage error.
    bool fpsGiven = false;
    bool scaleGiven = false;

    static int DefaultThreads();
};

// Reads the command line (`arguments`: the program's name, then its
// arguments, UTF-8) with the shared option reader (command_line/option_reader.h)
// and strictly: every value must be whole and in range, "12abc" is an error
// here (unlike corvalen's own count argument), --out or --video (or both,
// naming two files) is required unless --help or --version is asked for,
// --fps and --scale need --video, and a build without videos refuses
// --video. On a usage error, `error`
// holds the one line to show, without the program's name.
ReadOutcome ReadRenderOptions(const std::vector<std::string>& arguments, RenderOptions& options,
                              std::string& error);

enum class RenderValue
{
    Count,
    Seconds,
    Seed
};

// One of corvalen-render's values read alone, as its option reads it, into
// `options`: for the web page, which reads its count, seed and length by
// corvalen-render's rules. On a refusal, `error` holds the line that says
// why in the option's words, the value called `name` in it ("count" on the
// page where the command line says "--count").
bool ReadRenderValue(RenderValue which, const std::string& name, const std::string& text, RenderOptions& options,
                     std::string& error);

// The sample frames in `seconds` seconds, rounded down exactly as the
// decimal text says (no binary rounding of 0.1 and the like). False when the
// text is not a plain decimal number above 0 and at most kMaxSeconds.
bool ReadSeconds(const char* text, unsigned long long& sampleFrames);

// The texts of --help and --version.
std::string RenderUsage();
std::string RenderVersion();

#endif
