#ifndef CORVALEN_APP_MAIN_APP_H
#define CORVALEN_APP_MAIN_APP_H

#include "main_frame.h"

#include <wx/app.h>

// The application: opens the one window for the count that main read.
class MainApp : public wxApp
{
public:
    explicit MainApp(int count);

    // Before OnInit: how the window plays its sound.
    void ChooseSound(const SoundChoice& choice) { m_sound = choice; }

    bool OnInit() override;
    void OnUnhandledException() override;

private:
    int m_count;
    SoundChoice m_sound;
};

// The whole program once main has its arguments: reads the command line
// (corvalen_options.h), answers --help and --version, or runs the application
// that makeApp builds for the count and returns the exit status. wxWidgets
// and GTK see the program's name only, never the arguments. No exception
// escapes it: one becomes a line for the user (platform::ShowError) and status 1.
int RunMainApp(int argc, char** argv, MainApp* (*makeApp)(int count));

#endif
