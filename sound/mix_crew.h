#ifndef CORVALEN_SOUND_MIX_CREW_H
#define CORVALEN_SOUND_MIX_CREW_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A crew of threads that share out one job at a time: the caller's thread
// and threads - 1 workers, started once with the crew and ended with it.
// A worker waits for the next job spinning for a short while (jobs that
// follow each other closely, as a render's do, start at once), then asleep.
// Running a job allocates nothing. For work off the audio thread only: the
// caller waits for the workers.
class MixCrew
{
public:
    // What every thread of the crew runs for one job.
    class Job
    {
    public:
        virtual void Work(int thread) = 0;

    protected:
        ~Job() = default;
    };

    explicit MixCrew(int threads);
    ~MixCrew();
    MixCrew(const MixCrew&) = delete;
    MixCrew& operator=(const MixCrew&) = delete;

    int Threads() const { return static_cast<int>(m_workers.size()) + 1; }

    // Runs job.Work(0) on this thread and job.Work(1 ..) on the workers
    // that come in time, and returns once every Work that began has
    // returned. A worker that comes after the caller's own Work has
    // returned does not run it: the job must get done whoever takes part,
    // the caller alone included, so each Work takes what is left to do
    // and returns when nothing is.
    void Run(Job& job);

    // A thread waiting for another within a job: a short spin, then giving
    // the processor up, so that a waiting thread never keeps a descheduled
    // one off a busy machine's cores.
    static void WaitUntilAtLeast(const std::atomic<int>& value, int wanted);

private:
    void Serve(int thread);
    std::uint64_t WaitForJob(std::uint32_t seen);

    // The job's generation (top 32 bits), whether it is open to workers
    // coming in (kOpen) and how many are in it (the low bits).
    static constexpr std::uint64_t kOpen = std::uint64_t(1) << 31;
    static constexpr std::uint64_t kInside = kOpen - 1;
    std::atomic<std::uint64_t> m_state{0};
    Job* m_job = nullptr;
    std::atomic<bool> m_ending{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::thread> m_workers;
};

#endif
