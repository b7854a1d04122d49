#ifndef CORVALEN_VIDEO_VIDEO_FORMAT_H
#define CORVALEN_VIDEO_VIDEO_FORMAT_H

#include <cstddef>
#include <string>

// The kinds of video file corvalen-render writes, chosen by the name's
// extension (in any case): pictures and sound for sharing in .mp4 (H.264
// and AAC) and .webm (VP9 and Opus), and lossless in .mkv (FFV1 in RGB and
// the render's own 32-bit float samples). Plain code, no FFmpeg: the
// command line is read with it where no video can be written, and the web
// edition's module tells its page from it what a shared video holds.
enum class VideoFormat
{
    Mp4,
    Webm,
    Mkv
};

// One kind of file: its name, its container and codecs, and their rates.
// The codecs are named twice: as FFmpeg's encoders, which a system's
// libraries may lack, and as people know them, for messages and --help.
struct VideoKind
{
    VideoFormat format;
    const char* extension; // with its dot
    const char* mediaType; // as the web types a file
    const char* muxer;     // FFmpeg's name for the container
    const char* pictureEncoder;
    const char* pictureCodec;
    const char* soundEncoder;
    const char* soundCodec;
    // The sound track's sample frames a second: Opus takes 48 kHz, not
    // the render's 44.1, so a .webm's sound is resampled.
    int sampleRate;
    // The sound's bits a second; 0 where it is lossless.
    int soundBitRate;
    // For archives and tests rather than for sharing: decoded, the file
    // gives back the render's pictures and samples exactly.
    bool lossless;
};

// Every kind, in the order --help and the messages name them.
inline constexpr VideoKind kVideoKinds[] = {
    {VideoFormat::Mp4, ".mp4", "video/mp4", "mp4", "libx264", "H.264", "aac", "AAC", 44100, 160000, false},
    {VideoFormat::Webm, ".webm", "video/webm", "webm", "libvpx-vp9", "VP9", "libopus", "Opus", 48000, 128000, false},
    {VideoFormat::Mkv, ".mkv", "video/x-matroska", "matroska", "ffv1", "FFV1", "pcm_f32le", "float samples", 44100,
     0, true},
};
inline constexpr std::size_t kVideoKindCount = sizeof kVideoKinds / sizeof kVideoKinds[0];

inline constexpr const VideoKind& VideoKindOf(VideoFormat format)
{
    std::size_t i = 0;
    while (i + 1 < kVideoKindCount && kVideoKinds[i].format != format)
        ++i;
    return kVideoKinds[i];
}
static_assert(VideoKindOf(VideoFormat::Mp4).format == VideoFormat::Mp4 &&
                  VideoKindOf(VideoFormat::Webm).format == VideoFormat::Webm &&
                  VideoKindOf(VideoFormat::Mkv).format == VideoFormat::Mkv,
              "every kind of file has its row");

// Every kind as a sentence lists them, "A, B or C", each as `described`
// (VideoKind to std::string) says.
template <typename Described>
std::string EveryVideoKind(Described described)
{
    std::string text;
    for (std::size_t i = 0; i < kVideoKindCount; ++i)
        text += (i == 0 ? "" : i + 1 == kVideoKindCount ? " or " : ", ") + described(kVideoKinds[i]);
    return text;
}

// The extensions, for messages: ".mp4, .webm or .mkv".
inline std::string VideoExtensions()
{
    return EveryVideoKind([](const VideoKind& kind) { return std::string(kind.extension); });
}

// False when the name ends in none of the extensions.
inline bool VideoFormatOf(const std::string& name, VideoFormat& format)
{
    const std::string::size_type dot = name.find_last_of("./\\");
    if (dot == std::string::npos || name[dot] != '.')
        return false;
    std::string extension = name.substr(dot);
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const VideoKind& kind : kVideoKinds)
    {
        if (extension == kind.extension)
        {
            format = kind.format;
            return true;
        }
    }
    return false;
}

#endif
