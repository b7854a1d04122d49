#ifndef CORVALEN_SOUND_OUTPUT_STREAM_WATCHER_H
#define CORVALEN_SOUND_OUTPUT_STREAM_WATCHER_H

#include "audio_backend.h"
#include "mix_pace.h"
#include "stream_callback.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class ErrorReporter;

// A sanitizer build runs the audio library's work many times slower: the
// limits on how long it may take are longer there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif

// The stream's life: one state at a time, moved on only by the steps of
// StreamWatcher (MoveTo). Start's steps run on the caller's thread; from
// Playing on, every step runs on the watcher's thread, which looks at the
// stream every kLookInterval while it plays and every kWatchInterval while
// it does not.
//
// | State     | What it means                  | What moves it on                | What is left behind            |
// |-----------|--------------------------------|---------------------------------|--------------------------------|
// | Starting  | Start's steps under way:       | all three work: Playing; one    |                                |
// |           | library, stream, start         | fails: Failed                   |                                |
// | Failed    | a start step failed; nothing   | nothing (the end)               | a stream open when its start   |
// |           | is undone or retried           |                                 | failed: its thread may call    |
// |           |                                |                                 | back, and keeps the voices     |
// | Playing   | a stream runs; its callback    | the stream stops, or calls back | (see the three ways a lost     |
// |           | holds the voices               | no more for kStallLimit: it is  | stream is let go, below)       |
// |           |                                | lost (said once), the voices    |                                |
// |           |                                | taken from it, and it is let go |                                |
// |           |                                | of: Reopening or Unclosed.      |                                |
// |           |                                | Stop: Stopped, or Unclosed      |                                |
// | Reopening | no stream; the library let go  | an open and start that work:    | a stream opened by a failed    |
// |           | of, unless a stuck stream      | Playing (said once); a failed   | attempt is let go of as a lost |
// |           | holds it; tried again every    | start: Reopening or Unclosed.   | one                            |
// |           | kWatchInterval, never while a  | Stop: Stopped                   |                                |
// |           | stuck stream's callback that   |                                 |                                |
// |           | began before it lost the       |                                 |                                |
// |           | voices is under way            |                                 |                                |
// | Unclosed  | a lost stream that would not   | its thread has ended (the       | the stream's memory and, with  |
// |           | close: its thread may still    | finished callback): Reopening.  | MME, its device handle: a few  |
// |           | call back, so it keeps the     | Stop: stays Unclosed            | kilobytes                      |
// |           | voices and nothing is opened   |                                 |                                |
// |           | beside it                      |                                 |                                |
// | Stopped   | Stop let go of the stream and  | nothing (the end)               |                                |
// |           | the library                    |                                 |                                |
//
// A lost stream is let go of in one of three ways. It is aborted (never
// drained) on a thread of its own and closed, and the library terminated,
// so that the next attempt finds the devices as they are then: Reopening.
// It would not close: Unclosed. Its abort does not return within
// kAbortLimit (Debian's PortAudio's ALSA thread spins for good on a
// connection to a restarted PipeWire, and the abort waits for that thread;
// the mended one the Linux builds link does not): it is left
// where it is, stuck, and the output opened beside it, in the same
// library, which is held until the process ends (terminating it would wait
// for that thread too): Reopening. A stuck stream leaves behind, until the
// process ends, the stream, its thread (lowered to idle priority should it
// spin) and its callback's state; should that callback come again, it plays
// silence.
//
// While a stream plays, the watcher also judges whether its mix keeps up
// with real time (mix_pace.h): once the output has run short for the mix's
// sake for a few windows in a row, it says so, once in the output's life
// (TooManyNote), naming the count this machine can mix. That moves no state.
//
// Beside the stream's state, the watcher's own: asked to end by Stop, it
// lets go of the stream and ends; if it has not ended within Stop's limit
// it is left behind, still holding the voices, and says nothing more.
enum class StreamState
{
    Starting,
    Failed,
    Playing,
    Reopening,
    Unclosed,
    Stopped
};

// The stream, the library's state and the watcher's view of them, shared by
// SoundOutput, the watcher's thread and any abort under way: whichever ends
// last frees it. When Stop cannot wait for the library to let go, the
// watcher's thread and this outlive the SoundOutput, and say nothing more.
class StreamWatcher : public std::enable_shared_from_this<StreamWatcher>
{
public:
    // The stream: stereo, at the voices' rate, in buffers of this many frames.
    static const unsigned long kFramesPerBuffer = 256;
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
    // as stuck. A healthy abort takes milliseconds.
    static constexpr std::chrono::milliseconds kAbortLimit{kSanitizerBuild ? 4000 : 1000};

