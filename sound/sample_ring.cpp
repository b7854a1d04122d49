/*
 * Passes interleaved float frames from one pushing thread to one popping thread through two
 * running counts. Each side advances its own count, and does so only after its copying is done, so
 * the other side never touches frames still in use.
 */
#include "sample_ring.h"

#include "voice_bank.h"

#include <algorithm>
#include <cstring>

namespace
{
const std::size_t kFrameBytes = StreamFormat::kChannels * sizeof(float);
}

// The capacity must not be zero: Pop takes its count modulo it even when the ring is empty.
SampleRing::SampleRing(std::size_t capacityFrames)
    : m_capacity(capacityFrames), m_samples(new float[capacityFrames * StreamFormat::kChannels]())
{
}

void SampleRing::Push(const float* interleaved, unsigned long frames)
{
    const std::uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    const std::uint64_t popped = m_popped.load(std::memory_order_acquire);
    // An outdated popped count only makes the free space look smaller. With capacity 8, pushed 10
    // and popped 5, 3 frames fit and 4 are dropped.
    if (frames > m_capacity - (pushed - popped))
    {
        m_lost.fetch_add(frames, std::memory_order_relaxed);
        return;
    }
    // Up to the ring's end, then on from its start.
    const std::size_t at = static_cast<std::size_t>(pushed % m_capacity);
    const std::size_t first = std::min<std::size_t>(frames, m_capacity - at);
    std::memcpy(m_samples.get() + at * StreamFormat::kChannels, interleaved, first * kFrameBytes);
    std::memcpy(m_samples.get(), interleaved + first * StreamFormat::kChannels, (frames - first) * kFrameBytes);
    m_pushed.store(pushed + frames, std::memory_order_release);
}

std::size_t SampleRing::Pop(float* interleaved, std::size_t maxFrames)
{
    const std::uint64_t popped = m_popped.load(std::memory_order_relaxed);
    const std::uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(pushed - popped, maxFrames));
    const std::size_t at = static_cast<std::size_t>(popped % m_capacity);
    // With capacity 8, at 6 and 5 frames, 2 come from the end and 3 from the start.
    const std::size_t first = std::min<std::size_t>(frames, m_capacity - at);
    std::memcpy(interleaved, m_samples.get() + at * StreamFormat::kChannels, first * kFrameBytes);
    std::memcpy(interleaved + first * StreamFormat::kChannels, m_samples.get(), (frames - first) * kFrameBytes);
    // Stored any earlier, this would let Push overwrite frames still being copied out.
    m_popped.store(popped + frames, std::memory_order_release);
    return frames;
}
