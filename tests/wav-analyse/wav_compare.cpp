// wav-compare [--bits N] RECORDING CAPTURE
//
// Finds the stereo CAPTURE (what the sound server played, recorded from its
// monitor) inside the stereo RECORDING (what the program says it handed to
// the device), frame by frame, in order. The server may add silence (when
// the program was late) and may drop frames the program handed over (when
// the device was reset after such an underrun); what it never can is play a
// sound frame the program did not hand over. So every sounding frame of the
// capture must be found in the recording, after the frames found before it.
//
// Prints, one "name value" pair per line:
//   matched N        capture frames found in the recording, in order
//   silence-added N  silent capture frames not in the recording
//   dropped N        recording frames between matches that the capture lacks
//   missing N        sounding capture frames not in the recording where they
//                    belong: a gap in the recording
//   start N          the recording frame where the capture's first match lies
// Exits 1 when a file cannot be read or no sounding capture frame is found.
//
// Frames match when their samples are identical; with --bits N, when they
// differ by at most three steps of N-bit samples: the device was handed the
// recording's samples converted to N bits (as Windows' MME takes them, by
// PortAudio's conversion, which scales by 2^(N-1) - 1, dithers and
// truncates: up to some two steps off).

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// Frames compared at once to find where a stretch of the capture lies.
const long kAnchorFrames = 64;
// How far ahead of the last match the search goes: a few seconds.
const long kSearchFrames = 44100 * 5;
// How far apart two samples of matching frames may be.
float g_tolerance = 0.0f;

bool Read(const char* name, std::vector<float>& samples)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(name, SFM_READ, &info);
    if (file == nullptr || info.channels != 2)
    {
        std::fprintf(stderr, "wav-compare: %s: %s\n", name, file ? "not stereo" : sf_strerror(nullptr));
        return false;
    }
    samples.resize(static_cast<std::size_t>(info.frames * 2));
    samples.resize(static_cast<std::size_t>(sf_readf_float(file, samples.data(), info.frames) * 2));
    sf_close(file);
    return true;
}

long Frames(const std::vector<float>& samples)
{
    return static_cast<long>(samples.size() / 2);
}

bool SameFrame(const std::vector<float>& a, long i, const std::vector<float>& b, long j)
{
    return std::fabs(a[2 * i] - b[2 * j]) <= g_tolerance && std::fabs(a[2 * i + 1] - b[2 * j + 1]) <= g_tolerance;
}

bool Silent(const std::vector<float>& samples, long i)
{
    return samples[2 * i] == 0.0f && samples[2 * i + 1] == 0.0f;
}

// The first recording frame from `from` on where the capture's frames from
// `at` on (as many as it has, up to kAnchorFrames) follow one another; -1
// when there is none within kSearchFrames.
long Find(const std::vector<float>& recording, long from, const std::vector<float>& capture, long at)
{
    const long length = std::min(kAnchorFrames, Frames(capture) - at);
    for (long j = from; j + length <= Frames(recording) && j < from + kSearchFrames; ++j)
    {
        long k = 0;
        while (k < length && SameFrame(capture, at + k, recording, j + k))
            ++k;
        if (k == length)
            return j;
    }
    return -1;
}
}

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--bits") == 0)
    {
        const int bits = std::atoi(argv[2]);
        if (bits < 2 || bits > 24)
            return 1;
        g_tolerance = 3.0f / static_cast<float>(1L << (bits - 1));
        argv += 2;
        argc -= 2;
    }
    std::vector<float> recording;
    std::vector<float> capture;
    if (argc != 3 || !Read(argv[1], recording) || !Read(argv[2], capture))
        return 1;
    long i = 0;
    while (i < Frames(capture) && Silent(capture, i))
        ++i;
    long start = -1;
    for (long from = 0; i < Frames(capture) && start < 0 && from < Frames(recording); from += kSearchFrames)
        start = Find(recording, from, capture, i);
    if (start < 0)
    {
        std::fprintf(stderr, "wav-compare: the capture's first sound is nowhere in the recording\n");
        return 1;
    }
    long matched = 0, silenceAdded = 0, dropped = 0, missing = 0;
    long j = start;
    for (; i < Frames(capture); ++i)
    {
        if (j < Frames(recording) && SameFrame(capture, i, recording, j))
        {
            ++matched;
            ++j;
            continue;
        }
        if (Silent(capture, i))
        {
            ++silenceAdded;
            continue;
        }
        const long next = Find(recording, j, capture, i);
        if (next < 0)
        {
            ++missing;
            continue;
        }
        dropped += next - j;
        j = next;
        --i;
    }
    std::printf("matched %ld\nsilence-added %ld\ndropped %ld\nmissing %ld\nstart %ld\n", matched, silenceAdded,
                dropped, missing, start);
    return 0;
}
