// The web edition's entry points, each marked EMSCRIPTEN_KEEPALIVE: the
// same field and mixer as corvalen-render, on the same clock
// (ScheduledField), for the page's AudioWorklet and its render worker; the
// window's own picture (ClientPicture) for the page's; and what the page must
// know of the programs (the sample rate, the count's range, how
// corvalen-render reads its values and says why it refuses one, the WAV
// header, the window's refresh clock for the silent picture).
// One field per module instance. Buffers returned here stay put until the
// call named beside them; the module's memory may grow in between, so the
// page makes its views afresh after each call that can allocate.

#include "picture/client_picture.h"
#include "field/refresh_clock.h"
#include "command_line/count_argument.h"
#include "field/scheduled_field.h"
#include "sound/mix_split.h"
#include "sound/mixer.h"
#include "tools/render/render_options.h"
#include "wav/wav_header.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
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
// Text handed in by the page: a value as typed, read as corvalen-render
// reads it; and the line that says why the last one was refused.
std::vector<char> g_text(1);
std::string g_refusal;

// The silent picture's clock: the window's refresh clock, in the page's
// milliseconds (performance.now()).
RefreshClock g_clock(RefreshClock::kFieldStepPeriod);

RefreshClock::Clock::time_point PageTime(double milliseconds)
{
    const std::chrono::duration<double, std::milli> since(milliseconds);
    return RefreshClock::Clock::time_point(std::chrono::duration_cast<RefreshClock::Clock::duration>(since));
}

// The mix shared out by hand (corvalen_split_*), and its stretch.
std::unique_ptr<MixSplit> g_split;
MixSplit::Stretch g_stretch{0, g_output, false};
// The field step whose voice parameters the split has read (0: none).
unsigned long long g_splitReadStep = 0;

// The picture: particles handed in by the page, and the window's picture
// as RGBA for the canvas.
std::vector<LiveParticle> g_particlesIn;
ClientPicture g_picture;
std::vector<unsigned char> g_rgba;

// Room for `wanted` elements in `buffer`, or false when the memory cannot be
// had: without exceptions a failed vector growth would abort, so ask first.
template <typename Element>
bool MakeRoom(std::vector<Element>& buffer, size_t wanted)
{
    if (wanted <= buffer.capacity())
        return true;
    std::unique_ptr<char[]> probe(new (std::nothrow) char[wanted * sizeof(Element)]);
    if (!probe)
        return false;
    probe.reset();
    buffer.reserve(wanted);
    return true;
}

// The window's picture, made RGBA for the canvas.
const unsigned char* Paint(int width, int height, const std::vector<LiveParticle>& particles)
{
    const std::vector<unsigned char>& rgb = g_picture.Paint(width, height, particles);
    g_rgba.resize(rgb.size() / 3 * 4);
    unsigned char* rgba = g_rgba.data();
    for (size_t i = 0; i < rgb.size(); i += 3, rgba += 4)
    {
        rgba[0] = rgb[i];
        rgba[1] = rgb[i + 1];
        rgba[2] = rgb[i + 2];
        rgba[3] = 255;
    }
    return g_rgba.data();
}
}

