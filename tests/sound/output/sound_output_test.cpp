/*
 * Drives SoundOutput against a fake audio backend that logs the library calls and can fail, hang,
 * stall or lose a stream on request. A test sets up the trouble, starts the sound, waits for a
 * number of calls or mixed buffers, and compares the call log, the messages, the notes and
 * CallbackMayRun with what it expects. The watcher works on a thread of its own, so a fault has to
 * be in place before the event that makes the watcher run into it. The later fixtures share one
 * backend, reporter, bank and output, and their helpers bring the stream to the point where it is
 * lost or stuck.
 */
#include "sound/output/sound_output.h"
#include "sound/output/stream_callback.h"
#include "sound/output/mix_pace.h"
#include "sound/output/stream_watcher.h"
#include "sound/voice_bank.h"
#include "support/fake_audio_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Keeps errors, which the user would get as a dialog, apart from notes. The watcher's thread adds
// notes while the test reads them, hence the mutex; the errors have none, so they must be reported
// on the test's own thread.
class RecordingReporter : public ErrorReporter
{
public:
    void ReportError(const char* message) override { m_messages.push_back(message); }
    void ReportNote(const char* line) override
    {
        std::lock_guard<std::mutex> lock(m_notesMutex);
        m_notes.push_back(line);
    }
    std::vector<std::string> TakeMessages()
    {
        // The swap leaves the list empty, so the next call gives just what was reported since: the
        // lifecycle test reads the messages of Start and of Stop apart this way.
        std::vector<std::string> messages;
        messages.swap(m_messages);
        return messages;
    }
    std::vector<std::string> Notes()
    {
        // The copy is made under the lock, so a caller can go through it while the watcher adds
        // more.
        std::lock_guard<std::mutex> lock(m_notesMutex);
        return m_notes;
    }

private:
    std::vector<std::string> m_messages;
    std::mutex m_notesMutex;
    std::vector<std::string> m_notes;
};

// Expected messages are looked up in PortAudio itself, so the cases hold whatever its wording is;
// one test below compares with a literal text.
std::string Text(PaError code)
{
    return Pa_GetErrorText(code);
}

// With auto and braces these are std::initializer_list objects at namespace scope, so their arrays
// last as long as the program. A comparison with the fake's log needs a std::vector made from
// them.
const auto kStartCalls = {AudioCall::Initialize, AudioCall::OpenDefaultStream, AudioCall::StartStream};
const auto kStopCalls = {AudioCall::AbortStream, AudioCall::CloseStream, AudioCall::Terminate};

// One row of the lifecycle table: the calls that fail and with which code, then what Start and
// Stop are to call and report, in order. stopCalls and stopReports hold just what comes after
// Start; callbackMayRun is read between the two, keepsVoices after Stop.
struct LifecycleCase
{
    const char* name;
    std::map<AudioCall, PaError> failures;
    bool started;
    std::vector<AudioCall> startCalls;
    std::vector<std::string> startReports;
    std::vector<AudioCall> stopCalls;
    std::vector<std::string> stopReports;
    bool callbackMayRun;
    // After the stop: a stream that would not close may still call back.
    bool keepsVoices;
};

// GoogleTest prints a failing parameter with this operator; without one it would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LifecycleCase& c)
{
    return os << c.name;
}

class SoundLifecycle : public testing::TestWithParam<LifecycleCase>
{
};

TEST_P(SoundLifecycle, ReportsEachFailureAndStopsOnlyAStartedStream)
{
    const LifecycleCase c = GetParam();
    FakeAudioBackend audio;
    for (const auto& failure : c.failures)
        audio.FailOn(failure.first, failure.second);
    RecordingReporter reporter;
    VoiceBank voices(4);
    SoundOutput sound(audio, reporter);

    EXPECT_EQ(sound.Start(voices), c.started);
    EXPECT_EQ(sound.Failed(), !c.started);
    // False for a stream that plays normally, since Stop can still close it. StartFails is the one
    // row that expects true here: its stream was opened but never started, and it is left as it
    // is.
    EXPECT_EQ(sound.CallbackMayRun(), c.callbackMayRun);
    EXPECT_EQ(audio.Calls(), c.startCalls);
    EXPECT_EQ(reporter.TakeMessages(), c.startReports);

    // Empties the log, so that the calls made by Stop are compared by themselves.
    audio.ForgetCalls();
    // Stop is also called after a failed start, where it must make no library call at all:
    // stopCalls is empty in the three rows whose start fails.
    sound.Stop();
    EXPECT_EQ(audio.Calls(), c.stopCalls);
    EXPECT_EQ(reporter.TakeMessages(), c.stopReports);
    EXPECT_EQ(sound.CallbackMayRun(), c.keepsVoices);
    for (PaStream* stream : audio.StreamsStoppedOrClosed())
        EXPECT_EQ(stream, audio.StreamHandle()) << "stop and close the stream that was opened";
    audio.StopCallbackThread(); // the library's thread ends some time, before the voices
}

