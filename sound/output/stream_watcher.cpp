#include "stream_watcher.h"

#include "diagnostics_limit.h"
#include "keep_forever.h"
#include "output_devices.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

StreamWatcher::StreamWatcher(AudioBackend& backend, ErrorReporter& reporter, VoiceBank& voices,
                             SampleRing* recording, std::string device)
    : m_backend(backend), m_reporter(reporter), m_voices(voices), m_recording(recording),
      m_device(std::move(device))
{
}

StreamWatcher::~StreamWatcher()
{
    // A start that failed once the stream was open, or a stream that would
    // not close at the end: its thread may still call back.
    if (m_callback)
        KeepForever(std::move(m_callback));
}

PaError StreamWatcher::Start()
{
    PaError code = m_backend.Initialize();
    if (code == paNoError)
        code = OpenStream();
    if (code == paNoError)
        code = m_backend.StartStream(m_stream);
    if (code != paNoError)
    {
        MoveTo(m_stream != nullptr ? StreamState::FailedStreamOpen : StreamState::Failed);
        return code;
    }
    StartLooking();
    MoveTo(StreamState::Playing);
    return paNoError;
}

// While the stream plays, looks at it every kLookInterval; otherwise does
// what its state waits for every kWatchInterval.
void StreamWatcher::Watch()
{
    while (WaitFor(State() == StreamState::Playing ? kLookInterval : kWatchInterval))
    {
        switch (State())
        {
        case StreamState::Playing:
            LookAtPlayingStream();
            break;
        case StreamState::Reopening:
            if (!StaleCallbackUnderWay())
                TryToPlayAgain();
            break;
        case StreamState::Unclosed:
            if (StreamThreadEnded())
                LeaveEndedStream();
            break;
        default:
            break;
        }
    }
    LetGo();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_watcherState != WatcherState::LeftBehind)
            MoveWatcherTo(WatcherState::Ended);
    }
    m_wake.notify_all();
}

bool StreamWatcher::EndWatching(std::chrono::milliseconds limit)
{
    m_voices.hush.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_mutex);
    MoveWatcherTo(WatcherState::EndAsked);
    m_wake.notify_all();
    if (m_wake.wait_for(lock, limit, [this] { return m_watcherState == WatcherState::Ended; }))
        return true;
    MoveWatcherTo(WatcherState::LeftBehind);
    return false;
}

bool StreamWatcher::CallbackMayRun() const
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_watcherState == WatcherState::LeftBehind)
            return true;
    }
    return BesideStuckStream() || RowOf(State()).stream == StateStream::LeftOpen;
}

bool StreamWatcher::StartFailed() const
{
    return State() == StreamState::Failed || State() == StreamState::FailedStreamOpen;
}

// Checks the move against the table, and that the stream is held as the new
// state's row says, then makes it.
void StreamWatcher::MoveTo(StreamState state)
{
    const char* const machine = "sound output's stream";
    const StreamState from = State();
    CheckMove(machine, kStreamMoves, kStreamStates, from, state);
    const bool streamHeld = m_stream != nullptr;
    const bool rowHoldsOne = RowOf(state).stream != StateStream::None;
    if (kMovesChecked && (streamHeld != (m_callback != nullptr) || streamHeld != rowHoldsOne))
        StateFault(machine, "the stream is not held as the new state says", RowOf(from).name, RowOf(state).name);
    m_state.store(state, std::memory_order_relaxed);
}

// Under m_mutex.
void StreamWatcher::MoveWatcherTo(WatcherState state)
{
    CheckMove("sound output's watcher", kWatcherMoves, kWatcherStates, m_watcherState, state);
    m_watcherState = state;
}

// Playing: a stream that stopped or stalled is lost, said once, and let go;
// one that plays, but whose mix cannot keep up, is said to be too many.
void StreamWatcher::LookAtPlayingStream()
{
    NoteCallbackProgress();
    if (StreamIsLost())
    {
        Note(kLostNote);
        DropLostStream();
        return;
    }
    SayWhenTooMany();
}

// Once in the life of the output: the output ran short, persistently, for
// the mix's sake.
void StreamWatcher::SayWhenTooMany()
{
    m_pace.Look(m_lastLook, m_callback->framesPlayed.load(std::memory_order_relaxed), m_lastEdges % 2 == 1);
    if (m_saidTooMany || !m_pace.PersistentlyBehind())
        return;
    m_saidTooMany = true;
    Note(TooManyNote(m_voices.count, m_pace.CountThatKeepsUp(m_voices.count)).c_str());
}

std::string StreamWatcher::TooManyNote(int count, int canMix)
{
    return "corvalen: " + std::to_string(count) +
           " particles cannot be mixed in real time on this machine, and the sound breaks up; about " +
           std::to_string(canMix) + " can";
}

