#ifndef CORVALEN_TOOLS_RENDER_RENDER_OPTIONS_H
#define CORVALEN_TOOLS_RENDER_RENDER_OPTIONS_H

#include "field/count_argument.h"
#include "sound/voice_bank.h"
#include "video/video_format.h"

#include <cstdint>
#include <string>

// What corvalen-render is asked to do.
struct RenderOptions
{
    static const int kDefaultSeconds = 10;
    // Three hours: the longest render whose samples still fit a WAV file's
    // 4 GiB data chunk with room to spare.
    static const int kMaxSeconds = 3 * 60 * 60;

    int count = kDefaultCount;
    unsigned long long sampleFrames = static_cast<unsigned long long>(kDefaultSeconds) * VoiceBank::kSampleRate;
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
};

enum class OptionsOutcome
{
    Render,
    Help,
    Version,
    UsageError
};

// Reads the command line strictly: every value must be whole and in range,
// "12abc" is an error here (unlike the program's own count argument), and
// --out is required unless --help or --version is asked for. On a usage error, `error`
// holds the one line to show, without the program's name.
OptionsOutcome ReadRenderOptions(int argc, const char* const* argv, RenderOptions& options, std::string& error);

// The sample frames in `seconds` seconds, rounded down exactly as the
// decimal text says (no binary rounding of 0.1 and the like). False when the
// text is not a plain decimal number above 0 and at most kMaxSeconds.
bool ReadSeconds(const char* text, unsigned long long& sampleFrames);

// The texts of --help and --version.
std::string RenderUsage();
std::string RenderVersion();

#endif
