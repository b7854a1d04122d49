// The web edition's entry points, each marked EMSCRIPTEN_KEEPALIVE: the
// same field and mixer as corvalen-render, on the same clock
// (ScheduledField), for the page's AudioWorklet and its render worker; the
// window's own dot raster for the page's picture; and what the page must
// know of the programs (the sample rate, the count's range, the WAV header).
// One field per module instance. Buffers returned here stay put until the
// call named beside them; the module's memory may grow in between, so the
// page makes its views afresh after each call that can allocate.

#include "app/window_helpers/dot_raster.h"
#include "app/window_helpers/recorded_dot_shapes.h"
#include "command_line/count_argument.h"
#include "field/scheduled_field.h"
#include "sound/mixer.h"
#include "tools/render/render_options.h"
#include "wav/wav_header.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
// The most sample frames one corvalen_mix call fills: far more than an
// audio block (128 frames) ever asks for.
const unsigned long kMaxFrames = 4096;

std::unique_ptr<ScheduledField> g_field;
MixPath g_path = MixPath::Portable;
float g_output[kMaxFrames * 2];
WavHeader g_wavHeader;
// Text handed in by the page: a length of sound in seconds, as typed.
char g_text[64];

// The picture: particles handed in by the page, and the raster's image as
// RGBA for the canvas.
std::vector<LiveParticle> g_particlesIn;
RecordedDotShapes g_shapes;
DotRaster g_raster(g_shapes);
std::vector<unsigned char> g_rgba;

// The raster's image covers only the dots; the client area around it is
// black, as the window's painter fills it.
const unsigned char* Paint(int width, int height, const std::vector<LiveParticle>& particles)
{
    width = std::max(1, width);
    height = std::max(1, height);
    g_raster.Draw(width, height, particles);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    g_rgba.assign(4 * pixels, 0);
    for (size_t i = 3; i < g_rgba.size(); i += 4)
        g_rgba[i] = 255;
    const unsigned char* rgb = g_raster.Pixels();
    for (int row = 0; row < g_raster.Height(); ++row)
    {
        unsigned char* rgba =
            &g_rgba[4 * (static_cast<size_t>(g_raster.Top() + row) * static_cast<size_t>(width) +
                         static_cast<size_t>(g_raster.Left()))];
        for (int column = 0; column < g_raster.Width(); ++column, rgb += 3, rgba += 4)
        {
            rgba[0] = rgb[0];
            rgba[1] = rgb[1];
            rgba[2] = rgb[2];
        }
    }
    return g_rgba.data();
}
}

