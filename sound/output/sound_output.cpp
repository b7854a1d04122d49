#include "sound_output.h"

#include "diagnostics_limit.h"
#include "output_devices.h"
#include "sound/mixer.h"
#include "sound/voice_bank.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

void ErrorReporter::ReportNote(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}

int StreamCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData)
{
    StreamLink& link = *static_cast<StreamLink*>(userData);
    float* const samples = static_cast<float*>(output);
    // Counted before looking, as sound output stores a new number before it
    // looks at the count: one of the two sees the other's store.
    link.edges.fetch_add(1, std::memory_order_seq_cst);
#ifdef __GLIBC__
    // Read from the thread's own memory: no system call.
    link.thread.store(pthread_self(), std::memory_order_relaxed);
#endif
    if (link.voices->mixingStream.load(std::memory_order_seq_cst) == link.number)
    {
        MixVoices(*link.voices, samples, frameCount);
        if (link.ring != nullptr)
            link.ring->Push(samples, frameCount);
    }
    else
        std::fill(samples, samples + SoundOutput::kChannels * frameCount, 0.0f);
    // Release: whoever sees the count even may hand the voices on.
    link.edges.fetch_add(1, std::memory_order_release);
    return paContinue;
}

void StreamEnded(void* userData)
{
    static_cast<StreamLink*>(userData)->ended.store(true, std::memory_order_release);
}

// The library's state, the stream and the watcher's view of them. Start
// uses it on the caller's thread; from then on it belongs to the watcher
// thread, which holds a share of it: when Stop cannot wait for the library
// to let go, the thread and this outlive the SoundOutput, and say nothing
// more. An abort under way on a thread of its own holds a share too.
class SoundOutput::Player : public std::enable_shared_from_this<Player>
{
public:
    Player(AudioBackend& backend, ErrorReporter& reporter, VoiceBank& voices, SampleRing* recording,
           std::string device)
        : m_backend(backend), m_reporter(reporter), m_voices(voices), m_recording(recording),
          m_device(std::move(device))
    {
    }
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    PaError Initialize();
    PaError OpenStream();
    PaError StartStream() { return m_backend.StartStream(m_stream); }

    // The watcher thread: watches the stream until asked to end, then lets
    // go of the stream and the library.
    void Watch();
    // Hushes the mix and asks the watcher to end. True once it has ended;
    // false if it has not within the limit: it is then left behind and
    // reports nothing more.
    bool EndWatching(std::chrono::milliseconds limit);

    bool StreamOpened() const { return m_streamOpened; }
    bool StreamAbandoned() const { return m_streamAbandoned || m_stuck; }
    // What the abort and the close at the end gave, once the watcher ended.
    PaError AbortResult() const { return m_abortResult; }
    PaError CloseResult() const { return m_closeResult; }

private:
    using Clock = std::chrono::steady_clock;

    // An abort on a thread of its own; under m_mutex.
    struct AbortJob
    {
        bool returned = false;
    };

    PaError OpenChosenDevice(PaStreamCallback* callback, void* data);
    bool WaitFor(std::chrono::milliseconds interval);
    void StartLooking();
    bool StillPlaying();
    void DropLostStream();
    bool AbortWithin(std::chrono::milliseconds limit);
    void Abort(PaStream* stream, AbortJob& job);
    void LeaveStuckStream();
    void LeaveEndedStream();
    bool StaleCallbackUnderWay() const;
    bool Reopen();
    void LetGo();
    void TerminateLibrary();
    void Note(const char* line);

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    VoiceBank& m_voices;
    SampleRing* m_recording;
    std::string m_device;
    PaStream* m_stream = nullptr;
    // The stream's callback data; kept for good (KeepForever) once the
    // stream is let go of while its thread may still call back.
    std::unique_ptr<StreamLink> m_link;
    // Streams opened so far: the last one's number.
    unsigned m_streamCount = 0;
    bool m_libraryInitialised = false;
    bool m_streamOpened = false;
    std::atomic<bool> m_streamAbandoned{false};
    // A stream whose abort never returned was left open: the library,
    // which would close it (and wait for it, for ever) as it terminates, is
    // held until the process ends.
    std::atomic<bool> m_stuck{false};
    // The last stream left stuck, and its callback count when it lost the
    // voices: a callback then under way must end before they are handed on.
    const StreamLink* m_stuckLink = nullptr;
    unsigned m_stuckEdges = 0;
    PaError m_abortResult = paNoError;
    PaError m_closeResult = paNoError;

