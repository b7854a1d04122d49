#ifndef CORVALEN_APP_DISPLAY_SESSION_H
#define CORVALEN_APP_DISPLAY_SESSION_H

#include <functional>
#include <string>

// The GUI library started, and with it its display opened, before the
// program makes anything (a recording's file) that a missing display would
// leave behind. Started quietly: without a display, GTK's own complaint
// would go to a message box that cannot be shown, and abort the program.
// Ends the library when it goes, after the application has run (wxEntry
// finds it started, and leaves it so).
class DisplaySession
{
public:
    // The arguments the GUI library reads (the program's name only), which
    // must outlive the session.
    DisplaySession(int& argc, char** argv);
    ~DisplaySession();
    DisplaySession(const DisplaySession&) = delete;
    DisplaySession& operator=(const DisplaySession&) = delete;

    bool Opened() const { return m_opened; }
    // One line for the user when the display could not be opened.
    static std::string NotOpenedLine();

    // When the display goes away under the program (the X server ended, the
    // connection broke), GTK ends the process at once, running no
    // destructor. From this call on, that ends it with one line saying so,
    // then `last` (on the GUI thread, which found the loss), then status 1.
    // A display GTK reaches otherwise than through X ends as GTK ends it.
    void WhenLost(std::function<void()> last);

    static constexpr int kLostStatus = 1;

private:
    bool m_opened;
};

#endif
