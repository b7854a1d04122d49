// VideoEncoder through FFmpeg's libraries, in the shape of FFmpeg's own
// muxing example (doc/examples/mux.c): one track per stream, each with its
// encoder, its stream in the muxer and the frame it fills. libavcodec
// encodes, libavformat muxes into our own SafeFile through a custom
// AVIOContext, libswscale turns the RGB pictures into the codec's pixel
// format and libswresample the sound into the audio codec's samples.

#include "video/video_encoder.h"

#include "platform/safe_file.h"
#include "sound/stream_format.h"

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

static_assert(VideoKindOf(VideoFormat::Mkv).sampleRate == StreamFormat::kSampleRate,
              "the lossless file holds the render's own samples, not resampled ones");

namespace
{
const int kIoBufferBytes = 1 << 16;

// x264's and libvpx's output depends on how many threads they run, and by
// default they run as many as the processor has (x264 1.5 per processor,
// counting only those the process may use): the file would then differ
// with the machine and under taskset. A number of the program's own keeps
// it the same everywhere. Four were the quickest of 1 to 12 for both
// encoders (1,000 particles at 696 x 450 on a shared 15-core AMD EPYC:
// 12 times real time for .mp4 where the machine's count gave 6), and cost
// little where fewer processors share them.
const int kSharedFileThreads = 4;

using Settings = std::vector<std::pair<const char*, const char*>>;

// How FFmpeg's encoders and muxer are set for each kind of file (what the
// kinds hold is video_format.h's). The settings suit the pictures: flat
// black with small sharp dots, which cost next to nothing where they do not
// move, so a constant quality rather than a bit rate.
struct Recipe
{
    AVPixelFormat pixels;
    AVSampleFormat samples;
    // The picture encoder's threads.
    int pictureThreads;
    Settings pictureOptions;
    Settings muxerOptions;
};

Recipe RecipeFor(VideoFormat format)
{
    switch (format)
    {
    case VideoFormat::Mp4:
        // x264's "veryfast" with the quickest sub-pixel search keeps 1,000
        // particles at several times real time on two cores (the search
        // costs 30% more time for 10% less file); CRF 21 keeps the dots'
        // edges and colours. "faststart" puts the index in front, so that
        // a player can start before the whole file has come.
        return {AV_PIX_FMT_YUV420P, AV_SAMPLE_FMT_FLTP, kSharedFileThreads,
                {{"preset", "veryfast"}, {"crf", "21"}, {"x264-params", "subme=1"}},
                {{"movflags", "+faststart"}}};
    case VideoFormat::Webm:
        // libvpx's "good" deadline takes about 8 times as long as
        // "realtime" at speed 7 here, for a file a quarter smaller; CRF 40
        // looks as x264's CRF 21 does.
        return {AV_PIX_FMT_YUV420P, AV_SAMPLE_FMT_FLT, kSharedFileThreads,
                {{"crf", "40"}, {"b", "0"}, {"deadline", "realtime"}, {"cpu-used", "7"}, {"row-mt", "1"}},
                {}};
    case VideoFormat::Mkv:
        // Lossless both ways: FFV1 in 8-bit RGB, the mixer's float samples.
        // FFV1 would run its slices on libavutil's pool, whose locking
        // ThreadSanitizer cannot follow; the lossless file, for archives
        // and tests, keeps to one thread.
        return {AV_PIX_FMT_BGR0, AV_SAMPLE_FMT_FLT, 1, {{"level", "3"}, {"slicecrc", "1"}}, {}};
    }
    return {};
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

// FFmpeg 7 (libavformat 61) hands the bytes to write as const; earlier
// versions, Debian 12's among them, do not.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using BytesToWrite = const std::uint8_t*;
#else
using BytesToWrite = std::uint8_t*;
#endif

int WriteToFile(void* opaque, BytesToWrite bytes, int size)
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

bool Failed(int code, std::string& reason)
{
    reason = FfmpegMessage(code);
    return false;
}

bool OutOfMemory(std::string& reason)
{
    reason = "out of memory";
    return false;
}

// An AVDictionary of `settings`, freed with the object.
class Options
{
public:
    explicit Options(const Settings& settings)
    {
        for (const auto& [name, value] : settings)
            av_dict_set(&m_options, name, value, 0);
    }
    ~Options() { av_dict_free(&m_options); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    AVDictionary** operator&() { return &m_options; }

private:
    AVDictionary* m_options = nullptr;
};

// One stream of the file and what feeds it, as the muxing example's
// OutputStream: the encoder, its stream in the muxer, the frame it fills
// and the count of what went in, in the encoder's time base.
struct Track
{
    Track() = default;
    ~Track() { Close(); }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // The encoder named by the kind of file: found before any file is made,
    // since this system's libraries may lack it.
    bool Find(const char* name, const VideoKind& kind, std::string& reason);
    // Opens the encoder as set and adds its stream to the muxer.
    bool Open(AVFormatContext* muxer, const Settings& settings, std::string& reason);
    // One frame into the encoder (none: the end), and every packet it gives
    // into the muxer.
    bool Write(AVFormatContext* muxer, AVFrame* input, std::string& reason);
    void Close()
    {
        avcodec_free_context(&encoder);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t next = 0;
};

bool Track::Find(const char* name, const VideoKind& kind, std::string& reason)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr)
    {
        reason = std::string("this system's FFmpeg libraries have no ") + name + " encoder, which " + kind.extension +
                 " files need";
        return false;
    }
    encoder = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return (encoder != nullptr && frame != nullptr && packet != nullptr) || OutOfMemory(reason);
}

bool Track::Open(AVFormatContext* muxer, const Settings& settings, std::string& reason)
{
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // No library version in the stream (FFmpeg's AAC encoder would write
    // its own into the first frame).
    encoder->flags |= AV_CODEC_FLAG_BITEXACT;
    Options options(settings);
    const int result = avcodec_open2(encoder, encoder->codec, &options);
    if (result < 0)
    {
        reason = std::string("cannot start the ") + encoder->codec->name + " encoder: " + FfmpegMessage(result);
        return false;
    }
    stream = avformat_new_stream(muxer, nullptr);
    if (stream == nullptr || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return OutOfMemory(reason);
    stream->time_base = encoder->time_base;
    return true;
}

bool Track::Write(AVFormatContext* muxer, AVFrame* input, std::string& reason)
{
    int result = avcodec_send_frame(encoder, input);
    while (result >= 0)
    {
        result = avcodec_receive_packet(encoder, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            break;
        // Every picture lasts one tick of the codec's clock. Encoders that
        // hold pictures back do not say so, and the mp4 muxer would then
        // give the last picture no time at all.
        if (encoder->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration == 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        result = av_interleaved_write_frame(muxer, packet);
    }
    return Failed(result, reason);
}

// The pictures: RGB as AddPicture hands them over, converted into the
// codec's pixels.
struct PictureTrack : Track
{
    ~PictureTrack() { Close(); }
    void Close()
    {
        Track::Close();
        sws_freeContext(converter);
        converter = nullptr;
    }

    bool Open(AVFormatContext* muxer, const Recipe& recipe, int width, int height, int picturesPerSecond,
              std::string& reason);
    bool Add(AVFormatContext* muxer, const unsigned char* rgb, std::string& reason);

    SwsContext* converter = nullptr;
    // The picture as given, where the codec's size is larger.
    int width = 0;
    int height = 0;
    std::vector<unsigned char> padded;

private:
    void SetUp(const Recipe& recipe, int picturesPerSecond);
    bool StartConverter(std::string& reason);
};

bool PictureTrack::Open(AVFormatContext* muxer, const Recipe& recipe, int givenWidth, int givenHeight,
                        int picturesPerSecond, std::string& reason)
{
    width = givenWidth;
    height = givenHeight;
    SetUp(recipe, picturesPerSecond);
    if (!Track::Open(muxer, recipe.pictureOptions, reason) || !StartConverter(reason))
        return false;
    frame->format = encoder->pix_fmt;
    frame->width = encoder->width;
    frame->height = encoder->height;
    frame->color_primaries = encoder->color_primaries;
    frame->color_trc = encoder->color_trc;
    frame->colorspace = encoder->colorspace;
    frame->color_range = encoder->color_range;
    return av_frame_get_buffer(frame, 0) >= 0 || OutOfMemory(reason);
}

void PictureTrack::SetUp(const Recipe& recipe, int picturesPerSecond)
{
    // 4:2:0 takes whole 2 x 2 blocks: one black column or row more.
    const bool halved = recipe.pixels == AV_PIX_FMT_YUV420P;
    encoder->width = halved ? (width + 1) / 2 * 2 : width;
    encoder->height = halved ? (height + 1) / 2 * 2 : height;
    encoder->pix_fmt = recipe.pixels;
    encoder->time_base = AVRational{1, picturesPerSecond};
    encoder->framerate = AVRational{picturesPerSecond, 1};
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->thread_count = recipe.pictureThreads;
    if (halved)
    {
        // Said in the file, so that players turn the pixels back into the
        // dots' own colours.
        encoder->color_primaries = AVCOL_PRI_BT709;
        encoder->color_trc = AVCOL_TRC_BT709;
        encoder->colorspace = AVCOL_SPC_BT709;
        encoder->color_range = AVCOL_RANGE_MPEG;
    }
}

// From the picture as Add hands it over: padded to the encoded size where
// that is larger.
bool PictureTrack::StartConverter(std::string& reason)
{
    converter = sws_getContext(encoder->width, encoder->height, AV_PIX_FMT_RGB24, encoder->width, encoder->height,
                               encoder->pix_fmt, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr,
                               nullptr);
    if (converter == nullptr)
    {
        reason = "cannot convert the pictures' pixels";
        return false;
    }
    if (encoder->colorspace == AVCOL_SPC_BT709)
    {
        // From full-range RGB to BT.709 limited range, as tagged.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(converter, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    return true;
}

bool PictureTrack::Add(AVFormatContext* muxer, const unsigned char* rgb, std::string& reason)
{
    const int result = av_frame_make_writable(frame);
    if (result < 0)
        return Failed(result, reason);
    const unsigned char* planes[1] = {rgb};
    int strides[1] = {3 * width};
    if (encoder->width != width || encoder->height != height)
    {
        // The padding is black: the picture in the top-left corner of a
        // black one of the encoded size. Only the picture's own rows and
        // columns are ever written, so the padding stays black.
        const size_t row = 3 * static_cast<size_t>(width);
        const size_t paddedRow = 3 * static_cast<size_t>(encoder->width);
        padded.resize(paddedRow * static_cast<size_t>(encoder->height), 0);
        for (int y = 0; y < height; ++y)
            std::memcpy(&padded[paddedRow * static_cast<size_t>(y)], rgb + row * static_cast<size_t>(y), row);
        planes[0] = padded.data();
        strides[0] = 3 * encoder->width;
    }
    if (sws_scale(converter, planes, strides, 0, encoder->height, frame->data, frame->linesize) != encoder->height)
    {
        reason = "cannot convert the pictures' pixels";
        return false;
    }
    frame->pts = next++;
    return Write(muxer, frame, reason);
}

// The sound: the render's interleaved float sample frames, converted (and
// for Opus resampled) into the codec's samples, and cut by a FIFO into the
// codec's frames.
struct SoundTrack : Track
{
    ~SoundTrack() { Close(); }
    void Close()
    {
        Track::Close();
        swr_free(&resampler);
        if (fifo != nullptr)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
    }

    bool Open(AVFormatContext* muxer, const VideoKind& kind, const Recipe& recipe, std::string& reason);
    // `frames` sample frames at `input` (none: what the resampler still
    // holds), and every whole codec frame they make; at the end also what
    // is left, padded with silence where the codec takes no short last
    // frame.
    bool Add(AVFormatContext* muxer, const std::uint8_t** input, int frames, bool atEnd, std::string& reason);

    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;

private:
    bool Resample(const std::uint8_t** input, int frames, std::string& reason);
    bool Encode(AVFormatContext* muxer, bool atEnd, std::string& reason);
};

bool SoundTrack::Open(AVFormatContext* muxer, const VideoKind& kind, const Recipe& recipe, std::string& reason)
{
    encoder->sample_fmt = recipe.samples;
    encoder->sample_rate = kind.sampleRate;
    encoder->time_base = AVRational{1, kind.sampleRate};
    av_channel_layout_default(&encoder->ch_layout, StreamFormat::kChannels);
    if (kind.soundBitRate > 0)
        encoder->bit_rate = kind.soundBitRate;
    if (!Track::Open(muxer, {}, reason))
        return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &stereo,
                            AV_SAMPLE_FMT_FLT, StreamFormat::kSampleRate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0)
    {
        reason = "cannot convert the sound's samples";
        return false;
    }
    fifo = av_audio_fifo_alloc(encoder->sample_fmt, StreamFormat::kChannels, 1 << 14);
    return fifo != nullptr || OutOfMemory(reason);
}

bool SoundTrack::Add(AVFormatContext* muxer, const std::uint8_t** input, int frames, bool atEnd, std::string& reason)
{
    return Resample(input, frames, reason) && Encode(muxer, atEnd, reason);
}

bool SoundTrack::Resample(const std::uint8_t** input, int frames, std::string& reason)
{
    const int room = swr_get_out_samples(resampler, frames);
    if (room <= 0)
        return true;
    std::uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, StreamFormat::kChannels, room, encoder->sample_fmt, 0) <
        0)
        return Failed(AVERROR(ENOMEM), reason);
    const int converted = swr_convert(resampler, planes, room, input, frames);
    const int kept = converted < 0 ? converted : av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), converted);
    av_freep(&planes[0]);
    av_freep(&planes);
    return kept >= 0 || Failed(kept, reason);
}

bool SoundTrack::Encode(AVFormatContext* muxer, bool atEnd, std::string& reason)
{
    const bool anySize =
        (encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || encoder->frame_size == 0;
    const bool shortLast = (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    for (int left = av_audio_fifo_size(fifo); left > 0; left = av_audio_fifo_size(fifo))
    {
        const int frameSize = anySize ? left : encoder->frame_size;
        if (left < frameSize && !atEnd)
            return true;
        const int taken = std::min(frameSize, left);
        av_frame_unref(frame);
        frame->nb_samples = taken < frameSize && !shortLast ? frameSize : taken;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        int result = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        if (result >= 0)
            result = av_frame_get_buffer(frame, 0);
        if (result < 0)
            return Failed(result, reason);
        av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, StreamFormat::kChannels,
                               encoder->sample_fmt);
        av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->extended_data), taken);
        frame->pts = next;
        next += frame->nb_samples;
        if (!Write(muxer, frame, reason))
            return false;
    }
    return true;
}
}