// A failed stop step does not end the teardown: with AbortStream and CloseStream both failing,
// Terminate is still called and both texts are reported in that order. What decides over the
// voices is the close: AbortFails lets go of them because its close succeeds, CloseFails keeps
// them. A failing Terminate changes neither the reports nor the voices.
INSTANTIATE_TEST_SUITE_P(
    EachCallFailing, SoundLifecycle,
    testing::Values(
        LifecycleCase{"AllSucceed", {}, true, kStartCalls, {}, kStopCalls, {}, false, false},
        LifecycleCase{"InitializeFails",
                      {{AudioCall::Initialize, paNotInitialized}},
                      false,
                      {AudioCall::Initialize},
                      {Text(paNotInitialized)},
                      {},
                      {},
                      false,
                      false},
        LifecycleCase{"OpenFails",
                      {{AudioCall::OpenDefaultStream, paInvalidDevice}},
                      false,
                      {AudioCall::Initialize, AudioCall::OpenDefaultStream},
                      {Text(paInvalidDevice)},
                      {},
                      {},
                      false,
                      false},
        LifecycleCase{"StartFails",
                      {{AudioCall::StartStream, paDeviceUnavailable}},
                      false,
                      kStartCalls,
                      {Text(paDeviceUnavailable)},
                      {},
                      {},
                      true,
                      true},
        LifecycleCase{"AbortFails",
                      {{AudioCall::AbortStream, paTimedOut}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {Text(paTimedOut)},
                      false,
                      false},
        LifecycleCase{"CloseFails",
                      {{AudioCall::CloseStream, paBadStreamPtr}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {Text(paBadStreamPtr)},
                      false,
                      true},
        LifecycleCase{"AbortAndCloseFail",
                      {{AudioCall::AbortStream, paInternalError}, {AudioCall::CloseStream, paBadStreamPtr}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {Text(paInternalError), Text(paBadStreamPtr)},
                      false,
                      true},
        LifecycleCase{"TerminateFailsUnnoticed",
                      {{AudioCall::Terminate, paInternalError}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {},
                      false,
                      false}),
    [](const testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

TEST(SoundOutput, ReportsTheLibrarysOwnTexts)
{
    // The fake hands out the real library's texts; make sure they are the
    // ones a user would read and not something of ours.
    FakeAudioBackend audio;
    audio.FailOn(AudioCall::OpenDefaultStream, paInvalidDevice);
    RecordingReporter reporter;
    VoiceBank voices(1);
    SoundOutput sound(audio, reporter);
    sound.Start(voices);
    EXPECT_THAT(reporter.TakeMessages(), ElementsAre("Invalid device"));
}

TEST(SoundOutput, OpensAStereoFloatStreamAt44100HzIn256FrameBuffersPlayingTheBank)
{
    FakeAudioBackend audio;
    RecordingReporter reporter;
    VoiceBank voices(3);
    SoundOutput sound(audio, reporter);
    ASSERT_TRUE(sound.Start(voices));
    const FakeAudioBackend::OpenRequest open = audio.Opened();
    EXPECT_EQ(open.inputChannels, 0);
    EXPECT_EQ(open.outputChannels, 2);
    EXPECT_EQ(open.sampleFormat, paFloat32);
    EXPECT_EQ(open.sampleRate, 44100.0);
    EXPECT_EQ(open.framesPerBuffer, 256u);
    EXPECT_EQ(open.callback, &StreamCallback);
    EXPECT_EQ(open.ended, &StreamEnded);
    // The cast from void* is unchecked, so it must name the very type SoundOutput hands to the
    // stream as user data. The ring is null because RecordInto was not called.
    const CallbackState& state = *static_cast<const CallbackState*>(open.userData);
    EXPECT_EQ(state.voices, &voices);
    EXPECT_EQ(state.ring, nullptr);
    sound.Stop();
}

// Every buffer the stream plays goes into the recording's ring as it is
// played, the same samples in the same order.
TEST(SoundOutput, RecordsEveryBufferItPlaysIntoTheRing)
{
    FakeAudioBackend audio;
    RecordingReporter reporter;
    VoiceBank voices(3);
    for (int i = 0; i < voices.count; ++i)
    {
        VoiceBank::Store(voices.frequencies[i], 300.0f + 100.0f * i);
        VoiceBank::Store(voices.amplitudes[i], 0.5f);
        VoiceBank::Store(voices.pans[i], 0.5f * i);
    }
    // Room for four buffers: the three played by hand below fit once the ring has been emptied.
    SampleRing ring(StreamWatcher::kFramesPerBuffer * 4);
    SoundOutput sound(audio, reporter);
    // The ring is given before Start, and the state handed over with the open already points to
    // it, as checked below.
    sound.RecordInto(ring);
    ASSERT_TRUE(sound.Start(voices));
    const FakeAudioBackend::OpenRequest open = audio.Opened();
    EXPECT_EQ(open.callback, &StreamCallback);
    EXPECT_EQ(static_cast<const CallbackState*>(open.userData)->ring, &ring);
    // The fake's own stream thread stops calling back; what it played so far
    // is taken out of the ring.
    audio.StallStream();
    std::vector<float> drained(StreamWatcher::kFramesPerBuffer * StreamFormat::kChannels);
    // Pop answers the number of frames it took, so 0 means the ring is empty. Whatever the fake's
    // own thread recorded has to go first, or it would stand before the three buffers compared
    // below.
    while (ring.Pop(drained.data(), StreamWatcher::kFramesPerBuffer) > 0)
    {
    }

    // The stream's callback by hand, as the library's thread would call it
    // while the stream plays.
    std::vector<float> played(StreamWatcher::kFramesPerBuffer * StreamFormat::kChannels * 3);
    // Each buffer goes to its own part of the interleaved samples: with 256 frames of 2 channels,
    // they start at 0, 512 and 1024.
    for (int b = 0; b < 3; ++b)
        ASSERT_EQ(open.callback(nullptr, &played[StreamWatcher::kFramesPerBuffer * StreamFormat::kChannels * b], StreamWatcher::kFramesPerBuffer,
                                nullptr, 0, open.userData),
                  paContinue);
    sound.Stop();
    std::vector<float> recorded(played.size());
    ASSERT_EQ(ring.Pop(recorded.data(), StreamWatcher::kFramesPerBuffer * 3), StreamWatcher::kFramesPerBuffer * 3);
    // Exact equality is right for floats here, since the ring should hold copies of the samples
    // and not a second mix of them.
    EXPECT_EQ(recorded, played);
    // Two silent buffers would also be equal, so at least one sample has to be above zero.
    EXPECT_GT(*std::max_element(played.begin(), played.end()), 0.0f) << "not silence";
}

TEST(SoundOutput, InitialisesEveryOscillatorAt44100And440BeforeTheLibrary)
{
    VoiceBank voices(5);
    for (int i = 0; i < voices.count; ++i)
    {
        // Another rate, other frequencies and a tick leave each oscillator in a state that differs
        // from the expected one, so the checks below cannot pass on what a new bank happens to
        // hold.
        voices.oscillators[i].Init(8000.0f, 1000.0f + i);
        voices.oscillators[i].Tick(1000.0f + i);
    }
    FakeAudioBackend audio;
    audio.FailOn(AudioCall::Initialize, paNotInitialized);
    int initialised = 0;
    // The hook runs inside the library's first call, so what it sees was done before that call.
    audio.OnInitialize([&] {
        for (int i = 0; i < voices.count; ++i)
        {
            const SquareOscillator& oscillator = voices.oscillators[i];
            EXPECT_EQ(oscillator.Frequency(), 440.0f) << i;
            EXPECT_EQ(oscillator.Phase(), 0.0) << i;
            // The phase runs through 65536 units a period, so 440 Hz at 44100 Hz moves it by 65536
            // / 44100 x 440, about 653.87 units a sample frame.
            EXPECT_DOUBLE_EQ(oscillator.Increment(), 65536.0 / 44100.0 * 440.0) << i;
            ++initialised;
        }
    });
    RecordingReporter reporter;
    SoundOutput sound(audio, reporter);
    EXPECT_FALSE(sound.Start(voices)) << "even a start that fails at once initialises them";
    // Shows that the hook ran, and once: had it never been called, its checks would have been
    // skipped unnoticed, and a second Initialize would make the count 10.
    EXPECT_EQ(initialised, 5);
}

// A stream lost once and replaced, then the program's stop: each stream
// aborted (never drained) and closed, and the library let go of before the
// next start.
const std::vector<AudioCall> kReplacedOnceThenStopped = {
    AudioCall::Initialize, AudioCall::OpenDefaultStream, AudioCall::StartStream,
    AudioCall::AbortStream, AudioCall::CloseStream, AudioCall::Terminate,
    AudioCall::Initialize, AudioCall::OpenDefaultStream, AudioCall::StartStream,
    AudioCall::AbortStream, AudioCall::CloseStream, AudioCall::Terminate};

// The sound server goes away while the stream plays, and maybe comes back.
class LostStream : public testing::Test
{
protected:
    // Eight voices from 300 to 440 Hz, all audible, so that a mixed buffer can be told from
    // silence. The fake is told to call the stream's callback itself once a stream is started.
    LostStream() : m_voices(8), m_sound(m_audio, m_reporter)
    {
        for (int i = 0; i < m_voices.count; ++i)
        {
            VoiceBank::Store(m_voices.frequencies[i], 300.0f + 20 * i);
            VoiceBank::Store(m_voices.amplitudes[i], 0.5f);
            VoiceBank::Store(m_voices.pans[i], 0.5f);
        }
        m_audio.RunCallbackOnStart();
    }

    // Starts, plays a little, then loses the stream with the server gone
    // (every attempt to open the default output fails), and waits until the
    // watcher has tried to reopen it `attempts` times.
    void StartAndLoseServer(int attempts)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so the test goes on
        // and may fail again further down.
        ASSERT_TRUE(m_sound.Start(m_voices));
        ASSERT_TRUE(m_audio.WaitForMoreBuffers(3));
        // The failure is set before the stream is lost; the other way round, the watcher could
        // reopen the output before the fake begins to refuse.
        m_audio.FailOn(AudioCall::OpenDefaultStream, paDeviceUnavailable);
        m_audio.LoseStream();
        // The open made by Start counts too: for 3 attempts the fake must have seen 4 opens.
        ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::OpenDefaultStream, 1 + attempts));
    }

    // Starts, plays a little, then loses the stream the way PortAudio's ALSA
    // thread can on a restarted PipeWire's connection: spinning inside the
    // library for good, it no longer calls back, and the abort, which waits
    // for that thread, never returns. Waits until the abort has been
    // called; answers the stuck stream's open.
    FakeAudioBackend::OpenRequest StartAndGetStuck()
    {
        // EXPECT is used here because GoogleTest's ASSERT macros return without a value, which a
        // function with a result does not allow.
        EXPECT_TRUE(m_sound.Start(m_voices));
        EXPECT_TRUE(m_audio.WaitForMoreBuffers(3));
        // Kept now, because Opened() answers the latest open, which will be the new stream's once
        // the watcher has replaced this one.
        const FakeAudioBackend::OpenRequest stuck = m_audio.Opened();
        // Set before the stall, so that the watcher's abort of this stream is sure to hang.
        m_audio.HangOn(AudioCall::AbortStream, true);
        m_audio.StallStream();
        EXPECT_TRUE(m_audio.WaitForCalls(AudioCall::AbortStream, 1));
        return stuck;
    }

    // Members are destroyed in reverse order, so m_sound goes first, while the backend, the
    // reporter and the voices it refers to still exist. Keep it last.
    FakeAudioBackend m_audio;
    RecordingReporter m_reporter;
    VoiceBank m_voices;
    SoundOutput m_sound;
};

// The same, with and without a recording.
class StuckStream : public LostStream, public testing::WithParamInterface<bool>
{
protected:
    // The ring is made in both variants but handed to the sound in one, so the test can read
    // PushedFrames either way. It belongs to the derived fixture and is destroyed before m_sound,
    // so the sound has to be stopped before the test ends.
    StuckStream() : m_ring(StreamWatcher::kFramesPerBuffer * 64)
    {
        if (GetParam())
            m_sound.RecordInto(m_ring);
    }

    // Calls the callback as the stream's thread would, into a buffer full
    // of ones; true if it played silence.
    static bool PlaysSilence(const FakeAudioBackend::OpenRequest& stream)
    {
        // Starting from ones, a callback that leaves the buffer untouched does not pass for
        // silence: it has to write the zeros.
        std::vector<float> buffer(StreamWatcher::kFramesPerBuffer * StreamFormat::kChannels, 1.0f);
        stream.callback(nullptr, buffer.data(), StreamWatcher::kFramesPerBuffer, nullptr, 0, stream.userData);
        return std::all_of(buffer.begin(), buffer.end(), [](float sample) { return sample == 0.0f; });
    }

    // Makes room for the buffer that is pushed next. PushedFrames is a running count of what went
    // in, so the test reads it after this and compares from there.
    void EmptyTheRing()
    {
        std::vector<float> drained(StreamWatcher::kFramesPerBuffer * StreamFormat::kChannels);
        while (m_ring.Pop(drained.data(), StreamWatcher::kFramesPerBuffer) > 0)
        {
        }
    }

    SampleRing m_ring;
};

// Two streams exist here: the stuck one, whose callback the test calls by hand, and the one the
// watcher opened beside it. Oscillator 0's phase shows whether the voices were mixed, and
// PushedFrames whether anything was recorded.
TEST_P(StuckStream, IsLeftAsItIsAndTheOutputOpenedBesideItWithTheVoicesOnlyItsOwn)
{
    const FakeAudioBackend::OpenRequest stuck = StartAndGetStuck();
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::StartStream, 2)) << "a new stream, though the abort never returned";
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3)) << "the new stream mixes";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote, StreamWatcher::kBackNote));

    // Should the stuck stream's thread ever call back again, while the new
    // stream plays: silence, and (as ThreadSanitizer would tell) nothing of
    // the voices' or the recording's touched.
    bool silent = true;
    // The call stands before the &&, so the stuck callback runs in all 200 rounds even after one
    // of them was not silent.
    for (int i = 0; i < 200; ++i)
        silent = PlaysSilence(stuck) && silent;
    EXPECT_TRUE(silent);
    // With this thread at rest, the phase and the ring's count change just by the calls made here.
    // It also starts the watcher's stall limit again, so the steps up to Stop must stay short, or
    // a second lost note would follow.
    m_audio.StallStream(); // the new stream's thread at rest
    EmptyTheRing();
    const double phase = m_voices.oscillators[0].Phase();
    const std::uint64_t recorded = m_ring.PushedFrames();
    EXPECT_TRUE(PlaysSilence(stuck));
    EXPECT_EQ(m_voices.oscillators[0].Phase(), phase) << "the stuck stream mixed the voices";
    EXPECT_EQ(m_ring.PushedFrames(), recorded) << "the stuck stream recorded";
    // By now Opened() answers the second stream, while stuck still holds the first one's callback
    // and user data.
    const FakeAudioBackend::OpenRequest playing = m_audio.Opened();
    EXPECT_FALSE(PlaysSilence(playing)) << "the new stream's callback mixes them";
    EXPECT_NE(m_voices.oscillators[0].Phase(), phase);
    // One callback was made by hand, so a recording grows by exactly one buffer of frames; without
    // a recording nothing is pushed.
    EXPECT_EQ(m_ring.PushedFrames(), recorded + (GetParam() ? StreamWatcher::kFramesPerBuffer : 0));

    m_sound.Stop();
    // The first AbortStream is the one that hangs; the second belongs to the new stream and
    // returns, as the CloseStream after it shows. The second open follows without another
    // Initialize, since the library was not let go of.
    EXPECT_EQ(m_audio.Calls(), std::vector<AudioCall>({AudioCall::Initialize, AudioCall::OpenDefaultStream,
                                                       AudioCall::StartStream, AudioCall::AbortStream,
                                                       AudioCall::OpenDefaultStream, AudioCall::StartStream,
                                                       AudioCall::AbortStream, AudioCall::CloseStream}))
        << "the stuck stream is never closed, nor the library terminated: both would wait for it too";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote, StreamWatcher::kBackNote));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty());
    EXPECT_TRUE(m_sound.CallbackMayRun()) << "the voices must outlive the stuck stream's thread";
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutARecording, StuckStream, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Recording" : "NotRecording");
                         });