extern "C" {

// What the programs define, for the page.
EMSCRIPTEN_KEEPALIVE int corvalen_sample_rate()
{
    return VoiceBank::kSampleRate;
}

EMSCRIPTEN_KEEPALIVE int corvalen_frames_per_field_step()
{
    return static_cast<int>(ScheduledField::kSampleFramesPerStep);
}

EMSCRIPTEN_KEEPALIVE int corvalen_min_count()
{
    return kMinCount;
}

EMSCRIPTEN_KEEPALIVE int corvalen_max_count()
{
    return kMaxCount;
}

EMSCRIPTEN_KEEPALIVE int corvalen_default_count()
{
    return kDefaultCount;
}

// corvalen-render's longest render and its default length, in seconds.
EMSCRIPTEN_KEEPALIVE int corvalen_max_seconds()
{
    return RenderOptions::kMaxSeconds;
}

EMSCRIPTEN_KEEPALIVE int corvalen_default_seconds()
{
    return RenderOptions::kDefaultSeconds;
}

// The largest seed: seeds are 32-bit, from 0.
EMSCRIPTEN_KEEPALIVE double corvalen_max_seed()
{
    return std::numeric_limits<std::uint32_t>::max();
}

// Room for a length in seconds as decimal text, NUL-terminated, of
// corvalen_text_bytes() bytes at most.
EMSCRIPTEN_KEEPALIVE char* corvalen_text_in()
{
    return g_text;
}

EMSCRIPTEN_KEEPALIVE int corvalen_text_bytes()
{
    return static_cast<int>(sizeof g_text);
}

// The sample frames in the seconds written at corvalen_text_in(), rounded
// down exactly as corvalen-render's --seconds reads them; -1 for text that
// is no plain decimal number above 0 and at most corvalen_max_seconds().
EMSCRIPTEN_KEEPALIVE double corvalen_seconds_to_frames()
{
    g_text[sizeof g_text - 1] = '\0';
    unsigned long long frames = 0;
    if (!ReadSeconds(g_text, frames))
        return -1;
    return static_cast<double>(frames);
}

// The most sample frames one corvalen_mix call fills.
EMSCRIPTEN_KEEPALIVE int corvalen_max_block()
{
    return static_cast<int>(kMaxFrames);
}

// The header corvalen-render writes before `frames` sample frames, of
// corvalen_wav_header_bytes() bytes; it stays until the next call.
EMSCRIPTEN_KEEPALIVE const unsigned char* corvalen_wav_header(double frames)
{
    g_wavHeader = MakeWavHeader(static_cast<unsigned long long>(frames));
    return g_wavHeader.data();
}

EMSCRIPTEN_KEEPALIVE int corvalen_wav_header_bytes()
{
    return static_cast<int>(kWavHeaderBytes);
}

// A new field of `count` particles from `seed`, at sample frame 0. Returns
// 0 when the memory for it cannot be had (the page says so).
EMSCRIPTEN_KEEPALIVE int corvalen_start(int count, std::uint32_t seed)
{
    g_field.reset();
    if (count < kMinCount || count > kMaxCount)
        return 0;
    g_field.reset(new (std::nothrow) ScheduledField(count, seed));
    return g_field ? 1 : 0;
}

// Chooses the scalar (0) or the SIMD128 (1) mix; returns whether the module
// has the path asked for.
EMSCRIPTEN_KEEPALIVE int corvalen_use_simd(int simd)
{
    const MixPath path = simd != 0 ? MixPath::Simd128 : MixPath::Portable;
    if (!MixPathSupported(path))
        return 0;
    g_path = path;
    return 1;
}

// Where corvalen_mix leaves its interleaved stereo samples.
EMSCRIPTEN_KEEPALIVE float* corvalen_output()
{
    return g_output;
}

// The next `frames` sample frames (at most corvalen_max_block()) into
// corvalen_output(), field steps run where they fall due, exactly as
// corvalen-render runs them. Returns the number of field steps run so far.
EMSCRIPTEN_KEEPALIVE double corvalen_mix(unsigned long frames)
{
    if (!g_field)
        return 0;
    g_field->MixOn(g_path, g_output, std::min(frames, kMaxFrames));
    return static_cast<double>(g_field->FieldSteps());
}

// The next field step with no sound: the picture alone, for a page that
// does not play. Returns the number of field steps run so far.
EMSCRIPTEN_KEEPALIVE double corvalen_picture_step()
{
    if (!g_field)
        return 0;
    g_field->SkipToNextFieldStep();
    return static_cast<double>(g_field->FieldSteps());
}

// The particles in the air after the last field step: how many, and where
// they lie, three 32-bit words each (column, height, colour as red | green
// << 8 | blue << 16 in its low 24 bits).
EMSCRIPTEN_KEEPALIVE int corvalen_live_count()
{
    return g_field ? static_cast<int>(g_field->Field().LiveParticles().size()) : 0;
}

EMSCRIPTEN_KEEPALIVE const LiveParticle* corvalen_live()
{
    return g_field ? g_field->Field().LiveParticles().data() : nullptr;
}

// Room for `count` particles, laid out as corvalen_live() lays them, for the
// page to copy another instance's particles into; it stays until the next
// call. Null when the memory cannot be had.
EMSCRIPTEN_KEEPALIVE LiveParticle* corvalen_particles_in(int count)
{
    const size_t wanted = static_cast<size_t>(std::max(0, count));
    if (wanted > g_particlesIn.capacity())
    {
        // Without exceptions a failed vector growth would abort: ask first.
        std::unique_ptr<char[]> probe(new (std::nothrow) char[wanted * sizeof(LiveParticle)]);
        if (!probe)
            return nullptr;
        probe.reset();
        g_particlesIn.reserve(wanted);
    }
    g_particlesIn.resize(wanted);
    return g_particlesIn.data();
}

// The window's picture of the particles in corvalen_particles_in, width x
// height pixels (each at least 1), as RGBA bytes row by row: it stays until
// the next painting.
EMSCRIPTEN_KEEPALIVE const unsigned char* corvalen_paint(int width, int height)
{
    return Paint(width, height, g_particlesIn);
}

// The same of this instance's own field, as its last field step left it.
EMSCRIPTEN_KEEPALIVE const unsigned char* corvalen_paint_field(int width, int height)
{
    static const std::vector<LiveParticle> kNone;
    return Paint(width, height, g_field ? g_field->Field().LiveParticles() : kNone);
}
}

static_assert(sizeof(LiveParticle) == 12, "the page reads three words per particle");
