// One frame of the particle field (step, relaunch, voice parameters, dots),
// in nanoseconds per particle (counter ns_per_particle, thread CPU time),
// with the field in full flight.
#include "cpu_stopwatch.h"
#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/voice_bank.h"

#include <benchmark/benchmark.h>

namespace
{
const int kClientHeight = 211;

void FieldFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    VoiceBank voices(count);
    PortableRandom random(20261215);
    ParticleField field(count, random);
    field.Reset(voices);
    for (int frame = 0; frame < 300; ++frame)
        field.Frame(kClientHeight, voices);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const CpuStopwatch stopwatch;
        field.Frame(kClientHeight, voices);
        benchmark::DoNotOptimize(field.Dots().data());
        seconds += stopwatch.Seconds();
    }
    state.counters["ns_per_particle"] = seconds * 1e9 / (static_cast<double>(state.iterations()) * count);
}
}

BENCHMARK(FieldFrame)->Arg(100)->Arg(1000)->Arg(20000);

BENCHMARK_MAIN();
