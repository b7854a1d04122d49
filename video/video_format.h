#ifndef CORVALEN_VIDEO_VIDEO_FORMAT_H
#define CORVALEN_VIDEO_VIDEO_FORMAT_H

#include <string>

// The kinds of video file corvalen-render writes, chosen by the name's
// extension (in any case): pictures and sound for sharing in .mp4 (H.264
// and AAC) and .webm (VP9 and Opus), and lossless in .mkv (FFV1 in RGB and
// the render's own 32-bit float samples). Plain code, no FFmpeg: the
// command line is read with it where no video can be written.
enum class VideoFormat
{
    Mp4,
    Webm,
    Mkv
};

// The extensions, for messages.
const char* const kVideoExtensions = ".mp4, .webm or .mkv";

// False when the name ends in none of the extensions.
inline bool VideoFormatOf(const std::string& name, VideoFormat& format)
{
    const std::string::size_type dot = name.find_last_of("./\\");
    if (dot == std::string::npos || name[dot] != '.')
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (extension == "mp4")
        format = VideoFormat::Mp4;
    else if (extension == "webm")
        format = VideoFormat::Webm;
    else if (extension == "mkv")
        format = VideoFormat::Mkv;
    else
        return false;
    return true;
}

#endif
