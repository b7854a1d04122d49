/*
 * Builds the WAV header in memory, field by field. MakeWavHeader passes each field to a
 * HeaderWriter, which stores it at a position that moves on with every byte, so the order of the
 * calls is the layout of the file. The fields must add up to kWavHeaderBytes, as the writer checks
 * no bounds.
 */
#include "wav_header.h"

#include <cstdint>

namespace
{
const unsigned kBytesPerSample = kWavBytesPerFrame / StreamFormat::kChannels;
const unsigned kWaveFormatIeeeFloat = 3;

class HeaderWriter
{
public:
    explicit HeaderWriter(WavHeader& header) : m_header(header) {}

    void Text(const char* fourLetters)
    {
        for (int i = 0; i < 4; ++i)
            m_header[m_at++] = static_cast<unsigned char>(fourLetters[i]);
    }

    // Lowest byte first: 18 in 4 bytes becomes 18, 0, 0, 0.
    void LittleEndian(std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            m_header[m_at++] = static_cast<unsigned char>(value >> (8 * i));
    }

private:
    WavHeader& m_header;
    unsigned m_at = 0;
};
}

// A WAVE_FORMAT_IEEE_FLOAT "fmt " chunk with its extension size (0), as
// readers of non-PCM WAV files expect, and the "fact" chunk such files
// carry.
WavHeader MakeWavHeader(unsigned long long frames)
{
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * kWavBytesPerFrame);
    WavHeader header{};
    HeaderWriter out(header);
    out.Text("RIFF");
    // The RIFF size leaves out its own 8 bytes of tag and size: one stereo frame gives 58 - 8 + 8
    // = 58.
    out.LittleEndian(kWavHeaderBytes - 8 + dataBytes, 4);
    out.Text("WAVE");
    out.Text("fmt ");
    out.LittleEndian(18, 4);
    out.LittleEndian(kWaveFormatIeeeFloat, 2);
    out.LittleEndian(StreamFormat::kChannels, 2);
    out.LittleEndian(StreamFormat::kSampleRate, 4);
    out.LittleEndian(StreamFormat::kSampleRate * kWavBytesPerFrame, 4);
    out.LittleEndian(kWavBytesPerFrame, 2);
    out.LittleEndian(kBytesPerSample * 8, 2);
    out.LittleEndian(0, 2);
    out.Text("fact");
    out.LittleEndian(4, 4);
    out.LittleEndian(static_cast<std::uint32_t>(frames), 4);
    out.Text("data");
    out.LittleEndian(dataBytes, 4);
    return header;
}
