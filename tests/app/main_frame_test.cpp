/*
 * Drives a real MainFrame over a fake audio backend, from construction through painting to
 * deletion. DialogRecorder catches the modal dialogs, and PumpUntil and PumpFor run the event loop
 * by hand so that paints and timers get through. The lifecycle cases make one audio call fail at a
 * time and compare dialogs, window state and teardown calls. The QuietWindow tests do without the
 * refresh timer and check the field against copies of its particles stepped alongside; the last
 * tests cover the running timer and a mixing thread that outlives its window.
 */
#include "app/main_frame.h"
#include "field/particle.h"
#include "sound/output/stream_callback.h"
#include "sound/voice_bank.h"
#include "support/fake_audio_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/wx.h>

#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Answers every modal dialog at once with OK, recording what it would have
// shown, so that no test waits for a user.
class DialogRecorder : public wxModalDialogHook
{
public:
    struct Shown
    {
        std::string title;
        std::string message;
        long style;
    };

    // wxWidgets asks only registered hooks, so a recorder must exist before the frame, whose
    // constructor may already open a dialog.
    DialogRecorder() { Register(); }
    ~DialogRecorder() override { Unregister(); }

    // Swapping empties the record, so each call returns just the dialogs since the last one; that
    // is how a test tells construction from teardown.
    std::vector<Shown> Take()
    {
        std::vector<Shown> shown;
        shown.swap(m_shown);
        return shown;
    }

protected:
    // Any result but wxID_NONE becomes ShowModal's answer without the dialog being shown. A dialog
    // that is not a message box fails the test and is cancelled.
    int Enter(wxDialog* dialog) override
    {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
        if (box == nullptr)
        {
            ADD_FAILURE() << "unexpected dialog \"" << dialog->GetTitle().utf8_string() << "\"";
            return wxID_CANCEL;
        }
        m_shown.push_back(Shown{box->GetTitle().utf8_string(), box->GetMessage().utf8_string(),
                                box->GetMessageDialogStyle()});
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    std::vector<Shown> m_shown;
};

// Lets the event loop run until done() or a generous timeout; the timeout is
// only there so that a broken window fails instead of hanging.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline and before any event runs, so one that already
    // holds returns true at once.
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // With true, a yield inside another yield is skipped quietly instead of raising an
        // assertion. The short sleep keeps the loop from using a whole processor.
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs the event loop for a fixed time, with the passing of that time as the condition. PumpUntil
// gives up after 10 seconds, so longer times would be cut short.
void PumpFor(std::chrono::milliseconds time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; });
}

std::vector<std::string> Messages(const std::vector<DialogRecorder::Shown>& shown)
{
    std::vector<std::string> messages;
    for (const DialogRecorder::Shown& dialog : shown)
        messages.push_back(dialog.message);
    return messages;
}

const int kCount = 20;

// The frame is on the heap and belongs to the test, which deletes it directly rather than through
// Destroy, so that teardown has finished by the next line.
MainFrame* NewFrame(AudioBackend& audio)
{
    return new MainFrame("Corvalen", 0, 0, 350, 250, kCount, audio);
}

// One audio call made to fail, and what the window must show and do. teardownCalls are the backend
// calls expected from deleting the frame, in order.
struct LifecycleCase
{
    const char* name;
    AudioCall failing;
    PaError code;
    bool dialogAtStart;
    bool started;
    std::vector<AudioCall> teardownCalls;
};

std::ostream& operator<<(std::ostream& os, const LifecycleCase& c)
{
    return os << c.name;
}

// Used both for the case where all succeeds, with paNoError, and for a Terminate that really
// fails; neither may open a dialog.
const AudioCall kNothing = AudioCall::Terminate; // its failure is never shown
const std::vector<AudioCall> kStopCalls{AudioCall::AbortStream, AudioCall::CloseStream, AudioCall::Terminate};

class WindowLifecycle : public testing::TestWithParam<LifecycleCase>
{
};

