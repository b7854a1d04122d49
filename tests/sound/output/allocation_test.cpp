// Counts every heap allocation, and every mutex taken, made while a counter
// is armed, to show that the stream callback does neither. It replaces the
// global operator new and wraps malloc and pthread_mutex_lock at link time,
// so it lives in an executable of its own.
#include "sound/output/stream_callback.h"
#include "sound/voice_bank.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* memory, std::size_t size);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
}

namespace
{
thread_local bool t_counting = false;
std::atomic<int> g_allocations{0};
std::atomic<int> g_locks{0};

void* Allocate(std::size_t size)
{
    if (t_counting)
        ++g_allocations;
    if (void* memory = __real_malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

class Counting
{
public:
    Counting()
    {
        g_allocations = 0;
        g_locks = 0;
        t_counting = true;
    }
    ~Counting() { t_counting = false; }
};
}

// The replacements are built on malloc and free; GCC cannot know that they
// pair up once it inlines them into the test.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    return Allocate(size);
}
void* operator new[](std::size_t size)
{
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_counting)
        ++g_allocations;
    return __real_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_counting)
        ++g_allocations;
    return __real_malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

extern "C" {

void* __wrap_malloc(std::size_t size)
{
    if (t_counting)
        ++g_allocations;
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size)
{
    if (t_counting)
        ++g_allocations;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* memory, std::size_t size)
{
    if (t_counting)
        ++g_allocations;
    return __real_realloc(memory, size);
}
int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (t_counting)
        ++g_locks;
    return __real_pthread_mutex_lock(mutex);
}
}

namespace
{
void* volatile g_escape;

TEST(CallbackAllocations, TheCountersSeeAllocationsAndLocks)
{
    std::mutex mutex;
    {
        Counting counting;
        g_escape = new int(3);
        delete static_cast<int*>(g_escape);
        g_escape = std::malloc(16);
        std::free(g_escape);
        std::lock_guard<std::mutex> lock(mutex);
    }
    EXPECT_EQ(g_allocations.load(), 2);
    EXPECT_EQ(g_locks.load(), 1);
}

// The stream callback, with and without a recording, on 100 voices.
class MixingCallback : public testing::TestWithParam<bool>
{
};

TEST_P(MixingCallback, MixingABufferAllocatesNothingAndTakesNoLock)
{
    const bool recording = GetParam();
    VoiceBank voices(100);
    // Small enough to fill up: dropping a buffer allocates nothing either.
    SampleRing ring(256 * 10);
    CallbackState state(voices, recording ? &ring : nullptr);
    state.holdsTheVoices.store(true);
    for (int i = 0; i < voices.count; ++i)
    {
        voices.oscillators[i].Init(44100.0f, 440.0f);
        VoiceBank::Store(voices.frequencies[i], 300.0f + i);
        VoiceBank::Store(voices.amplitudes[i], 0.4f);
        VoiceBank::Store(voices.pans[i], i / 99.0f);
    }
    std::vector<float> buffer(StreamFormat::kChannels * 256);
    int result = -1;
    {
        Counting counting;
        for (int i = 0; i < 20; ++i)
            result = StreamCallback(nullptr, buffer.data(), 256, nullptr, 0, &state);
    }
    EXPECT_EQ(result, paContinue);
    EXPECT_EQ(g_allocations.load(), 0);
    EXPECT_EQ(g_locks.load(), 0);
    if (recording)
    {
        EXPECT_EQ(ring.LostFrames(), 256u * 10);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndRecording, MixingCallback, testing::Bool());
}
