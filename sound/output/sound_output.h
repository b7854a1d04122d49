#ifndef CORVALEN_SOUND_SOUND_OUTPUT_H
#define CORVALEN_SOUND_SOUND_OUTPUT_H

#include "audio_backend.h"
#include "sound/sample_ring.h"
#include "sound/voice_bank.h"

#include <atomic>
#include <chrono>
#ifdef __GLIBC__
#include <pthread.h>
#endif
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

// What one stream's callback works with, its own for each stream opened. A
// stream whose thread may still call back after sound output has let go of
// it keeps its link for the life of the process.
struct StreamLink
{
    StreamLink(VoiceBank& bank, SampleRing* recording, unsigned streamNumber)
        : voices(&bank), ring(recording), number(streamNumber)
    {
    }

    VoiceBank* voices;
    // Where every buffer played is copied, or null.
    SampleRing* ring;
    // Mixes the voices only while the voices' mixingStream is this number.
    unsigned number;
    // Counts each start and end of the callback (odd while one runs), so
    // that a stream whose thread no longer calls back can be told from one
    // busy mixing many voices, and a callback under way from none.
    std::atomic<unsigned> edges{0};
    // Set by the stream's finished callback, with release: whoever sees it
    // with acquire may hand the voices and the ring to another stream.
    std::atomic<bool> ended{false};
#ifdef __GLIBC__
    // The thread that last called back: the stream's, to lower should the
    // stream be left stuck (see IdleWhenItWritesAgain).
    std::atomic<pthread_t> thread{};
#endif
};

// The stream callback, with a StreamLink as user data: the voices mixed
// into the buffer and the buffer copied into the ring, or, for a stream
// that no longer plays the voices, silence, touching neither.
int StreamCallback(const void* input, void* output, unsigned long frameCount,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

// The stream's finished callback, called by the stream's thread once it has
// ended: marks the StreamLink given as user data ended.
void StreamEnded(void* userData);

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
// afresh beside it; while its thread may still call back, nothing is. A
// dead stream whose abort does not return (PortAudio's ALSA thread can spin
// for good on a connection to a restarted PipeWire, and the abort waits for
// that thread) is left where it is, and the output opened beside it at
// once: that stream's callback, should it ever come again, plays silence.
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
    // How long the abort of a lost stream may take before the stream counts
    // as stuck. A healthy abort takes milliseconds; a sanitizer build runs
    // the library many times slower.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    static constexpr std::chrono::milliseconds kAbortLimit{4000};
#else
    static constexpr std::chrono::milliseconds kAbortLimit{1000};
#endif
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

    // True when the library may still be calling back after Stop: a start
    // that failed once the stream was open, a lost stream that could not be
    // closed or whose abort never returned, or a library left behind by
    // Stop. The VoiceBank must then outlive it.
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

// Keep a VoiceBank, or a stream's link, alive until the process ends, for a
// stream that could not be stopped.
void KeepForever(VoiceBank* voices);
void KeepForever(StreamLink* link);

#endif
