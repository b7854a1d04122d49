#ifndef CORVALEN_SOUND_STREAM_FORMAT_H
#define CORVALEN_SOUND_STREAM_FORMAT_H

// The one format every stream of ours has, live and offline: the rate the
// voices are mixed at, into this many channels (interleaved: left, right).
// The sound card, the WAV file, the video's sound track and the page's
// audio context all take it as it is.
struct StreamFormat
{
    static const int kSampleRate = 44100;
    static const int kChannels = 2;
};

#endif