// Stop comes while the watcher's abort hangs and before a second stream has been started. The
// watcher must still end by itself: kLeftNote, which Stop gives when it has to leave the library's
// thread behind, must not appear.
TEST_F(LostStream, StuckAtTheCloseIsLeftWithoutWaitingForItsAbort)
{
    StartAndGetStuck();
    m_sound.Stop();
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote))
        << "the watcher ended in time: nothing but the stuck stream is left behind";
    EXPECT_EQ(m_audio.Calls(), std::vector<AudioCall>({AudioCall::Initialize, AudioCall::OpenDefaultStream,
                                                       AudioCall::StartStream, AudioCall::AbortStream}));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty());
    EXPECT_TRUE(m_sound.CallbackMayRun());
}

TEST_F(LostStream, IsNotedOnceThenReopenedWhenTheServerIsBack)
{
    StartAndLoseServer(3);
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote)) << "said once, not once per attempt";

    m_audio.Heal(AudioCall::OpenDefaultStream);
    // Failed attempts end at the open and start nothing, so the second StartStream is that of the
    // first attempt after the healing.
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::StartStream, 2)) << "a second stream was started";
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3)) << "the new stream mixes the same voices";
    EXPECT_EQ(static_cast<const CallbackState*>(m_audio.Opened().userData)->voices, &m_voices);

    // How many attempts failed depends on timing, so the whole log cannot be compared; from here
    // it holds just the stop of the new stream.
    m_audio.ForgetCalls();
    m_sound.Stop();
    EXPECT_EQ(m_audio.Calls(), std::vector<AudioCall>(kStopCalls)) << "the new stream is stopped at the end";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote, StreamWatcher::kBackNote));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty()) << "no dialog from the sound's own thread";
    EXPECT_FALSE(m_audio.StreamsOverlapped()) << "one stream at a time ticks the oscillators";
    EXPECT_FALSE(m_sound.CallbackMayRun());
}

