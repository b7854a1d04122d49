// VideoEncoder through FFmpeg's libraries: libavcodec encodes, libavformat
// muxes into our own SafeFile through a custom AVIOContext, libswscale turns
// the RGB pictures into the codec's pixel format and libswresample the
// sound into the audio codec's samples.

#include "video/video_encoder.h"

#include "sound/voice_bank.h"
#include "platform/safe_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
const int kIoBufferBytes = 1 << 16;

// What goes into each kind of file. The settings suit the pictures: flat
// black with small sharp dots, which cost next to nothing where they do not
// move, so a constant quality rather than a bit rate.
struct Recipe
{
    const char* muxer;
    const char* videoCodec;
    AVPixelFormat pixels;
    const char* audioCodec;
    AVSampleFormat samples;
    int sampleRate;
    long long audioBitRate;
    std::vector<std::pair<const char*, const char*>> videoOptions;
};

Recipe RecipeFor(VideoFormat format)
{
    switch (format)
    {
    case VideoFormat::Mp4:
        // x264's "veryfast" with the quickest sub-pixel search keeps 1,000
        // particles at several times real time on two cores (the search
        // costs 30% more time for 10% less file); CRF 21 keeps the dots'
        // edges and colours.
        return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "aac", AV_SAMPLE_FMT_FLTP, StreamFormat::kSampleRate, 160000,
                {{"preset", "veryfast"}, {"crf", "21"}, {"x264-params", "subme=1"}}};
    case VideoFormat::Webm:
        // libvpx's "good" deadline takes about 8 times as long as
        // "realtime" at speed 7 here, for a file a quarter smaller; CRF 40
        // looks as x264's CRF 21 does. Opus takes 48 kHz, not 44.1: the
        // sound is resampled.
        return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "libopus", AV_SAMPLE_FMT_FLT, 48000, 128000,
                {{"crf", "40"}, {"b", "0"}, {"deadline", "realtime"}, {"cpu-used", "7"}, {"row-mt", "1"}}};
    case VideoFormat::Mkv:
        // Lossless both ways: FFV1 in 8-bit RGB, the mixer's float samples.
        return {"matroska", "ffv1", AV_PIX_FMT_BGR0, "pcm_f32le", AV_SAMPLE_FMT_FLT, StreamFormat::kSampleRate, 0,
                {{"level", "3"}, {"slicecrc", "1"}}};
    }
    return {};
}

const char* ExtensionOf(VideoFormat format)
{
    switch (format)
    {
    case VideoFormat::Mp4:
        return ".mp4";
    case VideoFormat::Webm:
        return ".webm";
    case VideoFormat::Mkv:
        return ".mkv";
    }
    return "";
}