    static constexpr const char* kLostNote =
        "corvalen: the sound output stopped; it will be reopened as soon as it can be";
    static constexpr const char* kBackNote = "corvalen: the sound output plays again";
    // Said once, when the mix of `count` voices persistently cannot keep up
    // with real time (mix_pace.h), naming the count that can.
    static std::string TooManyNote(int count, int canMix);

    StreamWatcher(AudioBackend& backend, ErrorReporter& reporter, VoiceBank& voices, SampleRing* recording,
                  std::string device);
    ~StreamWatcher();
    StreamWatcher(const StreamWatcher&) = delete;
    StreamWatcher& operator=(const StreamWatcher&) = delete;

    // Start's steps on the caller's thread: the library, the stream and its
    // start, each only if the ones before it worked. Playing, or Failed
    // with the first failure's code.
    PaError Start();

    // The watcher's thread, once the start worked: watches the stream until
    // asked to end, then lets go of the stream and the library.
    void Watch();
    // Hushes the mix and asks the watcher to end. True once it has ended;
    // false if it has not within the limit: it is then left behind and
    // reports nothing more.
    bool EndWatching(std::chrono::milliseconds limit);

    StreamState State() const { return m_state.load(std::memory_order_relaxed); }
    // Whether a stream's thread may still call back: a stream open when its
    // start failed, one that would not close, one left stuck.
    bool CallbackMayRun() const;
    // What the abort and the close at the end gave, once the watcher ended.
    PaError AbortResult() const { return m_abortResult; }
    PaError CloseResult() const { return m_closeResult; }

private:
    using Clock = std::chrono::steady_clock;

    // The watcher's own life, under m_mutex.
    enum class WatcherState
    {
        Watching,
        EndAsked,
        Ended,
        LeftBehind
    };
    // An abort on a thread of its own; under m_mutex.
    struct AbortJob
    {
        bool returned = false;
    };

    // The steps, each moving the state on as the table says.
    void MoveTo(StreamState state);
    void LookAtPlayingStream();
    void TryToPlayAgain();
    void LeaveEndedStream();
    void LetGo();
    void DropLostStream();
    void LeaveStuckStream();
    bool AbortWithin(std::chrono::milliseconds limit);
    void Abort(PaStream* stream, AbortJob& job);
    PaError InitializeLibrary();
    void TerminateLibrary();
    PaError OpenStream();
    PaError OpenChosenDevice();
    void StartLooking();
    void NoteCallbackProgress();
    void SayWhenTooMany();
    void Note(const char* line);
    bool WaitFor(std::chrono::milliseconds interval);

    // The questions, which change nothing.
    bool StreamIsLost() const;
    bool StreamWasFailing() const;
    bool StreamThreadEnded() const;
    bool StaleCallbackUnderWay() const;

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    VoiceBank& m_voices;
    SampleRing* m_recording;
    std::string m_device;

    // Also read by CallbackMayRun, on any thread at any time; relaxed, as
    // it hands over no other data.
    std::atomic<StreamState> m_state{StreamState::Starting};
    PaStream* m_stream = nullptr;
    // The stream's callback data; kept for good once the stream is let go
    // of while its thread may still call back.
    std::unique_ptr<CallbackState> m_callback;
    bool m_libraryHeld = false;
    // The last stream left stuck, and its callback count when it lost the
    // voices: a callback then under way must end before they are handed
    // on. Once one is left, the library is held for good. Atomic (relaxed)
    // for CallbackMayRun only.
    std::atomic<const CallbackState*> m_stuckCallback{nullptr};
    unsigned m_stuckEdges = 0;
    PaError m_abortResult = paNoError;
    PaError m_closeResult = paNoError;

    // The callback's progress as the watcher last saw it.
    unsigned m_lastEdges = 0;
    Clock::time_point m_lastLook;
    Clock::duration m_quiet{};
    // Whether the mix keeps up; said once at most.
    MixPace m_pace;
    bool m_saidTooMany = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    WatcherState m_watcherState = WatcherState::Watching;
};

#endif