TEST_F(LostStream, EachAttemptStartsAfreshWithTheLibraryAndLeavesNothingOpen)
{
    StartAndLoseServer(2);
    m_sound.Stop();
    const std::vector<AudioCall> calls = m_audio.Calls();
    // Calls 0 to 2 are those of the start, and the next six are the loss, one whole failed attempt
    // and the beginning of the second. The helper waited for the third open, which is call 9, so
    // these six are there; what comes later depends on when Stop arrives.
    const std::vector<AudioCall> lost(calls.begin() + 3, calls.begin() + 9);
    EXPECT_EQ(lost, std::vector<AudioCall>({AudioCall::CloseStream, AudioCall::Terminate, AudioCall::Initialize,
                                            AudioCall::OpenDefaultStream, AudioCall::Terminate,
                                            AudioCall::Initialize}))
        << "the dead stream is closed, the devices probed again for each attempt";
    EXPECT_EQ(calls.back(), AudioCall::Terminate) << "teardown lets go of the library";
    EXPECT_EQ(m_audio.CountCalls(AudioCall::AbortStream), 0) << "no stream was left to abort";
    // Each Initialize must be paired with a Terminate, wherever between two attempts the stop
    // came.
    EXPECT_EQ(m_audio.CountCalls(AudioCall::Initialize), m_audio.CountCalls(AudioCall::Terminate));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty());
}

