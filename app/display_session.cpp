#include "display_session.h"

#include "platform/quoted.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#ifdef CORVALEN_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace
{
std::function<void()>& LastWhenLost()
{
    static std::function<void()> last;
    return last;
}

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

#ifdef CORVALEN_HAVE_X11
// Xlib's handler for a lost connection, which must not return (Xlib would
// end the process itself). GTK's own ends it the same way, with _exit:
// the exit handlers of a library that lost its display may crash.
int DisplayLost(Display*)
{
    std::fprintf(stderr, "corvalen: the connection to the display was lost\n");
    std::fflush(stderr);
    if (LastWhenLost())
        LastWhenLost()();
    std::fflush(stderr);
    std::_Exit(DisplaySession::kLostStatus);
}
#endif
}

DisplaySession::DisplaySession(int& argc, char** argv)
{
    wxLogNull quiet;
    m_opened = wxInitialize(argc, argv);
}

DisplaySession::~DisplaySession()
{
    LastWhenLost() = nullptr;
    if (m_opened)
        wxUninitialize();
}

std::string DisplaySession::NotOpenedLine()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
    {
        const std::string display = Variable(name);
        if (!display.empty())
            return "corvalen: the display " + platform::Quoted(display, platform::kQuotedWhole) +
                   " cannot be opened";
    }
    return "corvalen: there is no display to show the window on: DISPLAY is not set";
}

void DisplaySession::WhenLost(std::function<void()> last)
{
    LastWhenLost() = std::move(last);
#ifdef CORVALEN_HAVE_X11
    // After GTK opened its display, which set GTK's handler.
    XSetIOErrorHandler(DisplayLost);
#endif
}
