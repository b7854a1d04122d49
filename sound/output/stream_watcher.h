#ifndef CORVALEN_SOUND_OUTPUT_STREAM_WATCHER_H
#define CORVALEN_SOUND_OUTPUT_STREAM_WATCHER_H

#include "audio_backend.h"
#include "error_reporter.h"
#include "mix_pace.h"
#include "sanitizer_build.h"
#include "state_moves.h"
#include "stream_callback.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// The stream's life: one state at a time, moved on only by the steps of
// StreamWatcher through MoveTo, which checks every move against
// kStreamMoves and what the new state holds against kStreamStates (in
// debug and sanitizer builds: state_moves.h). Start's steps run on the
// caller's thread; from Playing on, every step runs on the watcher's
// thread, which looks at the stream every kLookInterval while it plays and
// every kWatchInterval while it does not.
//
// | State            | What it means                  | Its stream          | The library       | Left behind        |
// |------------------|--------------------------------|---------------------|-------------------|--------------------|
// | Starting         | Start's steps under way:       | being opened        | being initialised |                    |
// |                  | library, stream, start         |                     |                   |                    |
// | Failed           | the library's initialisation   | none                | held if the open  |                    |
// |                  | or the open failed; nothing is |                     | failed            |                    |
// |                  | undone or retried              |                     |                   |                    |
// | FailedStreamOpen | the stream's start failed;     | left open: its      | held              | the stream         |
// |                  | nothing is undone or retried   | thread may call     |                   |                    |
// |                  |                                | back, and keeps the |                   |                    |
// |                  |                                | voices              |                   |                    |
// | Playing          | a stream runs; its callback    | open                | held              |                    |
// |                  | holds the voices               |                     |                   |                    |
// | Reopening        | no stream; the output tried    | none                | let go of; beside | (a stuck stream:   |
// |                  | again every kWatchInterval     |                     | a stuck stream,   | below)             |
// |                  |                                |                     | held              |                    |
// | Unclosed         | a lost stream that would not   | left open: it keeps | held; let go of   | its memory and,    |
// |                  | close: nothing is opened       | the voices          | when it would not | with MME, its      |
// |                  | beside it                      |                     | close at Stop     | device handle: a   |
// |                  |                                |                     |                   | few kilobytes      |
// | Stopped          | Stop let go of the stream and  | none                | let go of; beside |                    |
// |                  | the library                    |                     | a stuck stream,   |                    |
// |                  |                                |                     | held              |                    |
//
// What moves each state on is kStreamMoves, below. A lost stream is let go
// of in one of three ways. It is aborted (never drained) on a thread of its
// own and closed, and the library terminated, so that the next attempt
// finds the devices as they are then: Reopening. It would not close:
// Unclosed. Its abort does not return within kAbortLimit (Debian's
// PortAudio's ALSA thread spins for good on a connection to a restarted
// PipeWire, and the abort waits for that thread; the mended one the Linux
// builds link does not): it is left where it is, stuck: Reopening, beside a
// stuck stream.
//
// Beside a stuck stream: from the first stream left stuck, for the rest of
// the process, whatever the state (the watcher's m_stuck, whose presence is
// this). Its thread may be inside the library for good, and closing the
// stream, or terminating the library (which closes every stream), would
// wait for that thread too. So the library stays held: where a move above
// lets go of it, it is left as it is, and the next attempt opens the output
// beside the stuck stream in the same library, without initialising it
// again. Reopening tries nothing while a callback of the stuck stream that
// began before it lost the voices is still under way. Left behind until the
// process ends: the stream, its thread (lowered to idle priority should it
// spin) and its callback's state; should that callback come again, it
// plays silence.
//
// While a stream plays, the watcher also judges whether its mix keeps up
// with real time (mix_pace.h): once the output has run short for the mix's
// sake for a few windows in a row, it says so, once in the output's life
// (TooManyNote), naming the count this machine can mix. That moves no state.
//
// Beside the stream's state, the watcher's own (WatcherState): asked to end
// by Stop, it lets go of the stream and ends; if it has not ended within
// Stop's limit it is left behind, still holding the voices, and says
// nothing more.
enum class StreamState
{
    Starting,
    Failed,
    FailedStreamOpen,
    Playing,
    Reopening,
    Unclosed,
    Stopped
};

// What a state holds of a stream: none; one that plays, which the watcher
// closes when it is lost or at Stop; or one left open, whose thread may
// call back at any time (the voices must outlive it).
enum class StateStream
{
    None,
    Open,
    LeftOpen
};

struct StreamStateRow
{
    StreamState state;
    const char* name;
    StateStream stream;
};

// The table's columns that the code checks, a row per state in the enum's order.
constexpr StreamStateRow kStreamStates[] = {
    {StreamState::Starting, "Starting", StateStream::None},
    {StreamState::Failed, "Failed", StateStream::None},
    {StreamState::FailedStreamOpen, "FailedStreamOpen", StateStream::LeftOpen},
    {StreamState::Playing, "Playing", StateStream::Open},
    {StreamState::Reopening, "Reopening", StateStream::None},
    {StreamState::Unclosed, "Unclosed", StateStream::LeftOpen},
    {StreamState::Stopped, "Stopped", StateStream::None},
};

