#ifndef CORVALEN_APP_MAIN_FRAME_H
#define CORVALEN_APP_MAIN_FRAME_H

#include "field_painter.h"
#include "field/refresh_clock.h"
#include "field/sounding_field.h"
#include "sound/output/sound_output.h"

#include <wx/wx.h>

#include <memory>
#include <string>

const int ID_REFRESH_TIMER = 100005;

// How the window's sound is played beyond the default: on the output device
// of that name when one is given (output_devices.h), recorded into a ring as
// well (Recorder) when one is given.
struct SoundChoice
{
    std::string device;
    SampleRing* recording = nullptr;
};

// The one window: owns the particle field, the voices, the audio stream and
// the refresh timer. Every paint is one picture of the field. The timer is
// armed for one slot at a time, on the refresh clock's schedule.
class MainFrame : public wxFrame, private ErrorReporter
{
public:
    // The widest and highest client area GTK gives a shown window until it
    // has its real size.
    static constexpr int kPlaceholderSide = 2;

    MainFrame(const char* title, int x, int y, int width, int height, int count,
              const SoundChoice& choice = SoundChoice());
    // The same window with the audio library reached through the given seam.
    MainFrame(const char* title, int x, int y, int width, int height, int count, AudioBackend& audio,
              const SoundChoice& choice = SoundChoice());
    ~MainFrame() override;

    bool ProcessEvent(wxEvent& event) override;

    virtual void OnSize(wxSizeEvent& event);
    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnTimer(wxTimerEvent& event);
    // Takes the window off the screen at once; the teardown that follows
    // may wait a moment for the audio library.
    virtual void OnClose(wxCloseEvent& event);

    // Centres the window on the screen once, when it is first shown, at
    // whatever size it then has; never again. GTK 3 places a window that is
    // not mapped yet where it was created, whatever move came in between, so
    // this waits for the first paint, which comes once the window is on the
    // screen; on a busy machine that paint can come before the X server has
    // confirmed the window's size, with a placeholder client area of a pixel
    // or two, and the centring then waits for the next.
    void CentreWhenShown() { m_centrePending = true; }

    bool HasRefreshTimer() const { return m_timer != nullptr; }
    const ParticleField& Field() const { return m_sounding.Field(); }
    const VoiceBank& Voices() const { return m_sounding.Voices(); }

private:
    void ReportError(const char* message) override;

    std::unique_ptr<wxTimer> m_timer;
    SoundingField m_sounding;
    SoundOutput m_sound;
    FieldPainter m_painter;
    RefreshClock m_clock;
    bool m_centrePending = false;

    wxDECLARE_EVENT_TABLE();
};

#endif