TEST_F(LostStream, RetriesAFewTimesASecondAtMost)
{
    const auto begin = std::chrono::steady_clock::now();
    StartAndLoseServer(2);
    const int before = m_audio.CountCalls(AudioCall::Initialize);
    // Long enough for the watcher to make at least one more attempt after the count was taken.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    m_sound.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The first Initialize belongs to Start and is no attempt at reopening.
    const int attempts = m_audio.CountCalls(AudioCall::Initialize) - 1;
    // At most one attempt every 0.3 s, and one more for the first: over 1.5 s that allows 1.5 /
    // 0.3 + 1 = 6. The time is read after Stop, so a slow machine raises the bound and does not
    // fail the test.
    EXPECT_LE(attempts, seconds / 0.3 + 1) << "over " << seconds << " s";
    EXPECT_GT(m_audio.CountCalls(AudioCall::Initialize), before) << "it keeps trying";
}

TEST_F(LostStream, AStreamThatWillNotCloseKeepsTheVoicesAndIsNotReplaced)
{
    m_audio.NeverTellStreamEnds(); // so its thread may still call back
    ASSERT_TRUE(m_sound.Start(m_voices));
    // Set before the stream is lost, or the watcher could close it successfully first.
    m_audio.FailOn(AudioCall::CloseStream, paInternalError);
    m_audio.LoseStream();
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::CloseStream, 1));
    m_sound.Stop();
    EXPECT_EQ(m_audio.Calls(), std::vector<AudioCall>({AudioCall::Initialize, AudioCall::OpenDefaultStream,
                                                       AudioCall::StartStream, AudioCall::CloseStream}))
        << "nothing is opened beside a stream that may still call back, nor touched at teardown";
    EXPECT_TRUE(m_sound.CallbackMayRun());
}

