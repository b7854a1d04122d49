/*
 * Checks SoundOutput against a fake audio library that records calls and fails on request. A table
 * makes the library calls fail and compares the calls made, the errors reported and the state
 * after Start and again after Stop. Separate tests fix the wording of an error, the stream's
 * parameters and the moment the oscillators are initialised. In each test the SoundOutput is
 * declared after the backend, reporter and voices it is given, so it is destroyed before them.
 */
#include "sound/sound_output.h"
#include "sound/voice_bank.h"
#include "support/fake_audio_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

class RecordingReporter : public ErrorReporter
{
public:
    // Stored as a std::string, so the text is copied and the caller's pointer need not stay valid.
    void ReportError(const char* message) override { m_messages.push_back(message); }
    // Swapping empties the store, so each call returns just what was reported since the one
    // before. The lifecycle test relies on this to tell the reports of Start from those of Stop.
    std::vector<std::string> TakeMessages()
    {
        std::vector<std::string> messages;
        messages.swap(m_messages);
        return messages;
    }

private:
    std::vector<std::string> m_messages;
};

std::string Text(PaError code)
{
    return Pa_GetErrorText(code);
}

// These are std::initializer_list objects, which do not own their elements; at namespace scope the
// elements last as long as the program, so the table can build its vectors from them.
const auto kStartCalls = {AudioCall::Initialize, AudioCall::OpenDefaultStream, AudioCall::StartStream};
const auto kStopCalls = {AudioCall::StopStream, AudioCall::CloseStream, AudioCall::Terminate};

// One row: the calls that fail with their codes, then what is expected after Start and after Stop.
// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct LifecycleCase
{
    const char* name;
    std::map<AudioCall, PaError> failures;
    bool started;
    std::vector<AudioCall> startCalls;
    std::vector<std::string> startReports;
    std::vector<AudioCall> stopCalls;
    std::vector<std::string> stopReports;
    // Expected between Start and Stop. It does not mean that sound is playing: a successful start
    // expects false, and only the row where the stream was opened but StartStream failed expects
    // true.
    bool callbackMayRun;
};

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
    // Failures have to be set before Start, which already makes the first library calls.
    for (const auto& failure : c.failures)
        audio.FailOn(failure.first, failure.second);
    RecordingReporter reporter;
    VoiceBank voices(4);
    SoundOutput sound(audio, reporter);

    EXPECT_EQ(sound.Start(voices), c.started);
    EXPECT_EQ(sound.Failed(), !c.started);
    EXPECT_EQ(sound.CallbackMayRun(), c.callbackMayRun);
    EXPECT_EQ(audio.Calls(), c.startCalls);
    EXPECT_EQ(reporter.TakeMessages(), c.startReports);

    // Clears the calls made by Start, so that the next comparison sees those of Stop alone.
    audio.ForgetCalls();
    sound.Stop();
    EXPECT_EQ(audio.Calls(), c.stopCalls);
    EXPECT_EQ(reporter.TakeMessages(), c.stopReports);
    // The order of calls could be right and still act on the wrong stream, so the handles are
    // compared as well.
    for (PaStream* stream : audio.StreamsStoppedOrClosed())
        EXPECT_EQ(stream, audio.StreamHandle()) << "stop and close the stream that was opened";
}