static_assert(RowsInOrder(kStreamStates), "a row per state, in the enum's order");

constexpr const StreamStateRow& RowOf(StreamState state)
{
    return kStreamStates[static_cast<int>(state)];
}

// Every move the stream's life may make; any other is a fault.
constexpr StateMove<StreamState> kStreamMoves[] = {
    // Start's three steps worked; the library's initialisation or the open
    // failed; the start failed, the stream left open.
    {StreamState::Starting, StreamState::Playing},
    {StreamState::Starting, StreamState::Failed},
    {StreamState::Starting, StreamState::FailedStreamOpen},
    // The stream is lost (it stopped, or called back no more for
    // kStallLimit; said once), the voices taken from it, and let go of:
    // closed, or left stuck: Reopening; it would not close: Unclosed.
    // Stop: aborted and closed, Stopped; it would not close: Unclosed.
    {StreamState::Playing, StreamState::Reopening},
    {StreamState::Playing, StreamState::Unclosed},
    {StreamState::Playing, StreamState::Stopped},
    // An attempt: the library (unless a stuck stream holds it), an open
    // and a start that work: Playing (said once). Its library or open
    // failed: let go of at once, no move. Its stream's start failed: the
    // stream let go of as a lost one, Reopening or Unclosed. Stop: Stopped.
    {StreamState::Reopening, StreamState::Playing},
    {StreamState::Reopening, StreamState::Reopening},
    {StreamState::Reopening, StreamState::Unclosed},
    {StreamState::Reopening, StreamState::Stopped},
    // Its thread has ended (the finished callback): the stream left to the
    // library, which no longer lists it, and the library let go of:
    // Reopening. Stop leaves it as it is.
    {StreamState::Unclosed, StreamState::Reopening},
    // Failed, FailedStreamOpen and Stopped are ends.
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
    // start, each only if the ones before it worked. Playing, or Failed or
    // FailedStreamOpen with the first failure's code.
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
    // start failed, one that would not close, one left stuck, or a watcher
    // left behind.
    bool CallbackMayRun() const;
    bool StartFailed() const;
    // What the abort and the close at the end gave, once the watcher ended.
    PaError AbortResult() const { return m_abortResult; }
    PaError CloseResult() const { return m_closeResult; }

private:
    using Clock = std::chrono::steady_clock;

    // The watcher's own life, under m_mutex: watching until Stop asks it to
    // end; then ended once it has let go of the stream, or left behind if
    // Stop's limit passed first (and left behind still when it does end).
    enum class WatcherState
    {
        Watching,
        EndAsked,
        Ended,
        LeftBehind
    };
    struct WatcherStateRow
    {
        WatcherState state;
        const char* name;
    };
    static constexpr WatcherStateRow kWatcherStates[] = {{WatcherState::Watching, "Watching"},
                                                         {WatcherState::EndAsked, "EndAsked"},
                                                         {WatcherState::Ended, "Ended"},
                                                         {WatcherState::LeftBehind, "LeftBehind"}};
    static_assert(RowsInOrder(kWatcherStates), "a row per state, in the enum's order");
    static constexpr StateMove<WatcherState> kWatcherMoves[] = {{WatcherState::Watching, WatcherState::EndAsked},
                                                                {WatcherState::EndAsked, WatcherState::Ended},
                                                                {WatcherState::EndAsked, WatcherState::LeftBehind}};
    // A stream left stuck: its callback's state, kept with it for good, and
    // the callback's count when the stream lost the voices: a callback then
    // under way must end before they are handed on.
    struct StuckStream
    {
        std::unique_ptr<CallbackState> callback;
        unsigned edgesWhenLeft;
    };
    // An abort on a thread of its own; under m_mutex.
    struct AbortJob
    {
        bool returned = false;
    };

    // The only writers of the two states, each move checked against its table.
    void MoveTo(StreamState state);
    void MoveWatcherTo(WatcherState state);
    // The steps, each moving the state on as the table says.
    void LookAtPlayingStream();
    void TryToPlayAgain();
    void LeaveEndedStream();
    void LetGo();
    void DropLostStream();
    void LeaveStuckStream();
    bool AbortWithin(std::chrono::milliseconds limit);
    void Abort(PaStream* stream, AbortJob& job);
    void TerminateLibraryUnlessStuck();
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
    bool BesideStuckStream() const { return m_stuck.load(std::memory_order_relaxed) != nullptr; }

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    VoiceBank& m_voices;
    SampleRing* m_recording;
    std::string m_device;

    // Also read by CallbackMayRun, on any thread at any time; relaxed, as
    // it hands over no other data.
    std::atomic<StreamState> m_state{StreamState::Starting};
    // The stream and its callback's state, both present or both absent, as
    // the state's row says (MoveTo checks it). The library is held or not
    // as the state says; nothing else records it.
    PaStream* m_stream = nullptr;
    std::unique_ptr<CallbackState> m_callback;
    // The last stream left stuck, kept for good; present from the first one
    // on, which is the state "beside a stuck stream". Atomic (relaxed) for
    // CallbackMayRun only; written by the watcher alone.
    std::atomic<const StuckStream*> m_stuck{nullptr};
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
