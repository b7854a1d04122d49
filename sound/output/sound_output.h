#ifndef CORVALEN_SOUND_OUTPUT_SOUND_OUTPUT_H
#define CORVALEN_SOUND_OUTPUT_SOUND_OUTPUT_H

#include "audio_backend.h"
#include "error_reporter.h"
#include "sanitizer_build.h"
#include "stream_watcher.h"
#include "sound/sample_ring.h"
#include "sound/voice_bank.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// One output stream on the default device (or a chosen one), playing a
// VoiceBank: stereo 32-bit float at the voices' rate, in buffers of
// StreamWatcher::kFramesPerBuffer frames, mixed by StreamCallback
// (stream_callback.h).
//
// Once started, a thread of its own watches the stream: when the stream is
// lost (the sound server went away, the device is gone, a server restarted
// under it) it says so once, lets go of the dead stream and, a few times a
// second, tries to open the same output again until that works. Only one
// stream plays the voices at a time: the oscillators belong to whichever
// stream holds them. The stream's life, its states and what each leaves
// behind, is written down in stream_watcher.h.
class SoundOutput
{
public:
    // How long Stop waits for the library to let go of the stream. A library
    // that takes longer is left to itself: the program must still end. In a
    // sanitizer build, leaving a library behind that is still busy (probing
    // devices, loading plugins) while the process exits can crash the exit.
    static constexpr std::chrono::milliseconds kStopLimit{kSanitizerBuild ? 10000 : 700};

    static constexpr const char* kLeftNote =
        "corvalen: the audio library did not let go of the sound output; leaving it behind";

    SoundOutput(AudioBackend& backend, ErrorReporter& reporter);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Initialises every oscillator, then the library, opens and starts the
    // stream. A failure is reported and left as it is: nothing is undone,
    // nothing is retried.
    bool Start(VoiceBank& voices);

    // Before Start: every buffer the stream plays also goes into `ring`,
    // which must outlive the stream (CallbackMayRun included).
    void RecordInto(SampleRing& ring) { m_recording = &ring; }
    // Before Start: plays on the output device of that name instead of the
    // default one, found afresh at every open.
    void UseDevice(const std::string& name) { m_device = name; }

    // Hushes the mix, stops watching, then aborts and closes the stream and
    // terminates the library, reporting a failed abort or close; does nothing
    // after a failed start. Returns within kStopLimit whatever the library
    // does: if it has not let go by then, it is left behind, still
    // holding the voices.
    void Stop();

    bool Failed() const;

    // True when the library may still be calling back after Stop: a start
    // that failed once the stream was open, a lost stream that could not be
    // closed or whose abort never returned, or a library left behind by
    // Stop. The VoiceBank must then outlive it.
    bool CallbackMayRun() const;

private:
    // Reports a failed call in the dialog; true when the call succeeded.
    bool Succeeded(PaError code);
    bool JoinWatcher();

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    // The stream and its watch, shared with the watcher's thread, which
    // keeps it alive if Stop has to leave it behind.
    std::shared_ptr<StreamWatcher> m_watcher;
    std::thread m_watcherThread;
    SampleRing* m_recording;
    std::string m_device;
};

#endif
