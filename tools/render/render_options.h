#ifndef CORVALEN_TOOLS_RENDER_RENDER_OPTIONS_H
#define CORVALEN_TOOLS_RENDER_RENDER_OPTIONS_H

#include "command_line/count_argument.h"
#include "command_line/option_reader.h"
#include "command_line/value_rules.h"
#include "sound/voice_bank.h"
#include "video/video_format.h"

#include <cstdint>
#include <string>
#include <vector>

// What corvalen-render is asked to do.
struct RenderOptions
{
    // The rules the web page shares (command_line/value_rules.h).
    static const int kDefaultSeconds = ::kDefaultSeconds;
    static const int kMaxSeconds = ::kMaxSeconds;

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
    static const int kDefaultFps = kDefaultVideoFps;
    static const int kMaxFps = kMaxVideoFps;
    static const int kDefaultScale = kDefaultVideoScale;
    static const int kMaxScale = kMaxVideoScale;
    std::string video;
    VideoFormat videoFormat = VideoFormat::Mp4;
    int fps = kDefaultFps;
    int scale = kDefaultScale;
    // Given without --video, they would set nothing: a usage error.
    bool fpsGiven = false;
    bool scaleGiven = false;

    // --loudness: the integrated loudness, LUFS, that the files for sharing
    // (.mp4 and .webm) are brought to, kDefaultLoudness (value_rules.h)
    // unless told otherwise; the lossless ones (.mkv, --out) keep the
    // exact mix unless --loudness is given, which then sets every file's,
    // or, "off", keeps every file's exact.
    enum class Loudness
    {
        Default,
        Given,
        Off
    };
    Loudness loudnessChoice = Loudness::Default;
    double loudness = kDefaultLoudness;

    // Whether there is a WAV file, a video, that takes the loudness gain.
    bool WavLevelled() const;
    bool VideoLevelled() const;

    static int DefaultThreads();
};

// Reads the command line (`arguments`: the program's name, then its
// arguments, UTF-8) with the shared option reader (command_line/option_reader.h)
// and strictly, by the rules the web page shares (command_line/value_rules.h):
// --out or --video (or both, naming two files) is required unless --help or
// --version is asked for, --fps and --scale need --video, and a build
// without videos refuses --video. On a usage error, `error`
// holds the one line to show, without the program's name.
ReadOutcome ReadRenderOptions(const std::vector<std::string>& arguments, RenderOptions& options,
                              std::string& error);

// The texts of --help and --version.
std::string RenderUsage();
std::string RenderVersion();

#endif
