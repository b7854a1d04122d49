#ifndef CORVALEN_VIDEO_PICTURE_TIMES_H
#define CORVALEN_VIDEO_PICTURE_TIMES_H

// A video's pictures against its sound, for corvalen-render --video and
// the web page's videos alike: picture i shows the field as it stands when
// sample frame floor(i x sampleRate / picturesPerSecond) is played, and the
// video has a picture for every such sample frame of its sound. Plain code,
// read where no video can be written too.

// The sample frame whose field picture `picture` shows.
inline unsigned long long PictureSampleFrame(unsigned long long picture, int picturesPerSecond, int sampleRate)
{
    return picture * static_cast<unsigned long long>(sampleRate) / static_cast<unsigned long long>(picturesPerSecond);
}

// The pictures of a video of `sampleFrames` sample frames.
inline unsigned long long PictureCount(unsigned long long sampleFrames, int picturesPerSecond, int sampleRate)
{
    const unsigned long long rate = static_cast<unsigned long long>(sampleRate);
    return (sampleFrames * static_cast<unsigned long long>(picturesPerSecond) + rate - 1) / rate;
}

#endif
