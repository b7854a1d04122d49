#include "main_frame.h"

#include "app_icon.h"

#ifdef CORVALEN_COUNT_FRAMES
#include <cstdio>
#endif

namespace
{
AudioBackend& RealAudio()
{
    static PortAudioBackend portAudio;
    return portAudio;
}
}

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_SIZE(MainFrame::OnSize)
    EVT_PAINT(MainFrame::OnPaint)
    EVT_TIMER(ID_REFRESH_TIMER, MainFrame::OnTimer)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(const char* title, int x, int y, int width, int height, int count)
    : MainFrame(title, x, y, width, height, count, RealAudio())
{
}

MainFrame::MainFrame(const char* title, int x, int y, int width, int height, int count, AudioBackend& audio)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(x, y), wxSize(width, height),
              wxDEFAULT_FRAME_STYLE, "frame"),
      m_voices(new VoiceBank(count)),
      m_random(TimeSeed()),
      m_field(count, m_random),
      m_sound(audio, *this)
{
    // Set first, so that the window carries the program's icon in the task
    // bar and switcher even when sound start fails below.
    SetIcons(AppIcons());
    // Every paint's device context asks the window for its font. A window
    // without a font of its own looks up the theme's through GTK's style
    // machinery on each call, which cost about a quarter of every frame.
    SetFont(GetFont());
    // Every paint covers the whole client area: GTK need not prepare a
    // background for it, nor wx a device context for erasing it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_field.Reset(*m_voices);
    if (!m_sound.Start(*m_voices))
        return;
    SetBackgroundColour(wxColour(0, 0, 0));
    SetForegroundColour(wxColour(218, 218, 225));
    m_timer.reset(new wxTimer(this, ID_REFRESH_TIMER));
    m_timer->Start(kRefreshMilliseconds);
}

MainFrame::~MainFrame()
{
#ifdef CORVALEN_COUNT_FRAMES
    const std::chrono::duration<double> drawing = m_lastFrame - m_firstFrame;
    std::fprintf(stderr, "corvalen: %ld frames in %.3f s\n", m_frames, drawing.count());
#endif
    // The audio thread reads the voices until the stream has stopped.
    m_sound.Stop();
    if (m_timer)
    {
        m_timer->Stop();
        m_timer.reset();
    }
    if (m_sound.CallbackMayRun())
        KeepForever(m_voices.release());
    m_voices.reset();
}

bool MainFrame::ProcessEvent(wxEvent& event)
{
    // Every paint covers the whole client area, so nothing is ever erased.
    if (event.GetEventType() == wxEVT_ERASE_BACKGROUND)
        return true;
    return wxFrame::ProcessEvent(event);
}

void MainFrame::OnSize(wxSizeEvent&)
{
    // The next paint reads the new client size; nothing to lay out.
    GetClientSize(nullptr, nullptr);
}

void MainFrame::OnPaint(wxPaintEvent&)
{
    if (m_centreAtSize != wxDefaultSize && GetSize() == m_centreAtSize)
    {
        m_centreAtSize = wxDefaultSize;
        Centre(wxBOTH);
    }
    int width;
    int height;
    GetClientSize(&width, &height);
    wxPaintDC window(this);
    m_field.Frame(height, *m_voices);
    m_painter.Paint(window, width, height, m_field.Dots());
#ifdef CORVALEN_COUNT_FRAMES
    m_lastFrame = std::chrono::steady_clock::now();
    if (m_frames++ == 0)
        m_firstFrame = m_lastFrame;
#endif
}

void MainFrame::OnTimer(wxTimerEvent&)
{
    // Repaint now: left to itself GTK would merge the request into its
    // 60 Hz frame clock and drop ticks.
    Refresh(false);
    Update();
}

void MainFrame::ReportError(const char* message)
{
    wxMessageDialog dialog(this, wxString::FromUTF8(message), "PortAudio Error", wxOK | wxICON_NONE | wxCENTRE);
    dialog.ShowModal();
}