extern "C" {

// What the programs define, for the page.
EMSCRIPTEN_KEEPALIVE int corvalen_sample_rate()
{
    return StreamFormat::kSampleRate;
}

EMSCRIPTEN_KEEPALIVE int corvalen_frames_per_field_step()
{
    return static_cast<int>(ScheduledField::kSampleFramesPerStep);
}

EMSCRIPTEN_KEEPALIVE int corvalen_default_count()
{
    return kDefaultCount;
}

// The window's client area at the size it opens with (350 x 250 with its
// frame, under GTK and openbox): what the page shows and a video's
// pictures show, before they are enlarged.
EMSCRIPTEN_KEEPALIVE int corvalen_opening_width()
{
    return kOpeningClientWidth;
}

EMSCRIPTEN_KEEPALIVE int corvalen_opening_height()
{
    return kOpeningClientHeight;
}

// corvalen-render's video: its pictures a second and their enlargement, by
// default.
EMSCRIPTEN_KEEPALIVE int corvalen_video_fps()
{
    return RenderOptions::kDefaultFps;
}

EMSCRIPTEN_KEEPALIVE int corvalen_video_scale()
{
    return RenderOptions::kDefaultScale;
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

// Room for `bytes` bytes of text and its NUL, for corvalen_read_value; it
// stays until the next call. Null when the memory cannot be had.
EMSCRIPTEN_KEEPALIVE char* corvalen_text_in(int bytes)
{
    const size_t wanted = static_cast<size_t>(std::max(0, bytes)) + 1;
    if (!MakeRoom(g_text, wanted))
        return nullptr;
    g_text.assign(wanted, '\0');
    return g_text.data();
}

// The text at corvalen_text_in() read as corvalen-render reads the value
// `which` (0: the count, 1: the seed, 2: seconds, given as sample frames):
// the value, or -1 with corvalen_refusal() saying why, the values named as
// the page's API names them.
EMSCRIPTEN_KEEPALIVE double corvalen_read_value(int which)
{
    struct Value
    {
        RenderValue value;
        const char* name;
    };
    static const Value kValues[] = {
        {RenderValue::Count, "count"}, {RenderValue::Seed, "seed"}, {RenderValue::Seconds, "seconds"}};
    if (which < 0 || which > 2)
        return -1;
    g_text.back() = '\0';
    RenderOptions options;
    if (!ReadRenderValue(kValues[which].value, kValues[which].name, g_text.data(), options, g_refusal))
        return -1;
    switch (kValues[which].value)
    {
    case RenderValue::Count:
        return options.count;
    case RenderValue::Seed:
        return options.seed;
    case RenderValue::Seconds:
        break;
    }
    return static_cast<double>(options.sampleFrames);
}

// Why corvalen_read_value refused its text, as one line of UTF-8.
EMSCRIPTEN_KEEPALIVE const char* corvalen_refusal()
{
    return g_refusal.c_str();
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
    g_split.reset();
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

// Runs the field steps due before the next sample frame is mixed; returns
// how many sample frames from there on are mixed with the field as it now
// stands (1 to 441, 0 without a field): a picture of any of them shows the
// field as corvalen_live() now gives it.
EMSCRIPTEN_KEEPALIVE int corvalen_prepare_next()
{
    if (!g_field)
        return 0;
    return static_cast<int>(g_field->PrepareFor(g_field->Position()));
}

// The mix shared out by hand (sound/mix_split.h), for workers that take
// shares of it: between them the same samples as corvalen_mix. Stretch by
// stretch: one caller runs corvalen_split_stretch, then the groups of
// voices are walked (corvalen_split_walk, each walker its own number and
// its own groups), then, once every walk is done, the frames are added up
// (corvalen_split_accumulate, each caller its own frames); once every frame
// is, one caller runs corvalen_split_done. Workers with one memory share
// the walks; workers each with an instance of their own each walk every
// group, and share only the frames.

// Makes the split for this field, for up to `walkers` walkers at once;
// returns 0 when the memory for it cannot be had.
EMSCRIPTEN_KEEPALIVE int corvalen_split_start(int walkers)
{
    g_split.reset();
    if (!g_field || walkers < 1)
        return 0;
    g_split.reset(new (std::nothrow) MixSplit(g_field->Voices().count, walkers));
    g_splitReadStep = 0;
    return g_split ? 1 : 0;
}

// The groups of voices to walk, numbered from 0.
EMSCRIPTEN_KEEPALIVE int corvalen_split_groups()
{
    return g_split ? g_split->Groups() : 0;
}

// The frame ranges' alignment: every range given to
// corvalen_split_accumulate starts at a multiple of it.
EMSCRIPTEN_KEEPALIVE int corvalen_split_frame_alignment()
{
    return MixSplit::kFrameAlignment;
}

// Runs the field steps due and begins the next stretch: at most `frames`
// sample frames, and never past a field step or a stretch of 256. Returns
// its length (0 without a split).
EMSCRIPTEN_KEEPALIVE int corvalen_split_stretch(int frames)
{
    if (!g_split || frames < 1)
        return 0;
    const unsigned long most = std::min<unsigned long>(static_cast<unsigned long>(frames), mixer::kStretchFrames);
    g_stretch.frames = static_cast<int>(std::min(most, g_field->PrepareFor(g_field->Position())));
    // The first stretch after a field step reads the voices it left.
    g_stretch.readsParameters = g_splitReadStep != g_field->FieldSteps();
    g_splitReadStep = g_field->FieldSteps();
    g_split->Begin(g_path, g_field->Voices());
    return g_stretch.frames;
}

// Walks groups [first, end) of the stretch as walker `walker`; 0 for a
// range or walker out of bounds.
EMSCRIPTEN_KEEPALIVE int corvalen_split_walk(int walker, int first, int end)
{
    if (!g_split || g_stretch.frames == 0 || walker < 0 || walker >= g_split->Walkers() || first < 0 ||
        first > end || end > g_split->Groups())
        return 0;
    g_split->WalkGroups(walker, g_stretch, first, end);
    return 1;
}

// Adds up frames [first, end) of the stretch into corvalen_output(), from
// its start; 0 for a range out of bounds or not aligned.
EMSCRIPTEN_KEEPALIVE int corvalen_split_accumulate(int first, int end)
{
    if (!g_split || first < 0 || first > end || end > g_stretch.frames || first % MixSplit::kFrameAlignment != 0)
        return 0;
    g_split->AccumulateFrames(g_stretch, first, end);
    return 1;
}

// The stretch is mixed: the field's clock moves past it. Returns the number
// of field steps run so far.
EMSCRIPTEN_KEEPALIVE double corvalen_split_done()
{
    if (!g_split || g_stretch.frames == 0)
        return 0;
    g_field->MixedElsewhere(static_cast<unsigned long>(g_stretch.frames));
    g_stretch.frames = 0;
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

// The silent picture on the window's refresh clock: started at `now`
// (the page's milliseconds), then at each look the field steps of the slots
// due, made up or dropped as the window makes them up or drops them.
// Returns the number of field steps run so far.
EMSCRIPTEN_KEEPALIVE void corvalen_clock_start(double now)
{
    g_clock.Start(PageTime(now));
}

EMSCRIPTEN_KEEPALIVE double corvalen_clock_steps(double now)
{
    const RefreshClock::Clock::time_point at = PageTime(now);
    while (g_field && g_clock.IsDue(at))
    {
        g_field->SkipToNextFieldStep();
        g_clock.NextWait(at);
    }
    return g_field ? static_cast<double>(g_field->FieldSteps()) : 0;
}

// The particles in the air after the last field step: how many, and where
// they lie, corvalen_particle_bytes() each (three 32-bit words: column,
// height, colour as red | green << 8 | blue << 16 in its low 24 bits).
EMSCRIPTEN_KEEPALIVE int corvalen_particle_bytes()
{
    return static_cast<int>(sizeof(LiveParticle));
}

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
    if (!MakeRoom(g_particlesIn, wanted))
        return nullptr;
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

static_assert(sizeof(LiveParticle) % 4 == 0, "the page copies particles as 32-bit words");