std::string FfmpegMessage(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The file as libavformat sees it: a position in our SafeFile, moved by
// its seeks, and the file's first failure, worded by the SafeFile (naming
// the file and the system's reason, which says more than FFmpeg's EIO).
struct FileCursor
{
    platform::SafeFile* file = nullptr;
    std::int64_t position = 0;
    std::int64_t size = 0;
    std::string error;

    void Failed(const std::string& line)
    {
        if (error.empty())
            error = line;
    }
};

int WriteToFile(void* opaque, std::uint8_t* bytes, int size)
{
    FileCursor& cursor = *static_cast<FileCursor*>(opaque);
    std::string error;
    if (!cursor.file->WriteAt(static_cast<std::uint64_t>(cursor.position), bytes, static_cast<std::size_t>(size),
                              error))
    {
        cursor.Failed(error);
        return AVERROR(EIO);
    }
    cursor.position += size;
    cursor.size = std::max(cursor.size, cursor.position);
    return size;
}

int ReadFromFile(void* opaque, std::uint8_t* bytes, int size)
{
    FileCursor& cursor = *static_cast<FileCursor*>(opaque);
    std::string error;
    const long long read =
        cursor.file->ReadAt(static_cast<std::uint64_t>(cursor.position), bytes, static_cast<std::size_t>(size), error);
    if (read < 0)
    {
        cursor.Failed(error);
        return AVERROR(EIO);
    }
    if (read == 0)
        return AVERROR_EOF;
    cursor.position += read;
    return static_cast<int>(read);
}

std::int64_t SeekInFile(void* opaque, std::int64_t offset, int whence)
{
    FileCursor& cursor = *static_cast<FileCursor*>(opaque);
    switch (whence & ~AVSEEK_FORCE)
    {
    case AVSEEK_SIZE:
        return cursor.size;
    case SEEK_SET:
        cursor.position = offset;
        break;
    case SEEK_CUR:
        cursor.position += offset;
        break;
    case SEEK_END:
        cursor.position = cursor.size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return cursor.position;
}

// An AVIOContext over a FileCursor, with its buffer.
AVIOContext* NewFileContext(FileCursor& cursor, bool writing)
{
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr)
        return nullptr;
    AVIOContext* context = avio_alloc_context(buffer, kIoBufferBytes, writing ? 1 : 0, &cursor,
                                              writing ? nullptr : ReadFromFile, writing ? WriteToFile : nullptr,
                                              SeekInFile);
    if (context == nullptr)
        av_free(buffer);
    return context;
}

void FreeFileContext(AVIOContext*& context)
{
    if (context == nullptr)
        return;
    av_freep(&context->buffer);
    avio_context_free(&context);
}

// The mp4 muxer's "faststart" moves the index to the front at the end, reading
// back what it wrote: it opens the file again by name, here our own file.
struct ReadBack
{
    FileCursor cursor; // first: the context's opaque pointer is the ReadBack's
    AVIOContext* context = nullptr;
};
static_assert(std::is_standard_layout<ReadBack>::value, "a ReadBack is found from its cursor");

int OpenToReadBack(AVFormatContext* muxer, AVIOContext** context, const char*, int flags, AVDictionary**)
{
    if ((flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EINVAL);
    auto* written = static_cast<FileCursor*>(muxer->pb->opaque);
    auto* readBack = new ReadBack;
    readBack->cursor.file = written->file;
    readBack->cursor.size = written->size;
    readBack->context = NewFileContext(readBack->cursor, false);
    if (readBack->context == nullptr)
    {
        delete readBack;
        return AVERROR(ENOMEM);
    }
    *context = readBack->context;
    return 0;
}

int CloseReadBack(AVFormatContext* muxer, AVIOContext* context)
{
    auto* readBack = static_cast<ReadBack*>(context->opaque);
    // A failed read is the file's failure too, said in the file's words.
    if (!readBack->cursor.error.empty())
        static_cast<FileCursor*>(muxer->pb->opaque)->Failed(readBack->cursor.error);
    FreeFileContext(readBack->context);
    delete readBack;
    return 0;
}
}

struct VideoEncoder::Parts
{
    explicit Parts(const std::string& name) : file(name) {}
    ~Parts() { Free(); }

    void Free()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        sws_freeContext(converter);
        converter = nullptr;
        swr_free(&resampler);
        if (fifo != nullptr)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
        if (muxer != nullptr)
            FreeFileContext(muxer->pb);
        avformat_free_context(muxer);
        muxer = nullptr;
    }

    bool AddPicture(const unsigned char* rgb, std::string& reason);
    bool Resample(const std::uint8_t** input, int frames, std::string& reason);
    bool EncodeSound(bool atEnd, std::string& reason);
    bool Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& reason);
    bool Failed(int code, std::string& reason) const;

    platform::SafeFile file;
    FileCursor cursor;
    AVFormatContext* muxer = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* converter = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    std::vector<unsigned char> padded;
    int width = 0;
    int height = 0;
    std::int64_t pictures = 0;
    std::int64_t samples = 0;
};

VideoEncoder::VideoEncoder(std::string name) : m_name(std::move(name))
{
}

VideoEncoder::~VideoEncoder()
{
    Abandon();
}

