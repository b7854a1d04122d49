// The web edition's entry points: the same field and mixer as corvalen-render,
// on the same clock (ScheduledField), for the page's AudioWorklet. One field
// per module instance; the worklet keeps views of the buffers returned here,
// which stay put until the next corvalen_start.

#include "field/scheduled_field.h"
#include "sound/mixer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

namespace
{
// The most sample frames one corvalen_mix call fills: far more than an
// audio block (128 frames) ever asks for.
const unsigned long kMaxFrames = 4096;

std::unique_ptr<ScheduledField> g_field;
MixPath g_path = MixPath::Portable;
float g_output[kMaxFrames * 2];
}

extern "C" {

// A new field of `count` particles from `seed`, at sample frame 0. Returns
// 0 when the memory for it cannot be had (the page says so).
int corvalen_start(int count, std::uint32_t seed)
{
    g_field.reset();
    if (count < 1)
        return 0;
    g_field.reset(new (std::nothrow) ScheduledField(count, seed));
    return g_field ? 1 : 0;
}

// Chooses the scalar (0) or the SIMD128 (1) mix; returns whether the module
// has the path asked for.
int corvalen_use_simd(int simd)
{
    const MixPath path = simd != 0 ? MixPath::Simd128 : MixPath::Portable;
    if (!MixPathSupported(path))
        return 0;
    g_path = path;
    return 1;
}

// Where corvalen_mix leaves its interleaved stereo samples.
float* corvalen_output()
{
    return g_output;
}

// The next `frames` sample frames (at most kMaxFrames) into corvalen_output(),
// field steps run where they fall due, exactly as corvalen-render runs them.
// Returns the number of field steps run so far.
double corvalen_mix(unsigned long frames)
{
    if (!g_field)
        return 0;
    g_field->MixOn(g_path, g_output, std::min(frames, kMaxFrames));
    return static_cast<double>(g_field->FieldSteps());
}

// The next field step with no sound: the picture alone, for a page that
// cannot play. Returns the number of field steps run so far.
double corvalen_picture_frame()
{
    if (!g_field)
        return 0;
    g_field->SkipToNextFieldStep();
    return static_cast<double>(g_field->FieldSteps());
}

// The particles in the air after the last field step: how many, and where
// they lie, three 32-bit words each (column, height, colour as red | green
// << 8 | blue << 16 in its low 24 bits).
int corvalen_live_count()
{
    return g_field ? static_cast<int>(g_field->Field().LiveParticles().size()) : 0;
}

const LiveParticle* corvalen_live()
{
    return g_field ? g_field->Field().LiveParticles().data() : nullptr;
}
}

static_assert(sizeof(LiveParticle) == 12, "the worklet reads three words per particle");