    // The callback's progress as the watcher last saw it.
    unsigned m_lastEdges = 0;
    Clock::time_point m_lastLook;
    Clock::duration m_quiet{};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_endRequested = false;
    bool m_ended = false;
    bool m_leftBehind = false;
};

SoundOutput::Player::~Player()
{
    // A start that failed once the stream was open, or a stream that would
    // not close at the end: its thread may still call back.
    if (m_link)
        KeepForever(m_link.release());
}

PaError SoundOutput::Player::Initialize()
{
    const PaError code = m_backend.Initialize();
    m_libraryInitialised = code == paNoError;
    return code;
}

PaError SoundOutput::Player::OpenStream()
{
    if (++m_streamCount == 0)
        ++m_streamCount;
    m_link.reset(new StreamLink(m_voices, m_recording, m_streamCount));
    // Before the open: the library may call back before its start returns.
    m_voices.mixingStream.store(m_streamCount, std::memory_order_seq_cst);
    const PaError code = m_device.empty()
                             ? m_backend.OpenDefaultStream(&m_stream, 0, kChannels, paFloat32, kSampleRate,
                                                           kFramesPerBuffer, StreamCallback, m_link.get())
                             : OpenChosenDevice(StreamCallback, m_link.get());
    if (code != paNoError)
    {
        m_stream = nullptr;
        m_link.reset();
        return code;
    }
    m_streamOpened = true;
    // Tells when the stream's thread has ended, should the stream later
    // refuse to close. Where the library cannot tell, such a stream keeps
    // the voices for good.
    m_backend.SetStreamFinishedCallback(m_stream, StreamEnded);
    return paNoError;
}

// What the library's default stream would be, on the chosen device.
PaError SoundOutput::Player::OpenChosenDevice(PaStreamCallback* callback, void* data)
{
    const PaDeviceIndex device = FindOutputDevice(m_backend, m_device);
    if (device == paNoDevice)
        return paInvalidDevice;
    PaStreamParameters output = {};
    output.device = device;
    output.channelCount = kChannels;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = m_backend.GetDeviceInfo(device)->defaultHighOutputLatency;
    return m_backend.OpenStream(&m_stream, &output, kSampleRate, kFramesPerBuffer, callback, data);
}

// While the stream plays, looks at it every kLookInterval. A lost stream is
// let go; then every kWatchInterval the same output is opened afresh,
// until that works or Stop asks the watcher to end. One that would not
// close is waited for until its thread has ended; one whose abort would
// not return is not waited for at all.
void SoundOutput::Player::Watch()
{
    bool lost = false;
    StartLooking();
    while (WaitFor(lost ? kWatchInterval : kLookInterval))
    {
        if (!lost)
        {
            if (StillPlaying())
                continue;
            lost = true;
            Note(kLostNote);
            DropLostStream();
        }
        else if (m_streamAbandoned)
            LeaveEndedStream();
        else if (Reopen())
        {
            lost = false;
            StartLooking();
            Note(kBackNote);
        }
    }
    LetGo();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_wake.notify_all();
}

bool SoundOutput::Player::EndWatching(std::chrono::milliseconds limit)
{
    m_voices.hush.store(true, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_endRequested = true;
    m_wake.notify_all();
    if (m_wake.wait_for(lock, limit, [this] { return m_ended; }))
        return true;
    m_leftBehind = true;
    return false;
}

// False once the watcher has been asked to end.
bool SoundOutput::Player::WaitFor(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, interval, [this] { return m_endRequested; });
}

void SoundOutput::Player::StartLooking()
{
    m_lastEdges = m_link->edges.load(std::memory_order_relaxed);
    m_lastLook = Clock::now();
    m_quiet = Clock::duration::zero();
}