namespace
{
// A codec's context with the stream it goes into; the codec named by the
// recipe must be in this system's libraries.
AVCodecContext* NewEncoder(const char* name, const char* extension, std::string& reason)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr)
    {
        reason = std::string("this system's FFmpeg libraries have no ") + name + " encoder, which " + extension +
                 " files need";
        return nullptr;
    }
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (context == nullptr)
        reason = "out of memory";
    return context;
}

bool OpenEncoder(AVCodecContext* context, AVFormatContext* muxer, AVStream*& stream, AVDictionary** options,
                 std::string& reason)
{
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = avcodec_open2(context, context->codec, options);
    if (result < 0)
    {
        reason = std::string("cannot start the ") + context->codec->name + " encoder: " + FfmpegMessage(result);
        return false;
    }
    stream = avformat_new_stream(muxer, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, context) < 0)
    {
        reason = "out of memory";
        return false;
    }
    stream->time_base = context->time_base;
    return true;
}
}

bool VideoEncoder::Open(VideoFormat format, int width, int height, int picturesPerSecond, std::string& error)
{
    // The libraries' own messages would come between the program's lines;
    // what fails is said once, by the program.
    av_log_set_level(AV_LOG_QUIET);
    m_parts.reset(new Parts(m_name));
    Parts& p = *m_parts;
    const Recipe recipe = RecipeFor(format);
    std::string reason;
    // The codecs first, so that a system without one leaves no file behind.
    p.video = NewEncoder(recipe.videoCodec, ExtensionOf(format), reason);
    if (p.video != nullptr)
        p.audio = NewEncoder(recipe.audioCodec, ExtensionOf(format), reason);
    if (p.audio == nullptr)
        return Fail(reason, error);
    if (!p.file.Open(error))
    {
        m_parts.reset();
        return false;
    }
    p.cursor.file = &p.file;

    if (avformat_alloc_output_context2(&p.muxer, nullptr, recipe.muxer, nullptr) < 0)
        return Fail("out of memory", error);
    p.muxer->pb = NewFileContext(p.cursor, true);
    if (p.muxer->pb == nullptr)
        return Fail("out of memory", error);
    p.muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    p.muxer->io_open = OpenToReadBack;
    p.muxer->io_close2 = CloseReadBack;

    // 4:2:0 takes whole 2 x 2 blocks: one black column or row more.
    const bool halved = recipe.pixels == AV_PIX_FMT_YUV420P;
    p.width = width;
    p.height = height;
    p.video->width = halved ? (width + 1) / 2 * 2 : width;
    p.video->height = halved ? (height + 1) / 2 * 2 : height;
    p.video->pix_fmt = recipe.pixels;
    p.video->time_base = AVRational{1, picturesPerSecond};
    p.video->framerate = AVRational{picturesPerSecond, 1};
    p.video->sample_aspect_ratio = AVRational{1, 1};
    // As many threads as the processor has (libavcodec's default is one)
    // for x264 and libvpx, which run pools of their own. FFV1 would run its
    // slices on libavutil's pool, whose locking ThreadSanitizer cannot
    // follow; the lossless file, for archives and tests, keeps to one.
    p.video->thread_count = format == VideoFormat::Mkv ? 1 : 0;
    if (halved)
    {
        // Said in the file, so that players turn the pixels back into the
        // dots' own colours.
        p.video->color_primaries = AVCOL_PRI_BT709;
        p.video->color_trc = AVCOL_TRC_BT709;
        p.video->colorspace = AVCOL_SPC_BT709;
        p.video->color_range = AVCOL_RANGE_MPEG;
    }
    AVDictionary* options = nullptr;
    for (const auto& [name, value] : recipe.videoOptions)
        av_dict_set(&options, name, value, 0);
    const bool videoOpen = OpenEncoder(p.video, p.muxer, p.videoStream, &options, reason);
    av_dict_free(&options);
    if (!videoOpen)
        return Fail(reason, error);

    p.audio->sample_fmt = recipe.samples;
    p.audio->sample_rate = recipe.sampleRate;
    p.audio->time_base = AVRational{1, recipe.sampleRate};
    av_channel_layout_default(&p.audio->ch_layout, StreamFormat::kChannels);
    if (recipe.audioBitRate > 0)
        p.audio->bit_rate = recipe.audioBitRate;
    if (!OpenEncoder(p.audio, p.muxer, p.audioStream, nullptr, reason))
        return Fail(reason, error);

    // From the picture as AddPicture hands it over: padded to the encoded
    // size where that is larger.
    p.converter = sws_getContext(p.video->width, p.video->height, AV_PIX_FMT_RGB24, p.video->width, p.video->height,
                                 recipe.pixels, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (p.converter == nullptr)
        return Fail("cannot convert the pictures' pixels", error);
    if (halved)
    {
        // From full-range RGB to BT.709 limited range, as tagged above.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(p.converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&p.resampler, &p.audio->ch_layout, p.audio->sample_fmt, p.audio->sample_rate, &stereo,
                            AV_SAMPLE_FMT_FLT, StreamFormat::kSampleRate, 0, nullptr) < 0 ||
        swr_init(p.resampler) < 0)
        return Fail("cannot convert the sound's samples", error);
    p.fifo = av_audio_fifo_alloc(p.audio->sample_fmt, StreamFormat::kChannels, 1 << 14);
    p.picture = av_frame_alloc();
    p.sound = av_frame_alloc();
    p.packet = av_packet_alloc();
    if (p.fifo == nullptr || p.picture == nullptr || p.sound == nullptr || p.packet == nullptr)
        return Fail("out of memory", error);
    p.picture->format = p.video->pix_fmt;
    p.picture->width = p.video->width;
    p.picture->height = p.video->height;
    if (av_frame_get_buffer(p.picture, 0) < 0)
        return Fail("out of memory", error);
    p.picture->color_primaries = p.video->color_primaries;
    p.picture->color_trc = p.video->color_trc;
    p.picture->colorspace = p.video->colorspace;
    p.picture->color_range = p.video->color_range;

    AVDictionary* muxing = nullptr;
    if (format == VideoFormat::Mp4)
        av_dict_set(&muxing, "movflags", "+faststart", 0);
    const int written = avformat_write_header(p.muxer, &muxing);
    av_dict_free(&muxing);
    if (written < 0)
        return Fail(FfmpegMessage(written), error);
    return true;
}

