#include "platform.h"

#include <cstdio>

#include <windows.h>
#include <timeapi.h>

namespace
{
// The timer period the refresh clock needs, in milliseconds.
const UINT kTimerPeriod = 1;
}

RefreshClockResolution::RefreshClockResolution()
    : m_raised(timeBeginPeriod(kTimerPeriod) == TIMERR_NOERROR)
{
}

RefreshClockResolution::~RefreshClockResolution()
{
    if (m_raised)
        timeEndPeriod(kTimerPeriod);
}

namespace
{
// A GUI program started from a console with its output redirected, or by a
// script, has a stdout and a stderr; one started from Explorer or the Start
// menu has neither, and no console to show a line in.
bool HasStandard(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

void ShowInBox(const std::string& text, UINT icon)
{
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    MessageBoxW(nullptr, wide.c_str(), L"Corvalen", MB_OK | icon);
}
}

void ShowCountError(const std::string& message)
{
    if (HasStandard(STD_ERROR_HANDLE))
    {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        return;
    }
    ShowInBox(message, MB_ICONERROR);
}

void ShowAnswer(const std::string& text)
{
    if (HasStandard(STD_OUTPUT_HANDLE))
    {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return;
    }
    ShowInBox(text, MB_ICONINFORMATION);
}
