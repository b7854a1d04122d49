#ifndef CORVALEN_SOUND_SAMPLE_RING_H
#define CORVALEN_SOUND_SAMPLE_RING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Interleaved sample frames (StreamFormat::kChannels samples each) from one
// thread to one other, without a lock: the stream callback pushes a copy of every buffer it hands to the
// device, a writer thread pops them for a recording. All storage is
// allocated up front, so that Push allocates nothing, takes no lock and
// makes no system call. The producer never waits: a buffer that does not fit
// whole is dropped and counted, so a recording can lose samples but the
// sound never does.
class SampleRing
{
public:
    explicit SampleRing(std::size_t capacityFrames);
    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    // Producer side: all `frames` frames, or none of them when they do not fit.
    void Push(const float* interleaved, unsigned long frames);

    // Consumer side: copies up to `maxFrames` of the oldest frames into
    // `interleaved` and returns how many.
    std::size_t Pop(float* interleaved, std::size_t maxFrames);

    std::size_t CapacityFrames() const { return m_capacity; }
    // Frames dropped by Push so far, and frames it took.
    std::uint64_t LostFrames() const { return m_lost.load(std::memory_order_relaxed); }
    std::uint64_t PushedFrames() const { return m_pushed.load(std::memory_order_acquire); }

private:
    std::size_t m_capacity;
    std::unique_ptr<float[]> m_samples;
    // Frames ever pushed and popped: the difference is what the ring holds,
    // each modulo the capacity is where the next frame goes or comes from.
    // Release on store and acquire on load hand the samples over with them.
    std::atomic<std::uint64_t> m_pushed{0};
    std::atomic<std::uint64_t> m_popped{0};
    std::atomic<std::uint64_t> m_lost{0};
};

#endif