bool VideoEncoder::AddPicture(const unsigned char* rgb, std::string& error)
{
    std::string reason;
    return m_parts->AddPicture(rgb, reason) || Fail(reason, error);
}

bool VideoEncoder::AddSamples(const float* interleaved, unsigned long frames, std::string& error)
{
    const std::uint8_t* input = reinterpret_cast<const std::uint8_t*>(interleaved);
    std::string reason;
    return (m_parts->Resample(&input, static_cast<int>(frames), reason) && m_parts->EncodeSound(false, reason)) ||
           Fail(reason, error);
}

bool VideoEncoder::Commit(std::string& error)
{
    Parts& p = *m_parts;
    // What the resampler still holds, then what the encoders still hold.
    std::string reason;
    if (!p.Resample(nullptr, 0, reason) || !p.EncodeSound(true, reason) ||
        !p.Encode(p.video, p.videoStream, nullptr, reason) || !p.Encode(p.audio, p.audioStream, nullptr, reason))
        return Fail(reason, error);
    int result = av_write_trailer(p.muxer);
    if (result >= 0)
    {
        avio_flush(p.muxer->pb);
        result = p.muxer->pb->error;
    }
    if (result < 0)
        return Fail(FfmpegMessage(result), error);
    p.Free();
    const bool committed = p.file.Commit(error);
    m_parts.reset();
    return committed;
}

void VideoEncoder::Abandon()
{
    m_parts.reset();
}

bool VideoEncoder::Fail(const std::string& reason, std::string& error)
{
    // A failure of the file itself was worded when it happened.
    if (!m_parts->cursor.error.empty())
        error = m_parts->cursor.error;
    else
        m_parts->file.Fail(reason, error);
    m_parts.reset();
    return false;
}

