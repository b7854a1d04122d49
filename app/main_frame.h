#ifndef CORVALEN_APP_MAIN_FRAME_H
#define CORVALEN_APP_MAIN_FRAME_H

#include "field_painter.h"
#include "field/particle_field.h"
#include "field/random_source.h"
#include "sound/sound_output.h"
#include "sound/voice_bank.h"

#include <wx/wx.h>

#include <chrono>
#include <memory>

const int ID_REFRESH_TIMER = 100005;

// The one window: owns the particle field, the voices, the audio stream and
// the refresh timer. Every paint is one frame of the field.
class MainFrame : public wxFrame, private ErrorReporter
{
public:
    static const int kRefreshMilliseconds = 10;

    MainFrame(const char* title, int x, int y, int width, int height, int count);
    // The same window with the audio library reached through the given seam.
    MainFrame(const char* title, int x, int y, int width, int height, int count, AudioBackend& audio);
    ~MainFrame() override;

    bool ProcessEvent(wxEvent& event) override;

    virtual void OnSize(wxSizeEvent& event);
    virtual void OnPaint(wxPaintEvent& event);
    virtual void OnTimer(wxTimerEvent& event);

    // Centres the window on the screen. GTK 3 places a window that is not
    // mapped yet where it was created, whatever move came in between, so the
    // move waits for the first paint at the window's own size: on a busy
    // machine GTK can paint once before it has given the window that size,
    // and centring a window of a few pixels puts the real one off centre.
    void CentreWhenMapped() { m_centreAtSize = GetSize(); }

    bool HasRefreshTimer() const { return m_timer != nullptr; }
    const ParticleField& Field() const { return m_field; }
    const VoiceBank& Voices() const { return *m_voices; }

private:
    void ReportError(const char* message) override;

    std::unique_ptr<wxTimer> m_timer;
    std::unique_ptr<VoiceBank> m_voices;
    PortableRandom m_random;
    ParticleField m_field;
    SoundOutput m_sound;
    FieldPainter m_painter;
    wxSize m_centreAtSize = wxDefaultSize;
    // Counted only in builds with CORVALEN_COUNT_FRAMES; present in every
    // build so that the class has one layout whoever includes this header.
    long m_frames = 0;
    std::chrono::steady_clock::time_point m_firstFrame;
    std::chrono::steady_clock::time_point m_lastFrame;

    wxDECLARE_EVENT_TABLE();
};

#endif
