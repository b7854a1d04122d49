/*
 * Runs the stream callback on a second thread while the voice bank is in use elsewhere, and checks
 * who may free the bank afterwards. The first test lets field steps write the voices while the
 * callback mixes them. The fixture then sets up a start that fails with its callback thread
 * already running: the owner asks CallbackMayRun after stopping and, if it says yes, gives the
 * bank to KeepForever instead of freeing it. The last test covers the outcomes where the bank can
 * be freed normally.
 */
#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/output/keep_forever.h"
#include "sound/output/sound_output.h"
#include "sound/output/stream_callback.h"
#include "sound/voice_bank.h"
#include "support/fake_audio_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
class IgnoringReporter : public ErrorReporter
{
public:
    // Only counts, so a test can check that a failure was reported once without depending on the
    // message.
    void ReportError(const char*) override { ++m_reports; }
    int m_reports = 0;
};

// The field's frames on one thread, the mix on another, both on one bank,
// as in the running program. ThreadSanitizer watches the voice parameters.
TEST(VoiceSharing, FieldStepsAndTheMixShareTheBankWithoutALock)
{
    const int count = 64;
    VoiceBank voices(count);
    PortableRandom random(12345);
    ParticleField field(count, random);
    field.Reset(voices);
    for (int i = 0; i < count; ++i)
        voices.oscillators[i].Init(44100.0f, 440.0f);

    std::atomic<bool> framesDone{false};
    std::atomic<long> buffers{0};
    // Plain variables are enough here: only the audio thread touches them until join, and the
    // checks read them after it.
    float loudest = 0.0f;
    bool withinRange = true;
    CallbackState state(voices, nullptr);
    state.holdsTheVoices.store(true);
    std::thread audio([&] {
        std::vector<float> buffer(StreamFormat::kChannels * 256);
        // Goes on until the field is finished and at least 20 buffers are mixed, so the test still
        // hears something if the 3000 steps end before this thread gets going.
        while (!framesDone || buffers < 20)
        {
            StreamCallback(nullptr, buffer.data(), 256, nullptr, 0, &state);
            for (float sample : buffer)
            {
                loudest = std::max(loudest, std::abs(sample));
                withinRange = withinRange && std::abs(sample) <= 0.8f;
            }
            ++buffers;
        }
    });
    for (int frame = 0; frame < 3000; ++frame)
    {
        field.Step(voices);
        if (frame % 100 == 0)
            std::this_thread::yield();
    }
    // Must come before the join, since the audio loop cannot end while this is false.
    framesDone = true;
    audio.join();

    EXPECT_GE(buffers.load(), 20);
    EXPECT_TRUE(withinRange) << "amplitudes stay below 0.78, so the mix stays inside +/-0.8";
    EXPECT_GT(loudest, 0.0f) << "the mix heard the particles";
}

// A library whose start call fails after its thread has begun calling back.
class FailedStartWithRunningCallback : public testing::Test
{
protected:
    FailedStartWithRunningCallback() : m_voices(new VoiceBank(16)), m_sound(m_audio, m_reporter)
    {
        for (int i = 0; i < m_voices->count; ++i)
        {
            VoiceBank::Store(m_voices->frequencies[i], 300.0f + 10 * i);
            VoiceBank::Store(m_voices->amplitudes[i], 0.5f);
            VoiceBank::Store(m_voices->pans[i], 0.5f);
        }
        // Together these two make the start call return an error while the backend's thread is
        // already calling back.
        m_audio.RunCallbackOnStart();
        m_audio.FailOn(AudioCall::StartStream, paUnanticipatedHostError);
    }
    // Runs before any member is destroyed, so the thread is stopped while the bank and the sound
    // output still exist. It also covers a test that a failed ASSERT leaves early.
    ~FailedStartWithRunningCallback() override { m_audio.StopCallbackThread(); }

    // Declared ahead of m_sound, which is built from the backend and the reporter; being destroyed
    // in reverse order, they outlive it.
    FakeAudioBackend m_audio;
    IgnoringReporter m_reporter;
    std::unique_ptr<VoiceBank> m_voices;
    SoundOutput m_sound;
};

TEST_F(FailedStartWithRunningCallback, KeepsTheBankAliveWhileTheLibrarysThreadMayStillMix)
{
    ASSERT_FALSE(m_sound.Start(*m_voices));
    EXPECT_EQ(m_reporter.m_reports, 1);
    EXPECT_TRUE(m_sound.CallbackMayRun());
    ASSERT_TRUE(m_audio.WaitForMoreBuffers(3)) << "the library's thread is mixing";

    // The teardown the main window makes.
    m_audio.ForgetCalls();
    // The call list was emptied just before, so whatever it holds afterwards was made by Stop.
    m_sound.Stop();
    EXPECT_TRUE(m_audio.Calls().empty()) << "a failed start is left alone";
    // The address is noted now because m_voices is null after the move, and the callback state is
    // compared with it below.
    VoiceBank* const bank = m_voices.get();
    if (m_sound.CallbackMayRun())
        KeepForever(std::move(m_voices));
    // Does nothing if the bank was moved away, as a moved-from unique_ptr is null; otherwise this
    // frees it.
    m_voices.reset();
    EXPECT_EQ(static_cast<const CallbackState*>(m_audio.Opened().userData)->voices, bank);

    // AddressSanitizer reports it here if the bank was freed after all.
    EXPECT_TRUE(m_audio.WaitForMoreBuffers(20)) << "the thread goes on mixing after teardown";
    m_audio.StopCallbackThread();
}

TEST_F(FailedStartWithRunningCallback, NoCallbackCanRunWhenTheStreamNeverOpened)
{
    // Uses backends of its own: the fixture's is set to fail at the start call, and here the open
    // has to fail first. Only the fixture's bank is borrowed.
    FakeAudioBackend audio;
    audio.FailOn(AudioCall::OpenDefaultStream, paDeviceUnavailable);
    IgnoringReporter reporter;
    SoundOutput sound(audio, reporter);
    EXPECT_FALSE(sound.Start(*m_voices));
    EXPECT_FALSE(sound.CallbackMayRun()) << "the bank may be freed as usual";

    FakeAudioBackend working;
    SoundOutput started(working, reporter);
    EXPECT_TRUE(started.Start(*m_voices));
    // False right after a successful start too, before Stop, so the answer does not tell whether a
    // stream is playing.
    EXPECT_FALSE(started.CallbackMayRun());
    started.Stop();
    EXPECT_FALSE(started.CallbackMayRun()) << "a stopped stream calls nobody";
}
}