TEST_P(WindowLifecycle, ShowsEachAudioFailureAndSkipsTheRestOfConstruction)
{
    const LifecycleCase c = GetParam();
    // A failure not shown at the start must show at teardown, unless it is Terminate's.
    // AbortStream failing gives true; AllSucceed and TerminateFails give false.
    const bool teardownDialog = !c.dialogAtStart && c.failing != kNothing;
    FakeAudioBackend audio;
    audio.FailOn(c.failing, c.code);
    DialogRecorder dialogs;

    MainFrame* frame = NewFrame(audio);
    const std::vector<DialogRecorder::Shown> atStart = dialogs.Take();
    if (c.dialogAtStart)
    {
        ASSERT_EQ(atStart.size(), 1u);
        EXPECT_EQ(atStart[0].title, "PortAudio Error");
        EXPECT_EQ(atStart[0].message, Pa_GetErrorText(c.code));
        EXPECT_TRUE(atStart[0].style & wxOK);
        EXPECT_TRUE(atStart[0].style & wxCENTRE);
        EXPECT_FALSE(atStart[0].style & (wxCANCEL | wxYES_NO)) << "OK only";
        // Without wxICON_NONE, wxWidgets gives an OK-only message box its
        // information icon.
        EXPECT_EQ(atStart[0].style & wxICON_MASK, wxICON_NONE) << "no icon";
    }
    else
    {
        EXPECT_TRUE(atStart.empty());
    }

    // The timer and both colours come after the audio start in construction, so all three must be
    // there together or missing together.
    EXPECT_EQ(frame->HasRefreshTimer(), c.started);
    EXPECT_EQ(frame->UseBgCol(), c.started);
    EXPECT_EQ(frame->UseForegroundColour(), c.started);
    if (c.started)
    {
        EXPECT_EQ(frame->GetBackgroundColour(), wxColour(0, 0, 0));
        EXPECT_EQ(frame->GetForegroundColour(), wxColour(218, 218, 225));
    }
    else
    {
        EXPECT_NE(frame->GetBackgroundColour(), wxColour(0, 0, 0)) << "default colours kept";
    }
    EXPECT_EQ(frame->GetTitle(), "Corvalen");
    EXPECT_EQ(frame->GetSize(), wxSize(350, 250));
    EXPECT_EQ(frame->GetName(), "frame");

    // Drops the calls made during construction, so that the comparison sees only those of the
    // deletion.
    audio.ForgetCalls();
    delete frame;
    // A failing abort or close does not cut the sequence short: the later calls are still
    // expected. After a failed start no call is expected, not even Terminate.
    EXPECT_EQ(audio.Calls(), c.teardownCalls);
    const std::vector<DialogRecorder::Shown> atTeardown = dialogs.Take();
    if (teardownDialog)
    {
        ASSERT_EQ(atTeardown.size(), 1u);
        EXPECT_EQ(atTeardown[0].title, "PortAudio Error");
        EXPECT_EQ(atTeardown[0].message, Pa_GetErrorText(c.code));
    }
    else
    {
        EXPECT_THAT(Messages(atTeardown), testing::IsEmpty());
    }
}

// The lambda names each test after its row, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    EachCallFailing, WindowLifecycle,
    testing::Values(LifecycleCase{"AllSucceed", kNothing, paNoError, false, true, kStopCalls},
                    LifecycleCase{"InitializeFails", AudioCall::Initialize, paNotInitialized, true, false, {}},
                    LifecycleCase{"OpenFails", AudioCall::OpenDefaultStream, paDeviceUnavailable, true, false, {}},
                    LifecycleCase{"StartFails", AudioCall::StartStream, paInternalError, true, false, {}},
                    LifecycleCase{"AbortFails", AudioCall::AbortStream, paTimedOut, false, true, kStopCalls},
                    LifecycleCase{"CloseFails", AudioCall::CloseStream, paBadStreamPtr, false, true, kStopCalls},
                    LifecycleCase{"TerminateFails", AudioCall::Terminate, paInternalError, false, true,
                                  kStopCalls}),
    [](const testing::TestParamInfo<LifecycleCase>& info) { return std::string(info.param.name); });

TEST(MainFrameEvents, SwallowsEraseBackgroundAndPassesEverythingElseOn)
{
    FakeAudioBackend audio;
    MainFrame* frame = NewFrame(audio);
    int erased = 0;
    int commands = 0;
    // Would count any erase request that got past the frame. ProcessEvent must still return true,
    // which tells wxWidgets that the request is dealt with.
    frame->Bind(wxEVT_ERASE_BACKGROUND, [&](wxEraseEvent& event) {
        ++erased;
        event.Skip();
    });
    frame->Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++commands; });

    wxEraseEvent erase(frame->GetId());
    erase.SetEventObject(frame);
    EXPECT_TRUE(frame->ProcessEvent(erase));
    EXPECT_EQ(erased, 0) << "nothing else happens to an erase request";

    wxCommandEvent menu(wxEVT_MENU, wxID_ANY);
    menu.SetEventObject(frame);
    EXPECT_TRUE(frame->ProcessEvent(menu));
    EXPECT_EQ(commands, 1);

    wxSizeEvent size(wxSize(100, 80), frame->GetId());
    size.SetEventObject(frame);
    EXPECT_TRUE(frame->ProcessEvent(size)) << "the size handler takes it";

    // Nothing handles a button event here, so false must come back; a frame that claimed every
    // event would fail.
    wxCommandEvent unhandled(wxEVT_BUTTON, wxID_ANY);
    unhandled.SetEventObject(frame);
    EXPECT_FALSE(frame->ProcessEvent(unhandled)) << "the inherited result is returned";
    delete frame;
}

