#include "main_app.h"

#include "corvalen_options.h"
#include "display_session.h"
#include "main_frame.h"
#include "recorder.h"
#include "sound/output/output_devices.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/quoted.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
const int kUsageStatus = 2;
// The recording could not be written; the devices could not be listed or
// checked.
const int kFailureStatus = 1;

// A failed assertion goes to stderr instead of a modal dialog that would
// stop the animation and the sound behind it.
void AssertToStderr(const wxString& file, int line, const wxString& func, const wxString& cond,
                    const wxString& msg)
{
    std::fprintf(stderr, "corvalen: assertion \"%s\" failed in %s (%s:%d) %s\n",
                 static_cast<const char*>(cond.utf8_str()), static_cast<const char*>(func.utf8_str()),
                 static_cast<const char*>(file.utf8_str()), line, static_cast<const char*>(msg.utf8_str()));
}

// The output devices as the library finds them now; false, with its text
// for the failure, when it cannot start.
bool ReadOutputDevices(std::vector<OutputDevice>& devices, std::string& error)
{
    PortAudioBackend audio;
    const PaError code = audio.Initialize();
    if (code != paNoError)
    {
        error = audio.ErrorText(code);
        return false;
    }
    devices = ListOutputDevices(audio);
    audio.Terminate();
    return true;
}

std::string WithoutLastNewline(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// --list-devices; returns the exit status.
int ListDevices()
{
    std::vector<OutputDevice> devices;
    std::string error;
    if (!ReadOutputDevices(devices, error))
    {
        platform::ShowError("corvalen: the audio library cannot start: " + error);
        return kFailureStatus;
    }
    return platform::ShowAnswer("corvalen", DeviceLines(devices));
}

// --device: puts the chosen device's name with its host API into `sound`,
// before any window opens, so that every start of the stream finds that
// one device; otherwise the exit status. An unknown or ambiguous choice is
// the user's mistake (status 2); when the library cannot even start (as
// under Wine without a sound server), no name can be checked, which, as
// for --list-devices, is the system's failure (status 1).
int ChooseDevice(const std::string& wanted, SoundChoice& sound)
{
    std::vector<OutputDevice> devices;
    OutputDevice chosen;
    std::string error;
    if (!ReadOutputDevices(devices, error))
    {
        platform::ShowError("corvalen: cannot check the output device " + platform::Quoted(wanted) +
                            ": the audio library cannot start: " + error);
        return kFailureStatus;
    }
    if (!ChooseOutputDevice(devices, wanted, chosen, error))
    {
        platform::ShowError(WithoutLastNewline("corvalen: " + error));
        return kUsageStatus;
    }
    sound.device = NameWithHostApi(chosen);
    return 0;
}
}

MainApp::MainApp(int count) : m_count(count)
{
}

bool MainApp::OnInit()
{
    wxSetAssertHandler(AssertToStderr);
    MainFrame* frame = new MainFrame("Corvalen", 0, 0, 350, 250, m_count, m_sound);
    frame->Show(true);
    frame->CentreWhenShown();
    SetTopWindow(frame);
    return true;
}

// An exception that reaches wxWidgets' own outermost handler goes on to
// RunMainApp's, which says so in one line; wxWidgets would print its own
// words and end with status 255.
void MainApp::OnUnhandledException()
{
    throw;
}

namespace
{
int RunApp(int argc, char** argv, MainApp* (*makeApp)(int count))
{
    // UTF-8 on every system, as corvalen-render reads them: on Windows argv
    // holds the arguments in the ANSI code page, which cannot name every
    // file.
    const CorvalenOptions wanted = ReadCorvalenOptions(platform::Utf8Arguments(argc, argv));
    switch (wanted.action)
    {
    case CorvalenOptions::Action::UsageError:
        platform::ShowError("corvalen: " + wanted.error);
        return kUsageStatus;
    case CorvalenOptions::Action::Help:
        return platform::ShowAnswer("corvalen", CorvalenUsage(TextLayout::Terminal),
                                    CorvalenUsage(TextLayout::MessageBox));
    case CorvalenOptions::Action::Version:
        return platform::ShowAnswer("corvalen", CorvalenVersion());
    case CorvalenOptions::Action::ListDevices:
        return ListDevices();
    case CorvalenOptions::Action::Run:
        break;
    }
    SoundChoice sound;
    if (!wanted.device.empty())
    {
        const int status = ChooseDevice(wanted.device, sound);
        if (status != 0)
            return status;
    }
    char fallbackName[] = "corvalen";
    char* programOnly[] = {argc > 0 && argv[0] != nullptr ? argv[0] : fallbackName, nullptr};
    int programArgc = 1;
    MainApp* app = makeApp(wanted.count);
    wxApp::SetInstance(app);
    // Before anything is made that a missing display would leave behind;
    // a failed start takes the application with it.
    DisplaySession display(programArgc, programOnly);
    if (!display.Opened())
    {
        platform::ShowError(DisplaySession::NotOpenedLine());
        return kFailureStatus;
    }
    std::unique_ptr<Recorder> recorder;
    if (!wanted.recordPath.empty())
    {
        recorder.reset(new Recorder(wanted.recordPath));
        std::string error;
        if (!recorder->Start(error))
        {
            platform::ShowError("corvalen: " + error);
            return kFailureStatus;
        }
        sound.recording = &recorder->Ring();
    }
    display.WhenLost([&recorder] {
        if (recorder)
            recorder->FinishCutShort();
    });
    app->ChooseSound(sound);
    platform::RefreshClockResolution refreshGrain;
    const int status = wxEntry(programArgc, programOnly);
    display.WhenLost(nullptr);
    // The window is gone, and with it the sound: the recording is complete.
    if (recorder && !recorder->Finish() && status == 0)
        return kFailureStatus;
    return status;
}
}

int RunMainApp(int argc, char** argv, MainApp* (*makeApp)(int count))
{
    return platform::RunGuarded("corvalen", [&] { return RunApp(argc, argv, makeApp); });
}
