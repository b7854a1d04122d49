#include "mix_crew.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
// A spinning thread's hint to the processor that it waits.
inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// How long a worker spins for the next job before it sleeps: longer than a
// render takes between two mixes, short enough not to keep a core busy for
// nothing (some 50 to 150 microseconds, as long as the processor makes a
// pause; counted, not timed, so that the web edition's module, which has
// no threads, needs no clock).
const int kSpinsForJob = 1 << 12;
// Spins within a job before a waiting thread gives its core up.
const int kSpinsInJob = 4000;

std::uint32_t Generation(std::uint64_t state)
{
    return static_cast<std::uint32_t>(state >> 32);
}
}

MixCrew::MixCrew(int threads)
{
    for (int t = 1; t < threads; ++t)
        m_workers.emplace_back(&MixCrew::Serve, this, t);
}

MixCrew::~MixCrew()
{
    m_ending.store(true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void MixCrew::Run(Job& job)
{
    // No worker is inside (the last job waited for them) and none can come
    // in: the job is only read by workers that came in, after this.
    m_job = &job;
    const std::uint64_t next = (std::uint64_t(Generation(m_state.load(std::memory_order_relaxed)) + 1) << 32) | kOpen;
    // Release: a worker that comes in sees the job.
    m_state.store(next, std::memory_order_release);
    if (!m_workers.empty())
    {
        // A worker asleep checks for a job under the lock: taking it here
        // after the store means it either saw the job or waits for this.
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
    }
    job.Work(0);
    // Closed to late workers; then wait for those inside (acquire: their
    // work is seen here).
    m_state.fetch_and(~kOpen, std::memory_order_relaxed);
    while ((m_state.load(std::memory_order_acquire) & kInside) != 0)
        Relax();
}

void MixCrew::WaitUntilAtLeast(const std::atomic<int>& value, int wanted)
{
    for (int spins = 0; value.load(std::memory_order_acquire) < wanted; ++spins)
    {
        if (spins < kSpinsInJob)
            Relax();
        else
            std::this_thread::yield();
    }
}

std::uint64_t MixCrew::WaitForJob(std::uint32_t seen)
{
    for (int spins = 0; spins < kSpinsForJob; ++spins)
    {
        const std::uint64_t state = m_state.load(std::memory_order_acquire);
        if (Generation(state) != seen || m_ending.load(std::memory_order_relaxed))
            return state;
        Relax();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    std::uint64_t state = 0;
    m_wake.wait(lock, [&] {
        state = m_state.load(std::memory_order_acquire);
        return Generation(state) != seen || m_ending.load(std::memory_order_relaxed);
    });
    return state;
}

void MixCrew::Serve(int thread)
{
    std::uint32_t seen = 0;
    for (;;)
    {
        std::uint64_t state = WaitForJob(seen);
        if (m_ending.load(std::memory_order_relaxed))
            return;
        seen = Generation(state);
        // Come in while the job is open (acquire: the job is seen).
        bool inside = false;
        while (!inside && Generation(state) == seen && (state & kOpen) != 0)
            inside = m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                                   std::memory_order_acquire);
        if (!inside)
            continue;
        m_job->Work(thread);
        // Release: the caller, waiting for none inside, sees the work.
        m_state.fetch_sub(1, std::memory_order_release);
    }
}
