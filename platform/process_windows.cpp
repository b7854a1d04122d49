// The process on Windows.

#include "process.h"

#include "windows_header.h"

#include <shellapi.h>
#include <timeapi.h>

#include <atomic>

namespace platform
{
namespace
{
// Written by the console's handler thread, read by the render loop.
std::atomic<int> g_stop{0};

// The exit status Windows gives a console program ended by Ctrl+C.
const DWORD kControlCExit = 0xC000013A;

BOOL WINAPI RememberStop(DWORD event)
{
    switch (event)
    {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        g_stop.store(static_cast<int>(event) + 1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the program as soon as this returns: wait here for
        // the render to clean up and exit (Windows allows a few seconds).
        g_stop.store(static_cast<int>(event) + 1);
        Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

std::string Utf8(const wchar_t* text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size - 1));
    return bytes;
}
}

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

void CatchStops()
{
    // A program started with Ctrl+C ignored keeps ignoring it: Windows
    // does not call the handler then.
    SetConsoleCtrlHandler(RememberStop, TRUE);
}

int StopRequested()
{
    return g_stop.load();
}

int EndAsStopped(int)
{
    return static_cast<int>(kControlCExit);
}

namespace
{
// The timer period the refresh clock needs, in milliseconds.
const UINT kTimerPeriod = 1;
}

bool RefineTimerResolution()
{
    return timeBeginPeriod(kTimerPeriod) == TIMERR_NOERROR;
}

void RestoreTimerResolution()
{
    timeEndPeriod(kTimerPeriod);
}
}