// True while the stream runs and calls back. A stream can claim to run while
// its thread no longer calls back (a sound server restarted under a device
// that spins on its broken connection): once no callback has started or
// ended for kStallLimit, it counts as lost. A callback under way is progress,
// however long a mix of many voices takes.
bool SoundOutput::Player::StillPlaying()
{
    if (m_backend.IsStreamActive(m_stream) != 1)
        return false;
    const Clock::time_point now = Clock::now();
    const unsigned edges = m_link->edges.load(std::memory_order_relaxed);
    if (edges != m_lastEdges || edges % 2 == 1)
        m_quiet = Clock::duration::zero();
    else
        // A watcher that woke late was starved along with everything else:
        // no more than two looks' time counts against the stream.
        m_quiet += std::min<Clock::duration>(now - m_lastLook, 2 * kLookInterval);
    m_lastEdges = edges;
    m_lastLook = now;
    return m_quiet < kStallLimit;
}

// Lets go of the stream that stopped or stalled, and of the library, so the
// next attempt finds the devices as they are then. A stalled stream is
// aborted, never drained. A stream that cannot be closed may still call
// back: it keeps the voices, and nothing is opened beside it until its
// thread has ended (LeaveEndedStream). One whose abort does not return is
// left as it is (LeaveStuckStream).
void SoundOutput::Player::DropLostStream()
{
    // From now on its callbacks, if any come, leave the voices alone.
    m_voices.mixingStream.store(0, std::memory_order_seq_cst);
    if (m_stream != nullptr)
    {
        if (m_backend.IsStreamActive(m_stream) == 1 && !AbortWithin(kAbortLimit))
        {
            LeaveStuckStream();
            return;
        }
        if (m_backend.CloseStream(m_stream) != paNoError)
        {
            m_streamAbandoned = true;
            return;
        }
        m_link.reset();
    }
    m_stream = nullptr;
    TerminateLibrary();
}

// Aborts the stream on a thread of its own, so that an abort that never
// returns cannot hold the watcher. False if it has not returned within
// `limit`, nor before the watcher is asked to end; it is then left to
// itself, and calls nothing more when it does return.
bool SoundOutput::Player::AbortWithin(std::chrono::milliseconds limit)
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
    m_wake.wait_for(lock, limit, [this, &job] { return job->returned || m_endRequested; });
    return job->returned;
}

void SoundOutput::Player::Abort(PaStream* stream, AbortJob& job)
{
    m_backend.AbortStream(stream);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        job.returned = true;
    }
    m_wake.notify_all();
}

// A stream whose abort did not return is not touched again: its thread may
// be inside the library for good, and closing the stream, or terminating
// the library, would wait for that thread too. The output is opened afresh
// beside it, in the same library; should its callback still come, it plays
// silence. Each such loss leaves the stream, its thread and a few bytes of
// ours behind until the process ends; the thread, should it spin, only on
// idle time.
void SoundOutput::Player::LeaveStuckStream()
{
    m_stuck = true;
#ifdef __GLIBC__
    const pthread_t thread = m_link->thread.load(std::memory_order_relaxed);
    if (thread != pthread_t{})
        IdleWhenItWritesAgain(thread);
#endif
    m_stuckEdges = m_link->edges.load(std::memory_order_seq_cst);
    m_stuckLink = m_link.get();
    KeepForever(m_link.release());
    m_stream = nullptr;
}

// A stream that would not close, once its thread has ended, calls back no
// more: it is left to the library, which no longer lists it (PortAudio
// forgets a stream it failed to close), and the library is let go of as
// after any lost stream. Each such loss leaves the stream's memory behind
// and, with MME, its device handle: a few kilobytes.
void SoundOutput::Player::LeaveEndedStream()
{
    if (!m_link->ended.load(std::memory_order_acquire))
        return;
    KeepForever(m_link.release());
    m_stream = nullptr;
    m_streamAbandoned = false;
    TerminateLibrary();
}

// True while a callback of the stream last left stuck that began before it
// lost the voices is still under way: it may be mixing them. One that
// begins later sees that it lost them.
bool SoundOutput::Player::StaleCallbackUnderWay() const
{
    return m_stuckLink != nullptr && m_stuckEdges % 2 == 1 &&
           m_stuckLink->edges.load(std::memory_order_acquire) == m_stuckEdges;
}

// One attempt to play again: library, stream, start. A failed attempt leaves
// no stream open and is tried again at the next interval.
bool SoundOutput::Player::Reopen()
{
    if (StaleCallbackUnderWay())
        return false;
    TerminateLibrary();
    if (!m_libraryInitialised && Initialize() != paNoError)
        return false;
    if (OpenStream() != paNoError)
        return false;
    if (StartStream() == paNoError)
        return true;
    DropLostStream();
    return false;
}

