// The web edition's entry points, each marked EMSCRIPTEN_KEEPALIVE: the
// same field and mixer as corvalen-render, on the same clock
// (ScheduledField), for the page's AudioWorklet and its render worker; the
// window's own picture (ClientPicture) for the page's; and what the page must
// know of the programs, asked here rather than written again in
// JavaScript (the sample rate, the count's range, how corvalen-render
// reads its values and says why it refuses one, the WAV header, the
// window's refresh clock for the silent picture, the kinds of video file,
// when a video's pictures fall and how they are enlarged).
// One field per module instance. Buffers returned here stay put until the
// call named beside them; the module's memory may grow in between, so the
// page makes its views afresh after each call that can allocate.

#include "command_line/count_argument.h"
#include "command_line/option_reader.h"
#include "command_line/value_rules.h"
#include "field/refresh_clock.h"
#include "loudness/loudness_meter.h"
#include "picture/client_picture.h"
#include "picture/enlarged_picture.h"
#include "sound/stream_format.h"
#include "video/picture_times.h"
#include "video/video_format.h"
#include "wav/wav_header.h"
#include "web/module_field.h"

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
const unsigned long kMaxFrames = ModuleField::kMaxFrames;
ModuleField& g_module = TheModuleField();
std::unique_ptr<ScheduledField>& g_field = g_module.field;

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

// A video's loudness, as corvalen-render's: the first making of its sound
// measured, the second through the gain planned from it.
std::unique_ptr<LoudnessMeter> g_loudness;
GainPlan g_gain;

// The picture: particles handed in by the page, and the window's picture
// as RGBA for the canvas.
std::vector<LiveParticle> g_particlesIn;
ClientPicture g_picture;
std::vector<unsigned char> g_rgba;
std::vector<unsigned char> g_enlarged;

// The kinds of video file the page can make: those for sharing.
const VideoKind* SharedVideoKind(int which)
{
    int shared = 0;
    for (const VideoKind& kind : kVideoKinds)
    {
        if (!kind.lossless && shared++ == which)
            return &kind;
    }
    return nullptr;
}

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
    return kDefaultVideoFps;
}

EMSCRIPTEN_KEEPALIVE int corvalen_video_scale()
{
    return kDefaultVideoScale;
}

// corvalen-render's longest render and its default length, in seconds.
EMSCRIPTEN_KEEPALIVE int corvalen_max_seconds()
{
    return kMaxSeconds;
}

EMSCRIPTEN_KEEPALIVE int corvalen_default_seconds()
{
    return kDefaultSeconds;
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
    static const char* const kNames[] = {"count", "seed", "seconds"};
    if (which < 0 || which > 2)
        return -1;
    g_text.back() = '\0';
    const std::string text = g_text.data();
    std::string problem;
    double value = -1;
    int count = 0;
    std::uint32_t seed = 0;
    unsigned long long frames = 0;
    if (which == 0 && ReadStrictCount(text, count, problem))
        value = count;
    else if (which == 1 && ReadSeed(text, seed, problem))
        value = seed;
    else if (which == 2 && ReadLength(text, StreamFormat::kSampleRate, frames, problem))
        value = static_cast<double>(frames);
    if (value < 0)
        g_refusal = RefusedValue(kNames[which], problem, text);
    return value;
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
    ++g_module.generation;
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
    g_module.path = path;
    return 1;
}

// Where corvalen_mix leaves its interleaved stereo samples.
EMSCRIPTEN_KEEPALIVE float* corvalen_output()
{
    return g_module.output;
}

// The next `frames` sample frames (at most corvalen_max_block()) into
// corvalen_output(), field steps run where they fall due, exactly as
// corvalen-render runs them. Returns the number of field steps run so far.
EMSCRIPTEN_KEEPALIVE double corvalen_mix(unsigned long frames)
{
    if (!g_field)
        return 0;
    g_field->MixOn(g_module.path, g_module.output, std::min(frames, kMaxFrames));
    return static_cast<double>(g_field->FieldSteps());
}

// The integrated loudness, LUFS, of corvalen-render's videos for sharing,
// which the page's are.
EMSCRIPTEN_KEEPALIVE double corvalen_shared_loudness()
{
    return kDefaultLoudness;
}

// A new measure of a sound of `sampleFrames` sample frames, its plan of
// gain set back to unity. Returns 0 when the memory for it cannot be had.
EMSCRIPTEN_KEEPALIVE int corvalen_loudness_start(double sampleFrames)
{
    g_gain = GainPlan();
    g_loudness.reset(new (std::nothrow) LoudnessMeter(StreamFormat::kChannels, StreamFormat::kSampleRate,
                                                      static_cast<unsigned long long>(sampleFrames)));
    return g_loudness && g_loudness->Good() ? 1 : 0;
}

