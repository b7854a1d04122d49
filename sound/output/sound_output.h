#ifndef CORVALEN_SOUND_SOUND_OUTPUT_H
#define CORVALEN_SOUND_SOUND_OUTPUT_H

#include "audio_backend.h"
#include "sound/sample_ring.h"
#include "sound/voice_bank.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// Told about every failed audio-library call, with the library's text for it.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    // A failed start or stop, on the thread that called Start or Stop.
    virtual void ReportError(const char* message) = 0;
    // A line about the running sound (lost, back again), from sound output's
    // own thread. Goes to stderr unless overridden.
    virtual void ReportNote(const char* line);
};

// The stream callback: mixes one buffer of the VoiceBank given as user data.
int MixCallback(const void* input, void* output, unsigned long frameCount,
                const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                void* userData);

// The stream's finished callback, called by the stream's thread once it has
// ended: counts the end in the VoiceBank given as user data.
void StreamEnded(void* userData);

// The stream callback while recording: MixCallback for the voices, then the
// same buffer, as handed to the device, into the ring.
struct RecordingTap
{
    VoiceBank* voices;
    SampleRing* ring;
};
int RecordingMixCallback(const void* input, void* output, unsigned long frameCount,
                         const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                         void* userData);
// StreamEnded for the tap's voices.
void RecordingStreamEnded(void* userData);

// One output stream on the default device (or a chosen one), playing a
// VoiceBank.
//
// Once started, a thread of its own watches the stream. When the stream stops
// by itself (the sound server went away, the device is gone), or its thread no
// longer calls back while it claims to run (a server restarted under it), it
// says so once, aborts and closes the dead stream and, a few times a second,
// tries to open the same output again until that works. Only one stream
// plays the voices at a time: the oscillators belong to whichever stream is
// running. A dead stream that will not close (Windows' MME output fails to
// reset a device that is gone, and PortAudio then keeps the stream open)
// is left to the library once its thread has ended, and the output opened
// afresh beside it; while its thread may still call back, nothing is.
class SoundOutput
{
public:
    static const int kSampleRate = VoiceBank::kSampleRate;
    static const int kChannels = 2;
    static const unsigned long kFramesPerBuffer = 256;
    static constexpr float kStartFrequency = VoiceBank::kStartFrequency;
    // How often the watcher looks at a playing stream, and how long the
    // stream may go without calling back before it counts as lost. A buffer
    // lasts 6 ms, but a healthy stream into PulseAudio fills its buffers at
    // once and then waits 1.1 to 1.4 s for the server, at its start and after
    // every underrun.
    static constexpr std::chrono::milliseconds kLookInterval{100};
    static constexpr std::chrono::milliseconds kStallLimit{3000};
    // How often a lost stream is tried again.
    static constexpr std::chrono::milliseconds kWatchInterval{400};
    // How long Stop waits for the library to let go of the stream. A library
    // that takes longer is left to itself: the program must still end. A
    // sanitizer build runs the library's work many times slower, and leaving
    // a library behind that is still busy (probing devices, loading plugins)
    // while the process exits can crash the exit.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    static constexpr std::chrono::milliseconds kStopLimit{10000};
#else
    static constexpr std::chrono::milliseconds kStopLimit{700};
#endif

    static constexpr const char* kLostNote =
        "corvalen: the sound output stopped; it will be reopened as soon as it can be";
    static constexpr const char* kBackNote = "corvalen: the sound output plays again";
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

    bool Failed() const { return m_soundFailed; }

    // True when the library may still be calling MixCallback after Stop: a
    // start that failed once the stream was open, a lost stream that could
    // not be closed, or a library left behind by Stop. The VoiceBank must
    // then outlive it.
    bool CallbackMayRun() const;

private:
    class Player;

    // Reports a failed call in the dialog; true when the call succeeded.
    bool Succeeded(PaError code);
    bool EndWatcher();

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    // The stream and the library's state: the watcher thread's once it runs,
    // and kept alive by it if Stop has to leave it behind.
    std::shared_ptr<Player> m_player;
    std::thread m_watcher;
    SampleRing* m_recording;
    std::string m_device;
    bool m_soundFailed;
    bool m_leftBehind;
};

// Keeps a VoiceBank alive until the process ends, for a stream that could
// not be stopped.
void KeepForever(VoiceBank* voices);

#endif