// Windows' MME output once the sound server is gone (as under Wine): its
// thread stops calling back, the abort and the close fail, and the thread
// ends soon after.
TEST_F(LostStream, AStreamThatWillNotCloseIsLeftOnceItsThreadHasEndedAndTheOutputReopened)
{
    ASSERT_TRUE(m_sound.Start(m_voices));
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3));
    m_audio.FailOn(AudioCall::AbortStream, paUnanticipatedHostError);
    m_audio.FailOn(AudioCall::CloseStream, paUnanticipatedHostError);
    // Both failures are in place before the callbacks stop, so the watcher meets them when it lets
    // go of the stream.
    m_audio.StallStream();
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::CloseStream, 1));
    // Several looks of the watcher, to give it the chance to open a second stream too early.
    std::this_thread::sleep_for(3 * StreamWatcher::kWatchInterval);
    EXPECT_EQ(m_audio.CountCalls(AudioCall::OpenDefaultStream), 1) << "nothing opened while its thread may call back";
    EXPECT_TRUE(m_sound.CallbackMayRun());

    // Healed before the old thread ends, because the same two calls must succeed for the new
    // stream at the end.
    m_audio.Heal(AudioCall::AbortStream);
    m_audio.Heal(AudioCall::CloseStream);
    m_audio.EndStalledStream();
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::StartStream, 2)) << "a new stream once the old thread has ended";
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3)) << "the new stream mixes";
    m_sound.Stop();
    // The same log as for a stream that closes properly: the failed abort and close are each made
    // once, and Terminate waits until the old thread has ended.
    EXPECT_EQ(m_audio.Calls(), kReplacedOnceThenStopped)
        << "the old stream is not touched again; the library is let go of before the new start";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote, StreamWatcher::kBackNote));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty());
    EXPECT_FALSE(m_audio.StreamsOverlapped()) << "one stream at a time ticks the oscillators";
    EXPECT_FALSE(m_sound.CallbackMayRun());
}

