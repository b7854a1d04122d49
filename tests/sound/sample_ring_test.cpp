#include "sound/sample_ring.h"
#include "sound/voice_bank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
// Frames whose samples count up from `first`: left 2n, right 2n + 1.
std::vector<float> Numbered(std::uint64_t first, std::size_t frames)
{
    std::vector<float> samples(frames * StreamFormat::kChannels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(first * StreamFormat::kChannels + i);
    return samples;
}

TEST(SampleRing, FramesComeOutInOrderAcrossTheEndOfTheRing)
{
    SampleRing ring(10);
    std::vector<float> out(10 * StreamFormat::kChannels);
    std::uint64_t next = 0;
    // Pieces of 7 in a ring of 10 start at 0, 7, 4, 1, 8...: every one after
    // the first crosses the end or starts just after it.
    for (int round = 0; round < 12; ++round)
    {
        ring.Push(Numbered(next, 7).data(), 7);
        ASSERT_EQ(ring.Pop(out.data(), 10), 7u) << "round " << round;
        const std::vector<float> expected = Numbered(next, 7);
        EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 14), expected) << "round " << round;
        next += 7;
    }
    EXPECT_EQ(ring.LostFrames(), 0u);
    EXPECT_EQ(ring.Pop(out.data(), 10), 0u);
}

TEST(SampleRing, ABufferThatDoesNotFitWholeIsDroppedAndCounted)
{
    SampleRing ring(10);
    std::vector<float> out(10 * StreamFormat::kChannels);
    ring.Push(Numbered(0, 6).data(), 6);
    ring.Push(Numbered(6, 5).data(), 5);  // 11 > 10: dropped whole
    ring.Push(Numbered(11, 4).data(), 4); // exactly full
    EXPECT_EQ(ring.LostFrames(), 5u);
    EXPECT_EQ(ring.PushedFrames(), 10u);
    ring.Push(Numbered(15, 1).data(), 1);
    EXPECT_EQ(ring.LostFrames(), 6u);

    ASSERT_EQ(ring.Pop(out.data(), 3), 3u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 6), Numbered(0, 3));
    ASSERT_EQ(ring.Pop(out.data(), 10), 7u);
    std::vector<float> expected = Numbered(3, 3);
    const std::vector<float> after = Numbered(11, 4);
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 14), expected);
    // Room again once read.
    ring.Push(Numbered(16, 10).data(), 10);
    EXPECT_EQ(ring.LostFrames(), 6u);
    EXPECT_EQ(ring.Pop(out.data(), 10), 10u);
    EXPECT_EQ(out, Numbered(16, 10));
}

// A real producer and consumer thread, as the stream callback and the
// writer: every frame the consumer gets is the next one pushed and not
// dropped, and pushed frames are exactly those taken plus those lost.
// Under ThreadSanitizer this also shows that the samples are handed over
// with the counters.
TEST(SampleRing, TwoThreadsHandOverEveryFrameOrCountItLost)
{
    const std::size_t kBuffer = 64;
    const int kBuffers = 4000;
    SampleRing ring(kBuffer * 5);
    std::vector<std::uint64_t> firsts;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int b = 0; b < kBuffers; ++b)
        {
            const std::uint64_t lostBefore = ring.LostFrames();
            ring.Push(Numbered(static_cast<std::uint64_t>(b) * kBuffer, kBuffer).data(), kBuffer);
            if (ring.LostFrames() == lostBefore)
                firsts.push_back(static_cast<std::uint64_t>(b) * kBuffer);
            if (b % 7 == 0)
                std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });
    std::vector<float> taken;
    std::vector<float> out(kBuffer * 3 * StreamFormat::kChannels);
    for (;;)
    {
        // Read before the pop: once the producer is done, a pop that finds
        // nothing has found everything.
        const bool finished = done.load(std::memory_order_acquire);
        const std::size_t frames = ring.Pop(out.data(), kBuffer * 3);
        taken.insert(taken.end(), out.begin(), out.begin() + static_cast<long>(frames * StreamFormat::kChannels));
        if (finished && frames == 0)
            break;
    }
    producer.join();

    EXPECT_EQ(taken.size() / StreamFormat::kChannels + ring.LostFrames(), static_cast<std::size_t>(kBuffers) * kBuffer);
    std::vector<float> expected;
    for (std::uint64_t first : firsts)
    {
        const std::vector<float> buffer = Numbered(first, kBuffer);
        expected.insert(expected.end(), buffer.begin(), buffer.end());
    }
    EXPECT_EQ(taken, expected);
}
}
