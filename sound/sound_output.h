#ifndef CORVALEN_SOUND_SOUND_OUTPUT_H
#define CORVALEN_SOUND_SOUND_OUTPUT_H

#include "audio_backend.h"
#include "sample_ring.h"
#include "voice_bank.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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

// One output stream on the default device (or a chosen one), playing a
// VoiceBank.
//
// Once started, a thread of its own watches the stream. When the stream stops
// by itself (the sound server went away, the device is gone) it says so once,
// closes the dead stream and, a few times a second, tries to open the same
// output again until that works. Only one stream plays the voices at a time:
// the oscillators belong to whichever stream is running.
class SoundOutput
{
public:
    static const int kSampleRate = VoiceBank::kSampleRate;
    static const int kChannels = 2;
    static const unsigned long kFramesPerBuffer = 256;
    static constexpr float kStartFrequency = VoiceBank::kStartFrequency;
    // How often the watcher looks at the stream, and retries a lost one.
    static constexpr std::chrono::milliseconds kWatchInterval{400};

    static constexpr const char* kLostNote =
        "corvalen: the sound output stopped; it will be reopened as soon as it can be";
    static constexpr const char* kBackNote = "corvalen: the sound output plays again";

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
    void RecordInto(SampleRing& ring) { m_tap.ring = &ring; }
    // Before Start: plays on the output device of that name instead of the
    // default one, found afresh at every open.
    void UseDevice(const std::string& name) { m_device = name; }

    // Stops watching, then stops and closes the stream and terminates the
    // library; does nothing after a failed start.
    void Stop();

    bool Failed() const { return m_soundFailed; }

    // True when the library may still be calling MixCallback after Stop: a
    // start that failed once the stream was open, or a lost stream that could
    // not be closed. The VoiceBank must then outlive it.
    bool CallbackMayRun() const { return (m_soundFailed && m_streamOpened) || m_streamAbandoned; }

private:
    // Reports a failed call in the dialog; true when the call succeeded.
    bool Succeeded(PaError code);
    PaError OpenStream();
    PaError OpenChosenDevice(PaStreamCallback* callback, void* data);

    // The watcher thread: run by Start after success, joined by Stop.
    void Watch();
    bool WaitOneInterval();
    void DropLostStream();
    bool Reopen();

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    VoiceBank* m_voices;
    RecordingTap m_tap;
    std::string m_device;
    // After a successful start these belong to the watcher until Stop has
    // joined it.
    PaStream* m_stream;
    bool m_libraryInitialised;
    bool m_soundFailed;
    bool m_streamOpened;
    std::atomic<bool> m_streamAbandoned;

    std::thread m_watcher;
    std::mutex m_watchMutex;
    std::condition_variable m_wakeWatcher;
    bool m_stopWatching;
};

// Keeps a VoiceBank alive until the process ends, for a stream that could
// not be stopped.
void KeepForever(VoiceBank* voices);

#endif
