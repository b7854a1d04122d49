#ifndef CORVALEN_VIDEO_VIDEO_ENCODER_H
#define CORVALEN_VIDEO_VIDEO_ENCODER_H

#include "video/video_format.h"

#include <memory>
#include <string>

// One video file: pictures and stereo 44100 Hz float sound, encoded and
// muxed by FFmpeg's libraries, written through a SafeFile (a hidden
// temporary name renamed into place by Commit; nothing left behind by a
// failure or by Abandon). One thread at a time.
class VideoEncoder
{
public:
    // `name` is UTF-8 text, as given on the command line.
    explicit VideoEncoder(std::string name);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Each returns false with the reason in `error` (one line, naming the
    // file); the file is then abandoned. Open takes the pictures' size and
    // how many come a second; a size the format's codec cannot take (odd
    // sizes in 4:2:0) gets one black column or row more on the right or at
    // the bottom.
    bool Open(VideoFormat format, int width, int height, int picturesPerSecond, std::string& error);
    // The next picture: width x height RGB pixels, row by row.
    bool AddPicture(const unsigned char* rgb, std::string& error);
    // The next `frames` sample frames, interleaved left and right.
    bool AddSamples(const float* interleaved, unsigned long frames, std::string& error);
    bool Commit(std::string& error);
    void Abandon();

private:
    bool Fail(const std::string& reason, std::string& error);

    // The file being made, its muxer and its tracks.
    struct Output;
    std::unique_ptr<Output> m_output;
    std::string m_name;
};

#endif
