#ifndef CORVALEN_SOUND_MIXER_H
#define CORVALEN_SOUND_MIXER_H

#include <vector>

struct VoiceBank;

namespace mixer
{
// The mix's unit of work: each voice's frequency, amplitude and pan are read
// once per stretch of up to this many sample frames, and its voices are
// added one after another through it.
constexpr int kStretchFrames = 256;
}

// Mixes frameCount interleaved stereo frames of every voice into output:
// each voice's square wave weighted by its amplitude, split linearly between
// left and right by its pan, the sums scaled by 1/count. Allocates nothing,
// takes no lock and makes no system call: it runs on the audio thread.
//
// The result is exactly, bit for bit, that of the plain order: for each
// frame, every voice in order, each ticked once, the two float accumulators
// rounded after each voice. Each voice's frequency, amplitude and pan are
// read once per stretch (mixer::kStretchFrames).
//
// Once the bank's `hush` is set, the mix gives silence (every sample +0)
// at once, even in the middle of a buffer.
void MixVoices(VoiceBank& voices, float* output, unsigned long frameCount);

// The instruction sets the mix can use, and for AVX-512 two arrangements of
// the same work; MixVoices takes the widest one the processor has, in the
// arrangement that a short measurement at start-up finds quicker on it.
// Every one gives the same samples.
enum class MixPath
{
    Portable,
    Avx2,
    Avx512,           // voice after voice through a stretch (quicker on AMD's Zen 5)
    Avx512FourVoices, // four voices at a time in registers (quicker on an Intel Xeon)
    Simd128           // WebAssembly's 128-bit SIMD, in a module built with it
};

bool MixPathSupported(MixPath path);

// The paths this processor has, the widest first; and each one's name.
std::vector<MixPath> SupportedMixPaths();
const char* MixPathName(MixPath path);

// The path MixVoices takes on this processor.
MixPath WidestMixPath();

// MixVoices on the given path, which must be supported.
void MixVoicesOn(MixPath path, VoiceBank& voices, float* output, unsigned long frameCount);

#endif
