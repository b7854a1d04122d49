#include "main_app.h"

#include "command_line.h"
#include "count_error.h"
#include "main_frame.h"
#include "platform.h"

#include <cstdio>

namespace
{
const int kUsageStatus = 2;

// A failed assertion goes to stderr instead of a modal dialog that would
// stop the animation and the sound behind it.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    std::fprintf(stderr, "corvalen: assertion \"%s\" failed in %s (%s:%d) %s\n",
                 static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(msg.utf8_str()));
}
}

MainApp::MainApp(int count) : m_count(count)
{
}

bool MainApp::OnInit()
{
    wxSetAssertHandler(AssertToStderr);
    MainFrame* frame = new MainFrame("Corvalen", 0, 0, 350, 250, m_count);
    frame->Show(true);
    frame->CentreWhenShown();
    SetTopWindow(frame);
    return true;
}

int RunMainApp(int argc, char** argv, MainApp* (*makeApp)(int count))
{
    const CommandLine wanted = ReadCommandLine(argc, argv);
    switch (wanted.action)
    {
    case CommandLine::Action::UsageError:
        ShowCountError(wanted.error);
        return kUsageStatus;
    case CommandLine::Action::Help:
        ShowAnswer(CorvalenUsage());
        return 0;
    case CommandLine::Action::Version:
        ShowAnswer(CorvalenVersion());
        return 0;
    case CommandLine::Action::ListDevices:
    case CommandLine::Action::Run:
        break;
    }
    char fallbackName[] = "corvalen";
    char* programOnly[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int programArgc = 1;
    wxApp::SetInstance(makeApp(wanted.count));
    FrameClockResolution frameClock;
    return wxEntry(programArgc, programOnly);
}
