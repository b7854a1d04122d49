// corvalen as users run it, for bench/window_bench.sh: the same application
// and window, with a paint counter bound to the window from here. When the
// program ends it prints "corvalen: N frames in T s" to stderr: the paints
// (every paint is one frame) and the time from the first to the last.
#include "app/main_app.h"

#include <wx/wx.h>

#include <chrono>
#include <cstdio>

namespace
{
class FrameCountingApp : public MainApp
{
public:
    using MainApp::MainApp;

    bool OnInit() override
    {
        if (!MainApp::OnInit())
            return false;
        GetTopWindow()->Bind(wxEVT_PAINT, &FrameCountingApp::OnFramePaint, this);
        return true;
    }

    int OnExit() override
    {
        const std::chrono::duration<double> drawing = m_lastFrame - m_firstFrame;
        std::fprintf(stderr, "corvalen: %ld frames in %.3f s\n", m_frames, drawing.count());
        return MainApp::OnExit();
    }

private:
    void OnFramePaint(wxPaintEvent& event)
    {
        m_lastFrame = std::chrono::steady_clock::now();
        if (m_frames++ == 0)
            m_firstFrame = m_lastFrame;
        // On to the window's own paint handler: the frame itself.
        event.Skip();
    }

    long m_frames = 0;
    std::chrono::steady_clock::time_point m_firstFrame;
    std::chrono::steady_clock::time_point m_lastFrame;
};
}

int main(int argc, char** argv)
{
    return RunMainApp(argc, argv, [](int count) -> MainApp* { return new FrameCountingApp(count); });
}