// The end of playing: the stream aborted and closed, the library
// terminated. A stream that could not be closed before is left alone; one
// that cannot be closed now may still call back, and keeps the voices.
// Failures are kept for Stop to report.
void SoundOutput::Player::LetGo()
{
    if (m_streamAbandoned)
        return;
    if (m_stream != nullptr)
    {
        // A stream that had stopped calling back is already failing, as
        // after a lost server: let go of quietly, with no dialog.
        const bool failing = !StillPlaying() || m_quiet >= 2 * kLookInterval;
        const PaError abortResult = m_backend.AbortStream(m_stream);
        const PaError closeResult = m_backend.CloseStream(m_stream);
        m_stream = nullptr;
        m_streamAbandoned = closeResult != paNoError;
        if (!m_streamAbandoned)
            m_link.reset();
        m_abortResult = failing ? paNoError : abortResult;
        m_closeResult = failing ? paNoError : closeResult;
    }
    TerminateLibrary();
}

// Lets go of the library, if held, so that the next start finds the devices
// as they are then; never while a stuck stream holds it.
void SoundOutput::Player::TerminateLibrary()
{
    if (m_stuck)
        return;
    if (m_libraryInitialised)
        m_backend.Terminate();
    m_libraryInitialised = false;
}

void SoundOutput::Player::Note(const char* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_leftBehind)
        m_reporter.ReportNote(line);
}

SoundOutput::SoundOutput(AudioBackend& backend, ErrorReporter& reporter)
    : m_backend(backend), m_reporter(reporter), m_recording(nullptr), m_soundFailed(false), m_leftBehind(false)
{
}

SoundOutput::~SoundOutput()
{
    // Stop has ended it already in the program; a test may skip Stop.
    if (m_watcher.joinable())
        EndWatcher();
}

// Each step runs only if the ones before it succeeded; the first failure is
// reported and ends the start in the failed state, with nothing undone.
bool SoundOutput::Start(VoiceBank& voices)
{
    InitOscillators(voices);
    voices.hush.store(false, std::memory_order_relaxed);
    m_player = std::make_shared<Player>(m_backend, m_reporter, voices, m_recording, m_device);
    m_soundFailed = true;
    if (!Succeeded(m_player->Initialize()))
        return false;
    if (!Succeeded(m_player->OpenStream()))
        return false;
    if (!Succeeded(m_player->StartStream()))
        return false;
    m_soundFailed = false;
    std::shared_ptr<Player> player = m_player;
    m_watcher = std::thread([player] { player->Watch(); });
    return true;
}

void SoundOutput::Stop()
{
    if (m_soundFailed || !m_watcher.joinable())
        return;
    if (!EndWatcher())
    {
        m_reporter.ReportNote(kLeftNote);
        return;
    }
    Succeeded(m_player->AbortResult());
    Succeeded(m_player->CloseResult());
}

bool SoundOutput::CallbackMayRun() const
{
    if (m_leftBehind)
        return true;
    if (!m_player)
        return false;
    return (m_soundFailed && m_player->StreamOpened()) || m_player->StreamAbandoned();
}

// Ends the watcher, which lets go of the stream; false if the library has
// not let go within kStopLimit and the watcher is left behind.
bool SoundOutput::EndWatcher()
{
    if (m_player->EndWatching(kStopLimit))
    {
        m_watcher.join();
        return true;
    }
    m_watcher.detach();
    m_leftBehind = true;
    return false;
}

bool SoundOutput::Succeeded(PaError code)
{
    if (code == paNoError)
        return true;
    m_reporter.ReportError(m_backend.ErrorText(code));
    return false;
}

namespace
{
// Deliberately never freed, and still reachable so leak checkers agree.
template <typename T> void KeepReachable(T* kept)
{
    static std::mutex mutex;
    static std::vector<T*>* all = new std::vector<T*>;
    std::lock_guard<std::mutex> lock(mutex);
    all->push_back(kept);
}
}

void KeepForever(VoiceBank* voices)
{
    KeepReachable(voices);
}

void KeepForever(StreamLink* link)
{
    KeepReachable(link);
}