// The file being made: the SafeFile, the muxer writing into it and its two
// tracks.
struct VideoEncoder::Output
{
    explicit Output(const std::string& name) : file(name) {}
    ~Output() { Close(); }

    bool StartMuxer(const VideoKind& kind, std::string& reason);
    bool WriteHeader(const Recipe& recipe, std::string& reason);
    // What the sound's track still holds, what the encoders still hold,
    // then the muxer's end of the file.
    bool Finish(std::string& reason);
    // The encoders and the muxer, before the file is renamed into place.
    void Close()
    {
        pictures.Close();
        sound.Close();
        if (muxer != nullptr)
            FreeFileContext(muxer->pb);
        avformat_free_context(muxer);
        muxer = nullptr;
    }

    platform::SafeFile file;
    FileCursor cursor;
    AVFormatContext* muxer = nullptr;
    PictureTrack pictures;
    SoundTrack sound;
};

bool VideoEncoder::Output::StartMuxer(const VideoKind& kind, std::string& reason)
{
    cursor.file = &file;
    if (avformat_alloc_output_context2(&muxer, nullptr, kind.muxer, nullptr) < 0)
        return OutOfMemory(reason);
    muxer->pb = NewFileContext(cursor, true);
    if (muxer->pb == nullptr)
        return OutOfMemory(reason);
    // Bit-exact: no date, no random segment and track identifiers (nor
    // their checksums), no library version: the same render gives the same
    // file.
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    muxer->io_open = OpenToReadBack;
    muxer->io_close2 = CloseReadBack;
    return true;
}

