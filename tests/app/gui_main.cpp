// Runs the window tests inside a real wxWidgets application on the X
// display named by DISPLAY. Without a display the tests fail: they must not
// pass by being skipped.
#include <gtest/gtest.h>

#include <wx/wx.h>

#include <cstdio>
#include <cstdlib>

namespace
{
class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// A failed wx assertion is a failed test, never a modal dialog that hangs.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    ADD_FAILURE_AT(static_cast<const char*>(file.utf8_str()), line)
        << "wx assertion \"" << cond.utf8_string() << "\" failed in " << func.utf8_string() << ": "
        << msg.utf8_string();
}
}

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
    {
        std::fprintf(stderr, "The window tests need an X display: set DISPLAY (e.g. an Xvfb).\n");
        return 1;
    }
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "Cannot start the GUI library on display %s.\n", display);
        return 1;
    }
    wxSetAssertHandler(FailOnAssert);
    // Library messages go to stderr, not into message boxes.
    delete wxLog::SetActiveTarget(new wxLogStderr);

    const int result = RUN_ALL_TESTS();

    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