bool VideoEncoder::Parts::AddPicture(const unsigned char* rgb, std::string& reason)
{
    const int result = av_frame_make_writable(picture);
    if (result < 0)
        return Failed(result, reason);
    const unsigned char* planes[1] = {rgb};
    int strides[1] = {3 * width};
    if (video->width != width || video->height != height)
    {
        // The padding is black: the picture in the top-left corner of a
        // black one of the encoded size. Only the picture's own rows and
        // columns are ever written, so the padding stays black.
        const size_t row = 3 * static_cast<size_t>(width);
        const size_t paddedRow = 3 * static_cast<size_t>(video->width);
        padded.resize(paddedRow * static_cast<size_t>(video->height), 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(&padded[paddedRow * static_cast<size_t>(y)], rgb + row * static_cast<size_t>(y), row);
        planes[0] = padded.data();
        strides[0] = 3 * video->width;
    }
    if (sws_scale(converter, planes, strides, 0, video->height, picture->data, picture->linesize) != video->height)
    {
        reason = "cannot convert the pictures' pixels";
        return false;
    }
    picture->pts = pictures++;
    return Encode(video, videoStream, picture, reason);
}

// The sound in the codec's samples, into the FIFO that cuts it into the
// codec's frames; no input drains the resampler.
bool VideoEncoder::Parts::Resample(const std::uint8_t** input, int frames, std::string& reason)
{
    const int room = swr_get_out_samples(resampler, frames);
    if (room <= 0)
        return true;
    std::uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, StreamFormat::kChannels, room, audio->sample_fmt, 0) < 0)
        return Failed(AVERROR(ENOMEM), reason);
    const int converted = swr_convert(resampler, planes, room, input, frames);
    const int kept = converted < 0 ? converted : av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), converted);
    av_freep(&planes[0]);
    av_freep(&planes);
    return kept >= 0 || Failed(kept, reason);
}

// Whole codec frames from the FIFO; at the end also what is left, padded
// with silence where the codec takes no short last frame.
bool VideoEncoder::Parts::EncodeSound(bool atEnd, std::string& reason)
{
    const bool anySize = (audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || audio->frame_size == 0;
    const bool shortLast = (audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    for (int left = av_audio_fifo_size(fifo); left > 0; left = av_audio_fifo_size(fifo))
    {
        const int frameSize = anySize ? left : audio->frame_size;
        if (left < frameSize && !atEnd)
            return true;
        const int taken = std::min(frameSize, left);
        av_frame_unref(sound);
        sound->nb_samples = taken < frameSize && !shortLast ? frameSize : taken;
        sound->format = audio->sample_fmt;
        sound->sample_rate = audio->sample_rate;
        int result = av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
        if (result >= 0)
            result = av_frame_get_buffer(sound, 0);
        if (result < 0)
            return Failed(result, reason);
        av_samples_set_silence(sound->extended_data, 0, sound->nb_samples, StreamFormat::kChannels, audio->sample_fmt);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->extended_data), taken);
        sound->pts = samples;
        samples += sound->nb_samples;
        if (!Encode(audio, audioStream, sound, reason))
            return false;
    }
    return true;
}

// One frame into its encoder (none: the end), and every packet it gives
// into the muxer.
bool VideoEncoder::Parts::Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& reason)
{
    int result = avcodec_send_frame(codec, frame);
    while (result >= 0)
    {
        result = avcodec_receive_packet(codec, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            break;
        // Every picture lasts one tick of the codec's clock. Encoders that
        // hold pictures back do not say so, and the mp4 muxer would then
        // give the last picture no time at all.
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration == 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_interleaved_write_frame(muxer, packet);
    }
    return Failed(result, reason);
}

bool VideoEncoder::Parts::Failed(int code, std::string& reason) const
{
    reason = FfmpegMessage(code);
    return false;
}