// After a failed start, Stop is expected to make no library call at all. After a successful one it
// makes all three, even when stopping or closing fails, and reports those failures in call order.
// A failing Terminate is the one error that produces no message.
INSTANTIATE_TEST_SUITE_P(
    EachCallFailing, SoundLifecycle,
    testing::Values(
        LifecycleCase{"AllSucceed", {}, true, kStartCalls, {}, kStopCalls, {}, false},
        LifecycleCase{"InitializeFails",
                      {{AudioCall::Initialize, paNotInitialized}},
                      false,
                      {AudioCall::Initialize},
                      {Text(paNotInitialized)},
                      {},
                      {},
                      false},
        LifecycleCase{"OpenFails",
                      {{AudioCall::OpenDefaultStream, paInvalidDevice}},
                      false,
                      {AudioCall::Initialize, AudioCall::OpenDefaultStream},
                      {Text(paInvalidDevice)},
                      {},
                      {},
                      false},
        LifecycleCase{"StartFails",
                      {{AudioCall::StartStream, paDeviceUnavailable}},
                      false,
                      kStartCalls,
                      {Text(paDeviceUnavailable)},
                      {},
                      {},
                      true},
        LifecycleCase{"StopFails",
                      {{AudioCall::StopStream, paTimedOut}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {Text(paTimedOut)},
                      false},
        LifecycleCase{"CloseFails",
                      {{AudioCall::CloseStream, paBadStreamPtr}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {Text(paBadStreamPtr)},
                      false},
        LifecycleCase{"StopAndCloseFail",
                      {{AudioCall::StopStream, paInternalError}, {AudioCall::CloseStream, paBadStreamPtr}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {Text(paInternalError), Text(paBadStreamPtr)},
                      false},
        LifecycleCase{"TerminateFailsUnnoticed",
                      {{AudioCall::Terminate, paInternalError}},
                      true,
                      kStartCalls,
                      {},
                      kStopCalls,
                      {},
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
    // The table compares against Pa_GetErrorText itself, so only a literal such as this one can
    // catch a change in the text.
    EXPECT_THAT(reporter.TakeMessages(), ElementsAre("Invalid device"));
}

// No input channels means the stream only plays. At 44100 Hz a buffer of 256 frames lasts about
// 5.8 ms.
TEST(SoundOutput, OpensAStereoFloatStreamAt44100HzIn256FrameBuffersPlayingTheBank)
{
    FakeAudioBackend audio;
    RecordingReporter reporter;
    VoiceBank voices(3);
    SoundOutput sound(audio, reporter);
    ASSERT_TRUE(sound.Start(voices));
    const FakeAudioBackend::OpenRequest& open = audio.Opened();
    EXPECT_EQ(open.inputChannels, 0);
    EXPECT_EQ(open.outputChannels, 2);
    EXPECT_EQ(open.sampleFormat, paFloat32);
    EXPECT_EQ(open.sampleRate, 44100.0);
    EXPECT_EQ(open.framesPerBuffer, 256u);
    EXPECT_EQ(open.callback, &MixCallback);
    // The callback receives the bank by address, so the bank has to exist for as long as the
    // stream may call it.
    EXPECT_EQ(open.userData, &voices);
    sound.Stop();
}

TEST(SoundOutput, InitialisesEveryOscillatorAt44100And440BeforeTheLibrary)
{
    VoiceBank voices(5);
    for (int i = 0; i < voices.count; ++i)
    {
        // Gives each oscillator another rate, frequency and phase first, so the values checked
        // later cannot be left over from construction.
        voices.oscillators[i].Init(8000.0f, 1000.0f + i);
        voices.oscillators[i].Tick(1000.0f + i);
    }
    FakeAudioBackend audio;
    // With the very first library call failing, no later step of Start could do the initialising.
    audio.FailOn(AudioCall::Initialize, paNotInitialized);
    int initialised = 0;
    // The checks run inside the fake's Initialize call, which is how the test sees the order: the
    // oscillators must already be set when the library is first touched.
    audio.OnInitialize([&] {
        for (int i = 0; i < voices.count; ++i)
        {
            const SquareOscillator& oscillator = voices.oscillators[i];
            EXPECT_EQ(oscillator.Frequency(), 440.0f) << i;
            EXPECT_EQ(oscillator.Phase(), 0.0) << i;
            // The increment is about 653.87 per sample. 65536 / 653.87 is about 100.23 samples,
            // which is one period of 440 Hz at 44100 Hz, so a full cycle spans 65536 phase units.
            EXPECT_DOUBLE_EQ(oscillator.Increment(), 65536.0 / 44100.0 * 440.0) << i;
            ++initialised;
        }
    });
    RecordingReporter reporter;
    SoundOutput sound(audio, reporter);
    EXPECT_FALSE(sound.Start(voices)) << "even a start that fails at once initialises them";
    // Shows that the hook ran, and ran once: without it the count would be 0 and the checks inside
    // would have passed unseen, while a second run would give 10.
    EXPECT_EQ(initialised, 5);
}
}
