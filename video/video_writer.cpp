/*
 * Turns field steps and mixed sound into an encoded video on a second thread. FieldStepped and
 * AddSamples fill m_piece on the render's side; Hand moves it into a bounded queue, and Encode
 * takes pieces out in order, painting, enlarging and encoding them. Open must succeed first, since
 * it starts the thread; Commit drains the queue, while Abandon drops what is still waiting. The
 * queue, its byte count and the flags are shared under m_lock, and m_changed signals both sides.
 */
#include "video/video_writer.h"

#include "field/scheduled_field.h"
#include "picture/enlarged_picture.h"
#include "video/picture_times.h"

#include <utility>

namespace
{
// The render waits while more than this is queued, so that its progress is
// the video's within a second, and its memory bounded at a million particles
// (12 MB a picture).
const size_t kMostQueuedPieces = 8;
const size_t kMostQueuedBytes = 32u << 20;
}

size_t VideoWriter::Piece::Bytes() const
{
    // Hand adds this figure and Encode subtracts it, so a piece must not change in between or
    // m_queuedBytes would drift.
    size_t bytes = samples.size() * sizeof(float);
    for (const std::vector<LiveParticle>& particles : pictures)
        bytes += particles.size() * sizeof(LiveParticle) + sizeof particles;
    return bytes;
}

VideoWriter::VideoWriter(std::string name, VideoFormat format, int scale, int picturesPerSecond,
                         unsigned long long sampleFrames)
    : m_encoder(std::move(name)),
      m_format(format),
      m_scale(scale),
      m_picturesPerSecond(picturesPerSecond),
      m_pictures(PictureCount(sampleFrames, picturesPerSecond, StreamFormat::kSampleRate)),
      m_picturesAdded(0),
      m_queuedBytes(0),
      m_closing(false),
      m_quit(false),
      m_failed(false)
{
}

VideoWriter::~VideoWriter()
{
    // A std::thread destroyed while still joinable ends the program, so the thread is joined here
    // if Commit never ran.
    Abandon();
}

bool VideoWriter::Open(std::string& error)
{
    if (!m_encoder.Open(m_format, Width(), Height(), m_picturesPerSecond, error))
        return false;
    // Started only once the encoder is open; after a failed Open there is no thread and Stop
    // returns at once.
    m_thread = std::thread(&VideoWriter::Encode, this);
    return true;
}

unsigned long long VideoWriter::PictureAt(unsigned long long picture) const
{
    return PictureSampleFrame(picture, m_picturesPerSecond, StreamFormat::kSampleRate);
}

void VideoWriter::FieldStepped(void* writer, unsigned long long step, const ParticleField& field)
{
    VideoWriter& self = *static_cast<VideoWriter*>(writer);
    // This field stands until the next step's first sample frame.
    const unsigned long long until = step * ScheduledField::kSampleFramesPerStep;
    // One step may give several pictures or none. A picture falling exactly on `until` is left for
    // the next step. m_piece has no lock, so this must not overlap AddSamples.
    while (self.m_picturesAdded < self.m_pictures && self.PictureAt(self.m_picturesAdded) < until)
    {
        self.m_piece.pictures.push_back(field.LiveParticles());
        ++self.m_picturesAdded;
    }
}

bool VideoWriter::AddSamples(const float* interleaved, unsigned long frames, std::string& error)
{
    m_piece.samples.insert(m_piece.samples.end(), interleaved, interleaved + StreamFormat::kChannels * frames);
    // A short piece keeps growing across calls. Crowded pictures send it on early, at 8 MiB, a
    // quarter of the queue's limit.
    if (m_piece.samples.size() < StreamFormat::kChannels * kPieceFrames && m_piece.Bytes() < kMostQueuedBytes / 4)
        return true;
    return Hand(std::move(m_piece), error);
}

bool VideoWriter::Hand(Piece piece, std::string& error)
{
    m_piece = Piece();
    std::unique_lock<std::mutex> lock(m_lock);
    // The limit is tested before the piece is added, so one piece may overshoot it, and even an
    // oversized piece gets in eventually.
    m_changed.wait(lock, [this] {
        return m_failed || (m_queuedBytes < kMostQueuedBytes && m_queue.size() < kMostQueuedPieces);
    });
    if (m_failed)
    {
        error = m_error;
        return false;
    }
    // Counted before the move below, which empties the piece.
    m_queuedBytes += piece.Bytes();
    m_queue.push_back(std::move(piece));
    m_changed.notify_all();
    return true;
}

bool VideoWriter::Commit(std::string& error)
{
    if (!m_thread.joinable())
        return false;
    // The last piece is usually short, so AddSamples has not handed it on.
    if (!Hand(std::move(m_piece), error))
        return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_closing = true;
        m_changed.notify_all();
    }
    m_thread.join();
    if (m_failed)
    {
        error = m_error;
        return false;
    }
    return m_encoder.Commit(error);
}

void VideoWriter::Abandon()
{
    Stop();
    m_encoder.Abandon();
}

void VideoWriter::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Seen only between pieces: the join below waits for the piece being encoded.
        m_quit = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

// The thread: piece after piece, until the render closes or quits.
void VideoWriter::Encode()
{
    for (;;)
    {
        Piece piece;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_quit || m_closing || !m_queue.empty(); });
            // After m_closing the queue is emptied first; m_quit leaves at once.
            if (m_quit || m_queue.empty())
                return;
            piece = std::move(m_queue.front());
            m_queue.pop_front();
        }
        std::string error;
        const bool encoded = EncodePiece(piece, error);
        std::lock_guard<std::mutex> lock(m_lock);
        // Subtracted only after encoding, so the limit also covers the piece in work.
        m_queuedBytes -= piece.Bytes();
        // The lock is still held, so a woken Hand sees m_failed if it is set below.
        m_changed.notify_all();
        if (!encoded)
        {
            m_failed = true;
            m_error = error;
            return;
        }
    }
}

bool VideoWriter::EncodePiece(const Piece& piece, std::string& error)
{
    for (const std::vector<LiveParticle>& particles : piece.pictures)
    {
        const std::vector<unsigned char>& picture = m_picture.Paint(kOpeningClientWidth, kOpeningClientHeight, particles);
        if (!m_encoder.AddPicture(Enlarged(picture), error))
            return false;
    }
    return piece.samples.empty() ||
           m_encoder.AddSamples(piece.samples.data(), static_cast<unsigned long>(piece.samples.size() / StreamFormat::kChannels), error);
}

// Every pixel as a square of scale x scale, so that the dots stay crisp.
const unsigned char* VideoWriter::Enlarged(const std::vector<unsigned char>& picture)
{
    // The pointer returned is good only until the next picture is painted or enlarged.
    if (m_scale == 1)
        return picture.data();
    m_enlarged.resize(3 * static_cast<size_t>(Width()) * static_cast<size_t>(Height()));
    EnlargePicture(picture.data(), kOpeningClientWidth, kOpeningClientHeight, 3, m_scale, m_enlarged.data());
    return m_enlarged.data();
}