// Unlike a lost stream, a stalled one gives no word of its end: the watcher finds out by the
// callbacks staying away, and so has to abort it before the close.
TEST_F(LostStream, AStreamWhoseThreadStopsCallingBackIsAbortedAndReopened)
{
    ASSERT_TRUE(m_sound.Start(m_voices));
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3));
    m_audio.StallStream();
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::StartStream, 2)) << "the stalled stream is replaced";
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3)) << "the new stream mixes";
    m_sound.Stop();
    EXPECT_EQ(m_audio.Calls(), kReplacedOnceThenStopped)
        << "aborted, never drained, before it is closed";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(StreamWatcher::kLostNote, StreamWatcher::kBackNote));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty());
    EXPECT_FALSE(m_audio.StreamsOverlapped());
}

TEST_F(LostStream, AStreamAlreadyStalledAtTheCloseIsLetGoOfWithNoDialog)
{
    ASSERT_TRUE(m_sound.Start(m_voices));
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3));
    m_audio.FailOn(AudioCall::AbortStream, paUnanticipatedHostError);
    m_audio.StallStream(); // the server gone a moment ago; not yet counted as lost
    // A third of the limit is too short for the watcher to act, so it is Stop that aborts the
    // stream and meets the failure.
    std::this_thread::sleep_for(StreamWatcher::kStallLimit / 3);
    m_sound.Stop();
    EXPECT_EQ(m_audio.CountCalls(AudioCall::AbortStream), 1);
    // AbortFails in the lifecycle table expects a message for a failing abort; the difference here
    // is that the callbacks had already stopped.
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty()) << "its failing abort is no news to the user";
}

TEST_F(LostStream, ACallbackUnderWayIsProgressHoweverLongItTakes)
{
    ASSERT_TRUE(m_sound.Start(m_voices));
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3));
    m_audio.StallStream();
    // As if one callback were still mixing a great many voices.
    std::atomic<unsigned>& edges = static_cast<CallbackState*>(m_audio.Opened().userData)->edges;
    // This add stands for a callback's start and the one further down for its end. In between, the
    // watcher has to take the callback as still running.
    edges.fetch_add(1);
    // Half as long again as the limit, so a stream wrongly counted as stalled would have been
    // aborted by now.
    std::this_thread::sleep_for(StreamWatcher::kStallLimit * 3 / 2);
    EXPECT_EQ(m_audio.CountCalls(AudioCall::AbortStream), 0) << "a slow mix is not a lost stream";
    EXPECT_THAT(m_reporter.Notes(), IsEmpty());

    edges.fetch_add(1); // it ended, and no other follows
    EXPECT_TRUE(m_audio.WaitForCalls(AudioCall::AbortStream, 1)) << "then the stream counts as lost";
    m_sound.Stop();
    // Contains, not ElementsAre: whether the stream is already back when Stop comes, with a note
    // of its own, depends on timing.
    EXPECT_THAT(m_reporter.Notes(), testing::Contains(StreamWatcher::kLostNote));
}

TEST_F(LostStream, StopLeavesALibraryThatDoesNotLetGoBehindWithTheVoices)
{
    ASSERT_TRUE(m_sound.Start(m_voices));
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3));
    // The stream still plays when Stop is called, so the abort that hangs is part of the normal
    // teardown and not the watcher's answer to a loss.
    m_audio.HangOn(AudioCall::AbortStream);
    m_sound.Stop(); // returns: a test that hangs here has found the fault
    EXPECT_TRUE(m_sound.CallbackMayRun()) << "the voices must outlive the library's thread";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(SoundOutput::kLeftNote));
    EXPECT_THAT(m_reporter.TakeMessages(), IsEmpty()) << "no dialog about a call still under way";

    m_audio.StopCallbackThread(); // its callbacks now come from here
    float buffer[StreamFormat::kChannels * 64];
    // Ones, so that a callback that leaves the buffer alone fails the check as well.
    std::fill(std::begin(buffer), std::end(buffer), 1.0f);
    const FakeAudioBackend::OpenRequest open = m_audio.Opened();
    open.callback(nullptr, buffer, 64, nullptr, 0, open.userData);
    EXPECT_THAT(buffer, testing::Each(0.0f)) << "a callback that still comes mixes nothing but silence";

    // The thread left behind still uses the fake, so it is set free and waited for before the
    // fixture is destroyed.
    m_audio.ReleaseHang();
    ASSERT_TRUE(m_audio.WaitForCalls(AudioCall::Terminate, 1)) << "once free, the thread lets go of the library";
    EXPECT_THAT(m_reporter.Notes(), ElementsAre(SoundOutput::kLeftNote)) << "and says nothing more";
}

