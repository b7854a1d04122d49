// One step of the particle field (step, relaunch, voice parameters, live particles),
// in nanoseconds per particle (counter ns_per_particle, thread CPU time),
// with the field in full flight.
#include "cpu_stopwatch.h"
#include "settled_field.h"

#include <benchmark/benchmark.h>

namespace
{
void FieldStep(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    SettledField field(count);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const CpuStopwatch stopwatch;
        field.Step();
        benchmark::DoNotOptimize(field.Field().LiveParticles().data());
        seconds += stopwatch.Seconds();
    }
    state.counters["ns_per_particle"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * count);
}
}

BENCHMARK(FieldStep)->Arg(100)->Arg(1000)->Arg(20000);

BENCHMARK_MAIN();
