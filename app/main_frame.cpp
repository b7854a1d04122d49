#include "main_frame.h"

#include "app_icon.h"
#include "sound/output/keep_forever.h"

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
    EVT_CLOSE(MainFrame::OnClose)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(const char* title, int x, int y, int width, int height, int count,
                     const SoundChoice& choice)
    : MainFrame(title, x, y, width, height, count, RealAudio(), choice)
{
}

MainFrame::MainFrame(const char* title, int x, int y, int width, int height, int count, AudioBackend& audio,
                     const SoundChoice& choice)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title), wxPoint(x, y), wxSize(width, height),
              wxDEFAULT_FRAME_STYLE, "frame"),
      m_sounding(count, TimeSeed()),
      m_sound(audio, *this),
      m_clock(RefreshClock::kFieldStepPeriod)
{
    // Set first, so that the window carries the program's icon in the task
    // bar and switcher even when sound start fails below.
    SetIcons(AppIcons());
    // Every paint's device context asks the window for its font. A window
    // without a font of its own looks up the theme's through GTK's style
    // machinery on each call, which cost about a quarter of every frame.
    SetFont(GetFont());
    // Every paint covers all it repaints: GTK need not prepare a
    // background for it, nor wx a device context for erasing it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (choice.recording != nullptr)
        m_sound.RecordInto(*choice.recording);
    if (!choice.device.empty())
        m_sound.UseDevice(choice.device);
    if (!m_sound.Start(m_sounding.Voices()))
        return;
    SetBackgroundColour(wxColour(0, 0, 0));
    SetForegroundColour(wxColour(218, 218, 225));
    m_timer.reset(new wxTimer(this, ID_REFRESH_TIMER));
    m_timer->StartOnce(m_clock.Start(RefreshClock::Clock::now()));
}

MainFrame::~MainFrame()
{
    // The audio thread reads the voices until the stream has stopped.
    m_sound.Stop();
    if (m_timer)
    {
        m_timer->Stop();
        m_timer.reset();
    }
    if (m_sound.CallbackMayRun())
        KeepForever(m_sounding.ReleaseVoices());
}

bool MainFrame::ProcessEvent(wxEvent& event)
{
    // Every paint covers all it repaints, so nothing is ever erased.
    if (event.GetEventType() == wxEVT_ERASE_BACKGROUND)
        return true;
    return wxFrame::ProcessEvent(event);
}

void MainFrame::OnSize(wxSizeEvent&)
{
    // The next paint reads the new client size; nothing to lay out. The
    // field sits on the bottom edge, so everything above it moves: the next
    // paint covers the whole client area.
    GetClientSize(nullptr, nullptr);
    Refresh(false);
}

void MainFrame::OnPaint(wxPaintEvent&)
{
    int width;
    int height;
    GetClientSize(&width, &height);
    if (m_centrePending && width > kPlaceholderSide && height > kPlaceholderSide)
    {
        m_centrePending = false;
        Centre(wxBOTH);
    }
    wxPaintDC window(this);
    m_sounding.Step();
    m_painter.Paint(window, width, height, m_sounding.Field().LiveParticles());
}

void MainFrame::OnTimer(wxTimerEvent&)
{
    // Repaint now: left to itself GTK would merge the request into its own
    // 60 Hz frame clock and drop slots. Only the field's part of the client
    // area changes from step to step (a client area too small to hold any
    // of it is repainted whole, so that the pictures go on). wxGTK's frame
    // repaints the whole window whatever rectangle it is given; the plain
    // window's Refresh invalidates just the rectangle.
    int width;
    int height;
    GetClientSize(&width, &height);
    const wxRect changing = FieldPainter::FieldArea(width, height);
    if (changing.IsEmpty())
        Refresh(false);
    else
        wxWindow::Refresh(false, &changing);
    Update();
    // Armed only now that the picture is drawn, for the next slot ahead.
    if (m_timer)
        m_timer->StartOnce(m_clock.NextWait(RefreshClock::Clock::now()));
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // wxWidgets leaves the last window on the screen until it is destroyed,
    // after the sound has stopped.
    Hide();
    event.Skip();
}

void MainFrame::ReportError(const char* message)
{
    wxMessageDialog dialog(this, wxString::FromUTF8(message), "PortAudio Error", wxOK | wxICON_NONE | wxCENTRE);
    dialog.ShowModal();
}
