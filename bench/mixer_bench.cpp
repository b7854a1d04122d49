// The mix of one 256-frame buffer, in nanoseconds per voice and sample frame
// (counter ns_per_voice_frame, thread CPU time), with the voices as a running
// field leaves them: pitches, loudnesses and pans spread as the particles
// fly, a few voices just relaunched. MixVoices takes the widest path this
// processor has; the other paths are measured too, for comparison.
#include "cpu_stopwatch.h"
#include "settled_field.h"
#include "sound/mixer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
const unsigned long kFrames = 256;
template <class MixOneBuffer>
void MeasureMix(benchmark::State& state, MixOneBuffer mix)
{
    const int count = static_cast<int>(state.range(0));
    SettledField settled(count);
    std::vector<float> out(2 * kFrames);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const CpuStopwatch stopwatch;
        mix(settled.Voices(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        seconds += stopwatch.Seconds();
    }
    state.counters["ns_per_voice_frame"] =
        seconds * 1e9 / (static_cast<double>(state.iterations()) * count * static_cast<double>(kFrames));
}

void MixWidest(benchmark::State& state)
{
    MeasureMix(state, [](VoiceBank& voices, float* out) { MixVoices(voices, out, kFrames); });
}

void MixOn(benchmark::State& state, MixPath path)
{
    if (!MixPathSupported(path))
    {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    MeasureMix(state, [path](VoiceBank& voices, float* out) { MixVoicesOn(path, voices, out, kFrames); });
}
}

BENCHMARK(MixWidest)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_CAPTURE(MixOn, portable, MixPath::Portable)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_CAPTURE(MixOn, avx2, MixPath::Avx2)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_CAPTURE(MixOn, avx512, MixPath::Avx512)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);

BENCHMARK_MAIN();