// A window without refresh timer (the audio library fails to initialise),
// shown and painted once. It counts its paints: besides the ones a test asks
// for, the system may paint it at any time (mapping, other windows on the
// same display), and every paint is one frame.
class QuietWindow : public testing::Test
{
protected:
    QuietWindow()
    {
        // Failing Initialize stops construction before the timer is made. m_dialogs, a member,
        // already exists and catches the resulting error box.
        m_audio.FailOn(AudioCall::Initialize, paNotInitialized);
        m_frame = NewFrame(m_audio);
        // Handlers bound at run time come before the event table's, so the paint is counted first;
        // Skip then lets the frame's own handler draw and step the field.
        m_frame->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            ++m_paints;
            event.Skip();
        });
        m_frame->Show();
        // The first paint relaunches every particle: from then on all live.
        EXPECT_TRUE(PumpUntil([this] { return m_frame->Field().ParticleAt(0).Y() > 0; }))
            << "the system paints a newly shown window";
        // Lets late paints from mapping the window arrive before a test takes its snapshot.
        PumpFor(std::chrono::milliseconds(100));
    }
    // Runs before the members are destroyed, so the frame still has its backend and the dialog
    // hook while it goes.
    ~QuietWindow() override { delete m_frame; }

    std::vector<Particle> Snapshot() const
    {
        std::vector<Particle> particles;
        for (int i = 0; i < kCount; ++i)
            particles.push_back(m_frame->Field().ParticleAt(i));
        return particles;
    }

    // The timer is never started; it only lends the event its id and owner. The handler runs
    // within this call, but the paint it causes comes later, from the event loop.
    void Tick()
    {
        wxTimer timer(m_frame, ID_REFRESH_TIMER);
        wxTimerEvent event(timer);
        m_frame->ProcessWindowEvent(event);
    }

    // Every particle and voice is where the given number of frames from the
    // snapshot puts it. A particle that fell and was relaunched before the
    // last of them has moved on with random values; it is left out.
    void ExpectFramesAfter(std::vector<Particle> before, int frames) const
    {
        const ParticleField& field = m_frame->Field();
        const VoiceBank& voices = m_frame->Voices();
        for (int i = 0; i < kCount; ++i)
        {
            int x = 0;
            int y = 0;
            int lived = 0;
            // Steps the copy until it falls or has made all the frames. With 3 frames and a fall
            // on the third step, lived ends at 2, which is frames - 1: the last frame relaunched
            // it. A smaller value means an earlier relaunch, and neither branch below checks it.
            while (lived < frames && before[i].Step(x, y))
                ++lived;
            const Particle& now = field.ParticleAt(i);
            if (lived == frames)
            {
                EXPECT_EQ(now.Phase(), before[i].Phase()) << "particle " << i;
                EXPECT_EQ(now.Y(), before[i].Y()) << "particle " << i;
                EXPECT_EQ(now.X(), before[i].X()) << "particle " << i;
                // With x 10 and y 100 from the last step, the voice must be at frequency 450 and
                // amplitude 0.4.
                EXPECT_EQ(VoiceBank::Load(voices.frequencies[i]), static_cast<float>(175 + x + 265));
                EXPECT_EQ(VoiceBank::Load(voices.amplitudes[i]), static_cast<float>(y * 0.004));
            }
            else if (lived == frames - 1)
            {
                // A particle relaunched by the last frame is not random yet: it starts at phase 0
                // and height 100, its voice silent at 440.
                EXPECT_EQ(now.Phase(), 0.0f) << "relaunched " << i;
                EXPECT_EQ(now.Y(), 100.0f) << "relaunched " << i;
                EXPECT_EQ(VoiceBank::Load(voices.frequencies[i]), 440.0f);
                EXPECT_EQ(VoiceBank::Load(voices.amplitudes[i]), 0.0f);
            }
        }
    }

    // Sends one timer tick, lets its paint arrive and checks that each paint
    // since the snapshot was one frame.
    void TickAndExpectOneFramePerPaint()
    {
        // The snapshot and the paint count are taken with no event handled in between, so they
        // describe the same frame.
        const std::vector<Particle> before = Snapshot();
        const int paintsBefore = m_paints;
        Tick();
        ASSERT_TRUE(PumpUntil([&] { return m_paints > paintsBefore; })) << "the tick was painted";
        // Catches extra paints by the system; they are counted as frames too, so they do not upset
        // the comparison.
        PumpFor(std::chrono::milliseconds(50));
        ExpectFramesAfter(before, m_paints - paintsBefore);
    }

    FakeAudioBackend m_audio;
    DialogRecorder m_dialogs;
    MainFrame* m_frame;
    int m_paints = 0;
};

