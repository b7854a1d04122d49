#ifndef CORVALEN_VIDEO_VIDEO_WRITER_H
#define CORVALEN_VIDEO_VIDEO_WRITER_H

#include "picture/client_picture.h"
#include "sound/voice_bank.h"
#include "video/video_encoder.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A video of the field and its sound, made beside the mix: the writer
// watches the render's field steps (ScheduledField::WatchFieldSteps) and
// keeps the particles of each picture's field step, the render hands in the
// sound as it is mixed; a thread of the writer's own paints each picture as
// the window does (ClientPicture, at the window's opening size), enlarges it
// by whole pixels and encodes it with the sound. The file is the same
// whatever the thread's pace. The render waits only when the thread falls
// well behind.
//
// Picture i shows the field as it stands when sample frame
// floor(i x 44100 / picturesPerSecond) is played; the video has a picture
// for every such sample frame of the sound.
class VideoWriter
{
public:
    // The render mixes at most this much between two AddSamples, so that
    // the thread gets its work in small pieces and the progress shown is
    // the video's.
    static const unsigned long kPieceFrames = StreamFormat::kSampleRate / 10;

    VideoWriter(std::string name, VideoFormat format, int scale, int picturesPerSecond, unsigned long long sampleFrames);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Each returns false with the reason in `error` (one line, naming the
    // file); the file is then abandoned.
    bool Open(std::string& error);
    // A ScheduledField::StepWatcher (`writer` is the VideoWriter): keeps the
    // particles for every picture that shows this field step. Hands nothing
    // on and takes no lock, so that it runs beside the mix; AddSamples hands
    // the pictures on with the sound.
    static void FieldStepped(void* writer, unsigned long long step, const ParticleField& field);
    bool AddSamples(const float* interleaved, unsigned long frames, std::string& error);
    // Waits for the thread to encode everything, then renames the file into place.
    bool Commit(std::string& error);
    // Stops the thread and removes the temporary file.
    void Abandon();

    int Width() const { return kOpeningClientWidth * m_scale; }
    int Height() const { return kOpeningClientHeight * m_scale; }

private:
    // What the render handed in over a tenth of a second or so.
    struct Piece
    {
        std::vector<std::vector<LiveParticle>> pictures;
        std::vector<float> samples;
        size_t Bytes() const;
    };

    // The sample frame whose field picture `picture` shows.
    unsigned long long PictureAt(unsigned long long picture) const;
    bool Hand(Piece piece, std::string& error);
    void Encode();
    bool EncodePiece(const Piece& piece, std::string& error);
    const unsigned char* Enlarged(const std::vector<unsigned char>& picture);
    void Stop();

    VideoEncoder m_encoder;
    VideoFormat m_format;
    int m_scale;
    int m_picturesPerSecond;
    unsigned long long m_pictures;
    unsigned long long m_picturesAdded;
    Piece m_piece;

    // Between the render and the thread.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Piece> m_queue;
    size_t m_queuedBytes;
    bool m_closing;
    bool m_quit;
    bool m_failed;
    std::string m_error;
    std::thread m_thread;

    // The thread's own.
    ClientPicture m_picture;
    std::vector<unsigned char> m_enlarged;
};

#endif