// Measures the first `frames` sample frames of corvalen_output(), the next
// of the sound. Returns 0 when the measure ran out of memory.
EMSCRIPTEN_KEEPALIVE int corvalen_loudness_measure(unsigned long frames)
{
    return g_loudness && g_loudness->Add(g_module.output, std::min(frames, kMaxFrames)) ? 1 : 0;
}

// Plans the gain that brings the measured sound to `targetLufs` (see
// LoudnessMeter::Plan) and ends the measure. Returns the plan's fixed
// gain, dB.
EMSCRIPTEN_KEEPALIVE double corvalen_loudness_plan(double targetLufs)
{
    if (g_loudness)
        g_gain = g_loudness->Plan(targetLufs);
    g_loudness.reset();
    return g_gain.FixedGainDb();
}

// The planned gain on the first `frames` sample frames of
// corvalen_output(), in place: the next of the sound's second making.
EMSCRIPTEN_KEEPALIVE void corvalen_loudness_apply(unsigned long frames)
{
    g_gain.Apply(g_module.output, std::min(frames, kMaxFrames));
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
// (the page's milliseconds), then at each look (corvalen_clock_steps) the
// field steps of the slots due, made up or dropped as the window makes them
// up or drops them.
EMSCRIPTEN_KEEPALIVE void corvalen_clock_start(double now)
{
    g_clock.Start(PageTime(now));
}

// Returns the number of field steps run so far.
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

// The same enlarged as a video's pictures are, each pixel a square of
// `scale` x `scale` (1 to the largest --scale): (width x scale) x
// (height x scale) pixels as RGBA bytes, which stay until the next
// enlarged painting. Null when the memory cannot be had.
EMSCRIPTEN_KEEPALIVE const unsigned char* corvalen_paint_field_enlarged(int width, int height, int scale)
{
    if (scale < 1 || scale > kMaxVideoScale)
        return nullptr;
    const unsigned char* picture = corvalen_paint_field(width, height);
    const size_t bytes = 4 * static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(scale * scale);
    if (!MakeRoom(g_enlarged, bytes))
        return nullptr;
    g_enlarged.resize(bytes);
    EnlargePicture(picture, width, height, 4, scale, g_enlarged.data());
    return g_enlarged.data();
}

// A video's pictures at `fps` a second (1 to the largest --fps) over
// `frames` sample frames of its sound: how many, and the sample frame
// whose field picture `picture` shows, as corvalen-render --video's are.
EMSCRIPTEN_KEEPALIVE double corvalen_video_pictures(double frames, int fps)
{
    if (fps < 1 || fps > kMaxVideoFps)
        return 0;
    return static_cast<double>(PictureCount(static_cast<unsigned long long>(frames), fps, StreamFormat::kSampleRate));
}

EMSCRIPTEN_KEEPALIVE double corvalen_video_picture_frame(double picture, int fps)
{
    if (fps < 1 || fps > kMaxVideoFps)
        return 0;
    return static_cast<double>(
        PictureSampleFrame(static_cast<unsigned long long>(picture), fps, StreamFormat::kSampleRate));
}

// The kinds of video file for sharing (corvalen-render's, in the order its
// --help names them; the lossless kind is left out), numbered from 0: how
// many, and each one's extension (with its dot), media type, container
// (FFmpeg's name), the codecs as people know them, and the sound's bits a
// second. The texts stay as they are; null for a number out of range.
EMSCRIPTEN_KEEPALIVE int corvalen_video_kinds()
{
    int shared = 0;
    while (SharedVideoKind(shared) != nullptr)
        ++shared;
    return shared;
}

EMSCRIPTEN_KEEPALIVE const char* corvalen_video_kind_extension(int which)
{
    const VideoKind* kind = SharedVideoKind(which);
    return kind ? kind->extension : nullptr;
}

EMSCRIPTEN_KEEPALIVE const char* corvalen_video_kind_type(int which)
{
    const VideoKind* kind = SharedVideoKind(which);
    return kind ? kind->mediaType : nullptr;
}

EMSCRIPTEN_KEEPALIVE const char* corvalen_video_kind_container(int which)
{
    const VideoKind* kind = SharedVideoKind(which);
    return kind ? kind->muxer : nullptr;
}

EMSCRIPTEN_KEEPALIVE const char* corvalen_video_kind_picture_codec(int which)
{
    const VideoKind* kind = SharedVideoKind(which);
    return kind ? kind->pictureCodec : nullptr;
}

EMSCRIPTEN_KEEPALIVE const char* corvalen_video_kind_sound_codec(int which)
{
    const VideoKind* kind = SharedVideoKind(which);
    return kind ? kind->soundCodec : nullptr;
}

EMSCRIPTEN_KEEPALIVE int corvalen_video_kind_sound_bit_rate(int which)
{
    const VideoKind* kind = SharedVideoKind(which);
    return kind ? kind->soundBitRate : 0;
}
}

static_assert(sizeof(LiveParticle) % 4 == 0, "the page copies particles as 32-bit words");