// Reopening: one attempt to play again: library (held already beside a
// stuck stream), stream, start. A failed attempt leaves no stream open, lets
// go of the library at once, and is tried again at the next interval.
void StreamWatcher::TryToPlayAgain()
{
    if (!BesideStuckStream() && m_backend.Initialize() != paNoError)
        return;
    if (OpenStream() != paNoError)
    {
        TerminateLibraryUnlessStuck();
        return;
    }
    if (m_backend.StartStream(m_stream) != paNoError)
    {
        DropLostStream();
        return;
    }
    StartLooking();
    MoveTo(StreamState::Playing);
    Note(kBackNote);
}

// Unclosed, once its thread has ended: the stream calls back no more. It is
// left to the library, which no longer lists it (PortAudio forgets a stream
// it failed to close), and the library let go of as after any lost stream.
void StreamWatcher::LeaveEndedStream()
{
    KeepForever(std::move(m_callback));
    m_stream = nullptr;
    TerminateLibraryUnlessStuck();
    MoveTo(StreamState::Reopening);
}

// The end: a playing stream aborted and closed, the library terminated;
// one that cannot be closed now may still call back, and keeps the voices.
// Reopening holds nothing to let go of. A stream that could not be closed
// before is left alone. Failures are kept for Stop to report.
void StreamWatcher::LetGo()
{
    if (State() == StreamState::Unclosed)
        return;
    if (State() == StreamState::Playing)
    {
        // A stream that had stopped calling back is already failing, as
        // after a lost server: let go of quietly, with no dialog.
        NoteCallbackProgress();
        const bool failing = StreamWasFailing();
        const PaError abortResult = m_backend.AbortStream(m_stream);
        const PaError closeResult = m_backend.CloseStream(m_stream);
        m_abortResult = failing ? paNoError : abortResult;
        m_closeResult = failing ? paNoError : closeResult;
        TerminateLibraryUnlessStuck();
        if (closeResult != paNoError)
        {
            MoveTo(StreamState::Unclosed);
            return;
        }
        m_callback.reset();
        m_stream = nullptr;
    }
    MoveTo(StreamState::Stopped);
}

// Lets go of the stream that stopped or stalled, and of the library, so the
// next attempt finds the devices as they are then. A stalled stream is
// aborted, never drained.
void StreamWatcher::DropLostStream()
{
    // From now on its callbacks, if any come, leave the voices alone.
    m_callback->holdsTheVoices.store(false, std::memory_order_seq_cst);
    if (m_backend.IsStreamActive(m_stream) == 1 && !AbortWithin(kAbortLimit))
    {
        LeaveStuckStream();
        return;
    }
    if (m_backend.CloseStream(m_stream) != paNoError)
    {
        MoveTo(StreamState::Unclosed);
        return;
    }
    m_callback.reset();
    m_stream = nullptr;
    TerminateLibraryUnlessStuck();
    MoveTo(StreamState::Reopening);
}

// A stream whose abort did not return is not touched again: its thread may
// be inside the library for good, and closing the stream, or terminating
// the library, would wait for that thread too. The output is opened afresh
// beside it, in the same library.
void StreamWatcher::LeaveStuckStream()
{
#ifdef __GLIBC__
    const pthread_t thread = m_callback->thread.load(std::memory_order_relaxed);
    if (thread != pthread_t{})
        IdleWhenItWritesAgain(thread);
#endif
    // After holdsTheVoices was cleared: see CallbackState.
    const unsigned edges = m_callback->edges.load(std::memory_order_seq_cst);
    std::unique_ptr<StuckStream> stuck(new StuckStream{std::move(m_callback), edges});
    m_stuck.store(KeepForever(std::move(stuck)), std::memory_order_relaxed);
    m_stream = nullptr;
    MoveTo(StreamState::Reopening);
}

// Aborts the stream on a thread of its own, so that an abort that never
// returns cannot hold the watcher. False if it has not returned within
// `limit`, nor before the watcher is asked to end; it is then left to
// itself, and calls nothing more when it does return.
bool StreamWatcher::AbortWithin(std::chrono::milliseconds limit)
{
    const std::shared_ptr<AbortJob> job = std::make_shared<AbortJob>();
    try
    {
        std::thread([self = shared_from_this(), stream = m_stream, job] { self->Abort(stream, *job); }).detach();
    }
    catch (const std::system_error&)
    {
        m_backend.AbortStream(m_stream);
        return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, limit,
                    [this, &job] { return job->returned || m_watcherState != WatcherState::Watching; });
    return job->returned;
}