// A count no processor mixes in real time: a million voices, each buffer of
// 256 sample frames far longer to mix than the 6 ms it lasts. Said once, on
// the watcher's thread, with a count this machine can mix; the sound plays
// on.
TEST(SoundOutput, SaysOnceWhenTheCountCannotBeMixedInRealTime)
{
    const int count = 1000000;
    std::unique_ptr<VoiceBank> voices(new VoiceBank(count));
    for (int i = 0; i < count; ++i)
    {
        // Frequencies from 290 to 589 Hz, repeated every 300 voices.
        VoiceBank::Store(voices->frequencies[i], 290.0f + static_cast<float>(i % 300));
        VoiceBank::Store(voices->amplitudes[i], 0.5f);
        VoiceBank::Store(voices->pans[i], 0.5f);
    }
    FakeAudioBackend audio;
    RecordingReporter reporter;
    SoundOutput sound(audio, reporter);
    ASSERT_TRUE(sound.Start(*voices));
    const std::string said = StreamWatcher::TooManyNote(count, 0);
    // The note up to and including "about ", whose 6 characters the sum adds: the part before the
    // number, which depends on the machine. With it the note is recognised whatever count it
    // names.
    const std::string start = said.substr(0, said.find("about ") + 6);
    // Counts the notes that begin this way, from a fresh copy of the list at each call.
    const auto toldOnce = [&] {
        const std::vector<std::string> notes = reporter.Notes();
        return std::count_if(notes.begin(), notes.end(),
                             [&](const std::string& note) { return note.compare(0, start.size(), start) == 0; });
    };
    // Bounds the wait, so that a note that never comes fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (toldOnce() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Another window and more, behind all the while.
    std::this_thread::sleep_for(MixPace::kWindow + std::chrono::milliseconds(500));
    // Read before Stop, so that whatever the teardown of such a slow stream might note is not
    // counted.
    const std::vector<std::string> notes = reporter.Notes();
    sound.Stop();

    ASSERT_THAT(notes, ElementsAre(testing::StartsWith(start))) << "said once, and nothing else";
    // stoi reads the digits that follow the start and ignores the words after them. The ASSERT
    // above makes sure that there is a note to read.
    const int canMix = std::stoi(notes[0].substr(start.size()));
    EXPECT_GE(canMix, 1);
    EXPECT_LT(canMix, count);
    // Building the note again from the number read compares its whole text, including what follows
    // the count.
    EXPECT_EQ(notes[0], StreamWatcher::TooManyNote(count, canMix));
    EXPECT_THAT(reporter.TakeMessages(), IsEmpty()) << "no dialog";
}

// The table is what the code does: a step that makes a move the table does
// not list ends a checked build at once, naming the move.
TEST(StreamStates, AMoveNotInTheTableEndsACheckedBuildNamingIt)
{
    // Without the checks the refused moves would simply return, and each EXPECT_DEATH below would
    // fail.
    if (!kMovesChecked)
        GTEST_SKIP() << "a release build makes the move as asked";
    // In this style the child runs the test program anew up to the statement that is to die,
    // instead of going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        StreamState from;
        StreamState to;
        const char* said;
    } refused[] = {{StreamState::Stopped, StreamState::Playing, "from Stopped to Playing"},
                   {StreamState::Failed, StreamState::Reopening, "from Failed to Reopening"},
                   {StreamState::Unclosed, StreamState::Stopped, "from Unclosed to Stopped"},
                   {StreamState::Playing, StreamState::Starting, "from Playing to Starting"}};
    // Each refused move runs in a child of its own, so one ending does not keep the next from
    // being tried. The text is matched as a pattern against what the child writes to stderr.
    for (const auto& move : refused)
        EXPECT_DEATH(CheckMove("the stream", kStreamMoves, kStreamStates, move.from, move.to), move.said);
    // A move the table does list, made in the test's own process: it has to return, since a
    // refusal would end the whole test program.
    CheckMove("the stream", kStreamMoves, kStreamStates, StreamState::Unclosed, StreamState::Reopening);
}

TEST(SoundOutput, AFailedStartIsNeverRetried)
{
    FakeAudioBackend audio;
    audio.FailOn(AudioCall::OpenDefaultStream, paDeviceUnavailable);
    RecordingReporter reporter;
    VoiceBank voices(2);
    SoundOutput sound(audio, reporter);
    EXPECT_FALSE(sound.Start(voices));
    // From here an attempt would succeed, so a retry would show in the log as further calls.
    audio.Heal(AudioCall::OpenDefaultStream);
    // Several of the watcher's intervals, enough for a retry to happen if something were still
    // watching.
    std::this_thread::sleep_for(3 * StreamWatcher::kWatchInterval);
    sound.Stop();
    // The open that failed is the last call: Stop after a failed start adds nothing to the log.
    EXPECT_EQ(audio.Calls(), std::vector<AudioCall>({AudioCall::Initialize, AudioCall::OpenDefaultStream}));
    EXPECT_THAT(reporter.Notes(), IsEmpty());
}
}
