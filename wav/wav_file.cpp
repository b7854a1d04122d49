/*
 * Turns sample frames into WAV bytes in a memory buffer and hands them to the SafeFile in large
 * pieces. Both ways of opening put the header in that buffer first, so the first flush lays it
 * down ahead of the samples. Write appends and counts frames; Commit flushes the rest, settles the
 * length and has the SafeFile put the file in place.
 */
#include "wav/wav_file.h"

#include "wav/wav_header.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace
{
// Written in pieces of about this size rather than field step by field step.
const std::size_t kFlushBytes = 1 << 16;
}

// The header's bytes are taken off first so that the RIFF size fits in 32 bits too: (4294967295 -
// 58) / 8 gives 536870904 frames.
const unsigned long long WavFile::kMaxFrames = (0xFFFFFFFFull - kWavHeaderBytes) / kWavBytesPerFrame;

WavFile::WavFile(std::string name)
    : m_file(std::move(name)),
      m_lengthKnown(true),
      m_frames(0),
      m_written(0)
{
}

WavFile::~WavFile()
{
    Abandon();
}

bool WavFile::Open(unsigned long long frames, std::string& error)
{
    m_frames = frames;
    m_written = 0;
    if (!m_file.Open(error))
        return false;
    m_buffer = Header();
    m_buffer.reserve(2 * kFlushBytes);
    return true;
}

bool WavFile::OpenOfUnknownLength(std::string& error)
{
    // The greatest length stands in the header for now and is the limit Write checks against.
    if (!Open(kMaxFrames, error))
        return false;
    m_lengthKnown = false;
    return true;
}

// The header: the one MakeWavHeader makes, as the web edition's too.
std::vector<unsigned char> WavFile::Header() const
{
    const WavHeader header = MakeWavHeader(m_frames);
    return std::vector<unsigned char>(header.begin(), header.end());
}

bool WavFile::Write(const float* interleaved, unsigned long frames, std::string& error)
{
    if (m_written + frames > m_frames)
        return Fail("more samples than the header announces", error);
    // Little-endian IEEE floats, bit for bit what the mixer made.
    const std::size_t start = m_buffer.size();
    m_buffer.resize(start + frames * kWavBytesPerFrame);
    unsigned char* out = m_buffer.data() + start;
    for (const float* sample = interleaved; sample != interleaved + frames * StreamFormat::kChannels; ++sample, out += 4)
    {
        std::uint32_t bits;
        std::memcpy(&bits, sample, sizeof bits);
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    // Counts frames still in the buffer as well as those flushed.
    m_written += frames;
    return m_buffer.size() < kFlushBytes || Flush(error);
}

bool WavFile::Flush(std::string& error)
{
    const bool written = m_file.Write(m_buffer.data(), m_buffer.size(), error);
    m_buffer.clear();
    return written;
}

bool WavFile::Commit(std::string& error)
{
    if (m_lengthKnown && m_written != m_frames)
        return Fail("fewer samples than the header announces", error);
    if (!Flush(error))
        return false;
    if (!m_lengthKnown)
    {
        // Header() reads m_frames, so the true count must be set first. The new header is as long
        // as the old, so no sample is overwritten.
        m_frames = m_written;
        const std::vector<unsigned char> header = Header();
        if (!m_file.WriteAt(0, header.data(), header.size(), error))
            return false;
    }
    return m_file.Commit(error);
}

void WavFile::Abandon()
{
    m_file.Abandon();
    m_buffer.clear();
}

bool WavFile::Fail(const std::string& reason, std::string& error)
{
    m_buffer.clear();
    return m_file.Fail(reason, error);
}