TEST_F(QuietWindow, WithoutItsTimerTheFieldMovesOnlyWhenTheSystemPaints)
{
    EXPECT_FALSE(m_frame->HasRefreshTimer());
    const std::vector<Particle> before = Snapshot();
    const int paintsBefore = m_paints;
    PumpFor(std::chrono::milliseconds(300));
    // If no paint came in that time, phases and positions must equal the snapshot exactly.
    ExpectFramesAfter(before, m_paints - paintsBefore);
}

TEST_F(QuietWindow, EachTimerTickPaintsAndEachPaintIsExactlyOneFrame)
{
    for (int tick = 0; tick < 3; ++tick)
    {
        SCOPED_TRACE(tick);
        TickAndExpectOneFramePerPaint();
    }
    EXPECT_FALSE(m_frame->Field().LiveParticles().empty()) << "the particles are in the air";
}

TEST_F(QuietWindow, AnEmptyClientAreaStillStepsTheField)
{
    m_frame->SetClientSize(0, 0);
    PumpFor(std::chrono::milliseconds(200));
    // Makes sure the size of zero really took effect; otherwise the test would pass on an ordinary
    // window.
    ASSERT_EQ(m_frame->GetClientSize(), wxSize(0, 0));
    TickAndExpectOneFramePerPaint();
    // The particles all live through these few frames: each is in the air
    // at the height it has reached.
    const ParticleField& field = m_frame->Field();
    // Besides guarding the index below, the full size means that no particle is missing, so entry
    // i can be compared with particle i.
    ASSERT_EQ(field.LiveParticles().size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(field.LiveParticles()[i].height, static_cast<int>(field.ParticleAt(i).Y())) << i;
}

TEST(WxAssertions, FailTheTestInsteadOfOpeningADialog)
{
    // Passes only if the statement causes exactly one non-fatal failure containing that text,
    // which shows that the assertion handler set in main is at work.
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("deliberate"), "deliberate");
}

TEST(RunningWindow, ItsRefreshTimerDrivesTheFrames)
{
    FakeAudioBackend audio;
    MainFrame* frame = NewFrame(audio);
    frame->Show();
    ASSERT_TRUE(frame->HasRefreshTimer());
    // Relaunched by one frame, then advanced by at least three more.
    EXPECT_TRUE(PumpUntil([&] {
        // A height above 0 shows the relaunch, which puts the phase back to 0; three phase steps
        // then take three more frames.
        const Particle& particle = frame->Field().ParticleAt(0);
        return particle.Y() > 0 && particle.Phase() >= 3 * particle.PhaseStep();
    }));
    delete frame;
}

TEST(FailedStartWindow, KeepsItsVoicesAliveWhileTheLibrarysThreadStillMixes)
{
    FakeAudioBackend audio;
    // Buffers are mixed on a thread of the backend even though StartStream reports failure.
    audio.RunCallbackOnStart();
    audio.FailOn(AudioCall::StartStream, paUnanticipatedHostError);
    DialogRecorder dialogs;

    MainFrame* frame = NewFrame(audio);
    EXPECT_EQ(dialogs.Take().size(), 1u);
    // The callback must mix the frame's own voices, or the check after the deletion would prove
    // nothing about them.
    EXPECT_EQ(static_cast<const CallbackState*>(audio.Opened().userData)->voices, &frame->Voices());
    // Three more buffers show that the thread is mixing before the frame goes.
    ASSERT_TRUE(audio.WaitForMoreBuffers(3));

    audio.ForgetCalls();
    delete frame;
    // With no abort or close from the window, the thread keeps running, so the voices must outlive
    // the frame.
    EXPECT_TRUE(audio.Calls().empty());
    // AddressSanitizer reports it here if the window freed the voices.
    EXPECT_TRUE(audio.WaitForMoreBuffers(20));
    // Nothing else stops the thread, so the test does it before the backend goes out of scope.
    audio.StopCallbackThread();
}
}