void StreamWatcher::Abort(PaStream* stream, AbortJob& job)
{
    m_backend.AbortStream(stream);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job.returned = true;
    }
    m_wake.notify_all();
}

// Lets go of the library, which the state holds, so that the next start
// finds the devices as they are then; beside a stuck stream it stays held
// for good, as the table says: terminating it would wait for that stream.
void StreamWatcher::TerminateLibraryUnlessStuck()
{
    if (!BesideStuckStream())
        m_backend.Terminate();
}

// A new callback state, holding the voices, for a new stream on the chosen output.
PaError StreamWatcher::OpenStream()
{
    m_callback.reset(new CallbackState(m_voices, m_recording));
    // Before the open: the library may call back before its start returns.
    // No other callback state holds the voices now, nor mixes them (see
    // StaleCallbackUnderWay); the library's thread starts after this.
    m_callback->holdsTheVoices.store(true, std::memory_order_relaxed);
    const PaError code = m_device.empty()
                             ? m_backend.OpenDefaultStream(&m_stream, 0, StreamFormat::kChannels, paFloat32,
                                                           StreamFormat::kSampleRate, kFramesPerBuffer, StreamCallback,
                                                           m_callback.get())
                             : OpenChosenDevice();
    if (code != paNoError)
    {
        m_stream = nullptr;
        m_callback.reset();
        return code;
    }
    // Tells when the stream's thread has ended, should the stream later
    // refuse to close. Where the library cannot tell, such a stream keeps
    // the voices for good.
    m_backend.SetStreamFinishedCallback(m_stream, StreamEnded);
    return paNoError;
}

// What the library's default stream would be, on the chosen device.
PaError StreamWatcher::OpenChosenDevice()
{
    const PaDeviceIndex device = FindOutputDevice(m_backend, m_device);
    if (device == paNoDevice)
        return paInvalidDevice;
    PaStreamParameters output = {};
    output.device = device;
    output.channelCount = StreamFormat::kChannels;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = m_backend.GetDeviceInfo(device)->defaultHighOutputLatency;
    return m_backend.OpenStream(&m_stream, &output, StreamFormat::kSampleRate, kFramesPerBuffer, StreamCallback,
                                m_callback.get());
}

void StreamWatcher::StartLooking()
{
    m_lastEdges = m_callback->edges.load(std::memory_order_relaxed);
    m_lastLook = Clock::now();
    m_quiet = Clock::duration::zero();
    m_pace.Restart(m_lastLook, m_callback->framesPlayed.load(std::memory_order_relaxed));
}

// How long the callback has made no progress: no callback started or ended
// since the last look. A callback under way is progress, however long a mix
// of many voices takes. A watcher that woke late was starved along with
// everything else: no more than two looks' time counts against the stream.
void StreamWatcher::NoteCallbackProgress()
{
    const Clock::time_point now = Clock::now();
    const unsigned edges = m_callback->edges.load(std::memory_order_relaxed);
    if (edges != m_lastEdges || edges % 2 == 1)
        m_quiet = Clock::duration::zero();
    else
        m_quiet += std::min<Clock::duration>(now - m_lastLook, 2 * kLookInterval);
    m_lastEdges = edges;
    m_lastLook = now;
}

void StreamWatcher::Note(const char* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_watcherState != WatcherState::LeftBehind)
        m_reporter.ReportNote(line);
}

// False once the watcher has been asked to end.
bool StreamWatcher::WaitFor(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, interval, [this] { return m_watcherState != WatcherState::Watching; });
}

// Lost: the stream no longer runs, or claims to run while its thread no
// longer calls back (a sound server restarted under a device that spins on
// its broken connection) and has made no progress for kStallLimit.
bool StreamWatcher::StreamIsLost() const
{
    return m_backend.IsStreamActive(m_stream) != 1 || m_quiet >= kStallLimit;
}

// At the end: a stream that no longer runs, or has not called back for two
// looks, was failing already.
bool StreamWatcher::StreamWasFailing() const
{
    return m_backend.IsStreamActive(m_stream) != 1 || m_quiet >= 2 * kLookInterval;
}

bool StreamWatcher::StreamThreadEnded() const
{
    return m_callback->ended.load(std::memory_order_acquire);
}

// True while a callback of the stream last left stuck that began before it
// lost the voices is still under way: it may be mixing them. One that
// begins later sees that it lost them.
bool StreamWatcher::StaleCallbackUnderWay() const
{
    const StuckStream* const stuck = m_stuck.load(std::memory_order_relaxed);
    return stuck != nullptr && stuck->edgesWhenLeft % 2 == 1 &&
           stuck->callback->edges.load(std::memory_order_acquire) == stuck->edgesWhenLeft;
}
