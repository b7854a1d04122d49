#ifndef CORVALEN_BENCH_CPU_STOPWATCH_H
#define CORVALEN_BENCH_CPU_STOPWATCH_H

#include <time.h>

// The CPU time this thread has used since the stopwatch started. The
// benchmarks run on a shared machine: CPU time is what the work costs, the
// wall clock also counts everybody else's.
class CpuStopwatch
{
public:
    CpuStopwatch() : m_start(Now()) {}

    double Seconds() const { return Now() - m_start; }

private:
    static double Now()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }

    double m_start;
};

#endif
