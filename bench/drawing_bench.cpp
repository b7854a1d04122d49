// Drawing one frame of the field, in microseconds per particle (counter
// us_per_particle, thread CPU time): the dots set
// into the raw image, and the whole frame as the window paints it (raw image,
// bitmap, copy to a device context). Needs a display.
#include "cpu_stopwatch.h"
#include "picture/dot_raster.h"
#include "app/field_painter.h"
#include "settled_field.h"

#include <benchmark/benchmark.h>
#include <wx/dcmemory.h>
#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// The window's client area at its first size.
const int kWidth = 334;
const int kHeight = 211;

std::vector<LiveParticle> FlyingParticles(int count)
{
    return SettledField(count).Field().LiveParticles();
}

void MicrosecondsPerParticle(benchmark::State& state, double seconds, int count)
{
    state.counters["us_per_particle"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * count);
}

// The dots alone, set into the raw image.
void RawImage(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<LiveParticle> particles = FlyingParticles(count);
    EllipseShapes shapes;
    DotRaster raster(shapes);
    double seconds = 0.0;
    for (auto _ : state)
    {
        const CpuStopwatch stopwatch;
        raster.Draw(kWidth, kHeight, particles);
        benchmark::DoNotOptimize(raster.Pixels());
        seconds += stopwatch.Seconds();
    }
    MicrosecondsPerParticle(state, seconds, count);
}

// The whole frame as the window paints it.
void WholeFrame(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<LiveParticle> particles = FlyingParticles(count);
    wxBitmap target(kWidth, kHeight);
    wxMemoryDC dc(target);
    FieldPainter painter;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const CpuStopwatch stopwatch;
        painter.Paint(dc, kWidth, kHeight, particles);
        seconds += stopwatch.Seconds();
    }
    MicrosecondsPerParticle(state, seconds, count);
}
}

BENCHMARK(RawImage)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeFrame)->Arg(100)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") == nullptr)
    {
        std::fprintf(stderr, "drawing_bench draws through GTK and needs a display (DISPLAY is not set)\n");
        return 1;
    }
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxEntryCleanup();
    return 0;
}
