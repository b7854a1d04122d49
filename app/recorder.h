#ifndef CORVALEN_APP_RECORDER_H
#define CORVALEN_APP_RECORDER_H

#include "sound/sample_ring.h"
#include "sound/voice_bank.h"
#include "wav/wav_file.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// corvalen --record: every buffer sound output hands to the device, written
// to a WAV file by a thread of its own. The stream callback only pushes into
// the ring (SoundOutput::RecordInto); this thread empties it a few times a
// second. The file is the one corvalen-render writes, in the same safe way
// (wav/wav_file.h); a stop by a signal removes it and ends the program as
// the signal would have.
class Recorder
{
public:
    // Two seconds of sound: room for a writer held up by a slow disk.
    static constexpr std::size_t kRingFrames = 2 * StreamFormat::kSampleRate;

    explicit Recorder(const std::string& path);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Before the window opens: checks the name, creates the temporary file
    // and starts writing. False with the reason (one line) in `error`.
    bool Start(std::string& error);

    SampleRing& Ring() { return *m_ring; }

    // Once the sound has stopped: writes what is left and puts the file in
    // place, or removes it when no sound was played; says so on stderr, as
    // it does for frames lost. False when the file could not be written.
    bool Finish();
    // Finish, when the program is about to end at once, the sound still
    // playing (its display went away): what was recorded until then is put
    // in place and a line says where; whatever fails, no file is left
    // behind, as no destructor runs after this.
    void FinishCutShort();

private:
    void WriteUntilFinished();
    bool WaitOneInterval();
    void Drain();

    WavFile m_file;
    // Kept until the process ends: a stream that could not be stopped may
    // go on calling back after the window has gone
    // (SoundOutput::CallbackMayRun), pushing into the ring.
    SampleRing* m_ring;
    std::vector<float> m_chunk;
    // The writer's own, read by Finish once it has joined the writer.
    bool m_failed = false;
    std::uint64_t m_beyondLimit = 0;
    // Finish's own: the file is in place.
    bool m_committed = false;

    std::thread m_writer;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finishing = false;
};

#endif