bool VideoEncoder::Output::WriteHeader(const Recipe& recipe, std::string& reason)
{
    Options options(recipe.muxerOptions);
    const int written = avformat_write_header(muxer, &options);
    return written >= 0 || Failed(written, reason);
}

bool VideoEncoder::Output::Finish(std::string& reason)
{
    if (!sound.Add(muxer, nullptr, 0, true, reason) || !pictures.Write(muxer, nullptr, reason) ||
        !sound.Write(muxer, nullptr, reason))
        return false;
    int result = av_write_trailer(muxer);
    if (result >= 0)
    {
        avio_flush(muxer->pb);
        result = muxer->pb->error;
    }
    return result >= 0 || Failed(result, reason);
}

VideoEncoder::VideoEncoder(std::string name) : m_name(std::move(name))
{
}

VideoEncoder::~VideoEncoder()
{
    Abandon();
}

bool VideoEncoder::Open(VideoFormat format, int width, int height, int picturesPerSecond, std::string& error)
{
    // The libraries' own messages would come between the program's lines;
    // what fails is said once, by the program.
    av_log_set_level(AV_LOG_QUIET);
    m_output.reset(new Output(m_name));
    Output& o = *m_output;
    const VideoKind& kind = VideoKindOf(format);
    const Recipe recipe = RecipeFor(format);
    std::string reason;
    // The encoders first, so that a system without one leaves no file behind.
    if (!o.pictures.Find(kind.pictureEncoder, kind, reason) || !o.sound.Find(kind.soundEncoder, kind, reason))
        return Fail(reason, error);
    if (!o.file.Open(error))
    {
        m_output.reset();
        return false;
    }
    if (!o.StartMuxer(kind, reason) || !o.pictures.Open(o.muxer, recipe, width, height, picturesPerSecond, reason) ||
        !o.sound.Open(o.muxer, kind, recipe, reason) || !o.WriteHeader(recipe, reason))
        return Fail(reason, error);
    return true;
}

bool VideoEncoder::AddPicture(const unsigned char* rgb, std::string& error)
{
    std::string reason;
    return m_output->pictures.Add(m_output->muxer, rgb, reason) || Fail(reason, error);
}

bool VideoEncoder::AddSamples(const float* interleaved, unsigned long frames, std::string& error)
{
    const std::uint8_t* input = reinterpret_cast<const std::uint8_t*>(interleaved);
    std::string reason;
    return m_output->sound.Add(m_output->muxer, &input, static_cast<int>(frames), false, reason) ||
           Fail(reason, error);
}

bool VideoEncoder::Commit(std::string& error)
{
    std::string reason;
    if (!m_output->Finish(reason))
        return Fail(reason, error);
    m_output->Close();
    const bool committed = m_output->file.Commit(error);
    m_output.reset();
    return committed;
}

void VideoEncoder::Abandon()
{
    m_output.reset();
}

bool VideoEncoder::Fail(const std::string& reason, std::string& error)
{
    // A failure of the file itself was worded when it happened.
    if (!m_output->cursor.error.empty())
        error = m_output->cursor.error;
    else
        m_output->file.Fail(reason, error);
    m_output.reset();
    return false;
}
