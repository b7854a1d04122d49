#ifndef CORVALEN_WAV_WAV_HEADER_H
#define CORVALEN_WAV_WAV_HEADER_H

#include "sound/stream_format.h"

#include <array>

// The header of the WAV files corvalen-render writes and the web edition's
// "Download WAV" saves: stereo, the voices' sample rate, 32-bit float
// samples, interleaved. RIFF, an 18-byte "fmt " chunk, "fact", then the
// "data" chunk's own header; the samples follow it.
const unsigned kWavBytesPerFrame = StreamFormat::kChannels * 4;
const unsigned kWavHeaderBytes = 12 + 8 + 18 + 8 + 4 + 8;

using WavHeader = std::array<unsigned char, kWavHeaderBytes>;

// The header for a file of `frames` sample frames. Nothing in it depends on
// when the file is written.
WavHeader MakeWavHeader(unsigned long long frames);

#endif
