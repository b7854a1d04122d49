// The mix of one 256-frame buffer, in nanoseconds per voice and sample frame
// (counter ns_per_voice_frame, thread CPU time), with the voices as a running
// field leaves them: pitches, loudnesses and pans spread as the particles
// fly, a few voices just relaunched. MixVoices takes the widest path this
// processor has; the other paths are measured too, for comparison.
//
// MixAgainstFloor puts each wide path beside its floor (mixer_floor.h), one
// buffer of each in turn, so that both meet the same load of a shared
// machine; it reports the best buffer of each (ns_per_voice_frame,
// floor_ns_per_voice_frame) and their ratio (times_floor).
//
// FieldAndMixOnThreads is what corvalen-render does: a block of ten field
// steps' sound, field steps included, with one thread and with two in turn,
// in wall-clock time (ns_per_voice_frame_1_thread and _2_threads, the best
// block of each) and their ratio (speed_up_2_threads). It needs two
// processors to itself: on a busy machine the ratio says more about the
// machine than the mix.
#include "cpu_stopwatch.h"
#include "mixer_floor.h"
#include "settled_field.h"
#include "field/scheduled_field.h"
#include "sound/mixer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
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
    state.SetLabel(MixPathName(WidestMixPath()));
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

void MixAgainstFloor(benchmark::State& state, MixPath path, void (MixFloor::*runFloor)(int))
{
    if (!MixPathSupported(path))
    {
        state.SkipWithError("this processor lacks the instructions");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    SettledField settled(count);
    MixFloor floor(settled.Voices());
    std::vector<float> out(2 * kFrames);
    double best = std::numeric_limits<double>::infinity();
    double bestFloor = best;
    for (auto _ : state)
    {
        const CpuStopwatch mixing;
        MixVoicesOn(path, settled.Voices(), out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        best = std::min(best, mixing.Seconds());
        const CpuStopwatch flooring;
        (floor.*runFloor)(static_cast<int>(kFrames));
        benchmark::DoNotOptimize(floor.Left());
        benchmark::ClobberMemory();
        bestFloor = std::min(bestFloor, flooring.Seconds());
    }
    const double perVoiceFrame = 1e9 / (count * static_cast<double>(kFrames));
    state.counters["ns_per_voice_frame"] = best * perVoiceFrame;
    state.counters["floor_ns_per_voice_frame"] = bestFloor * perVoiceFrame;
    state.counters["times_floor"] = best / bestFloor;
}

double WallSeconds(ScheduledField& field, std::vector<float>& out, unsigned long frames)
{
    const auto start = std::chrono::steady_clock::now();
    field.Mix(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FieldAndMixOnThreads(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    ScheduledField one(count, 20261215, 1);
    ScheduledField two(count, 20261215, 2);
    if (two.MixThreads() != 2)
    {
        state.SkipWithError("too few voices to share out");
        return;
    }
    // Every particle in the air, as in a running program.
    for (int step = 0; step < 300; ++step)
    {
        one.SkipToNextFieldStep();
        two.SkipToNextFieldStep();
    }
    const unsigned long frames = 10 * ScheduledField::kSampleFramesPerStep;
    std::vector<float> out(2 * frames);
    double best[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    for (auto _ : state)
    {
        best[0] = std::min(best[0], WallSeconds(one, out, frames));
        best[1] = std::min(best[1], WallSeconds(two, out, frames));
    }
    const double perVoiceFrame = 1e9 / (count * static_cast<double>(frames));
    state.counters["ns_per_voice_frame_1_thread"] = best[0] * perVoiceFrame;
    state.counters["ns_per_voice_frame_2_threads"] = best[1] * perVoiceFrame;
    state.counters["speed_up_2_threads"] = best[0] / best[1];
}
}

BENCHMARK(MixWidest)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_CAPTURE(MixAgainstFloor, avx512, MixPath::Avx512, &MixFloor::RunAvx512)
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_CAPTURE(MixAgainstFloor, avx512_four_voices, MixPath::Avx512FourVoices, &MixFloor::RunAvx512)
    ->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
BENCHMARK_CAPTURE(MixAgainstFloor, avx2, MixPath::Avx2, &MixFloor::RunAvx2)->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);

BENCHMARK(FieldAndMixOnThreads)->Arg(1000)->Arg(20000)->UseRealTime();

// Every path this processor has, by the mixer's own table of paths.
int main(int argc, char** argv)
{
    for (MixPath path : SupportedMixPaths())
    {
        benchmark::RegisterBenchmark((std::string("MixOn/") + MixPathName(path)).c_str(), MixOn, path)
            ->Arg(100)->Arg(1000)->Arg(10000)->Arg(20000);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
