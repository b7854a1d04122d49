#include "main_app.h"

#include "count_argument.h"
#include "main_frame.h"
#include "platform.h"

#include <cstdio>
#include <string>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(MainApp);

namespace
{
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

bool MainApp::OnInit()
{
    wxSetAssertHandler(AssertToStderr);
    int count = kDefaultCount;
    std::vector<std::string> words;
    std::vector<const char*> args;
    for (int i = 0; i < argc; ++i)
        words.push_back(argv[i].utf8_string());
    for (const std::string& word : words)
        args.push_back(word.c_str());
    if (!ReadCount(argc, args.data(), count))
        return false;
    MainFrame* frame = new MainFrame("Corvalen", 0, 0, 350, 250, count);
    frame->Show(true);
    frame->CentreWhenMapped();
    SetTopWindow(frame);
    return true;
}

int main(int argc, char** argv)
{
    int count;
    if (!ReadCount(argc, argv, count))
    {
        ReportUsageError(CountRangeMessage(argv[1]));
        return 2;
    }
    FrameClockResolution frameClock;
    return wxEntry(argc, argv);
}
