// The console on Windows, or a message box where there is none.

#include "console.h"

#include "windows_header.h"

#include <io.h>

namespace platform
{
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

// The programs' texts are UTF-8 (a file's name may be in any script).
void ShowInBox(const std::string& text, UINT icon)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length : 1, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
    MessageBoxW(nullptr, wide.c_str(), L"Corvalen", MB_OK | icon);
}
}

void ShowError(const std::string& line)
{
    if (HasStandard(STD_ERROR_HANDLE))
    {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        return;
    }
    ShowInBox(line, MB_ICONERROR);
}

int ShowAnswer(const char* program, const std::string& text, const std::string& textForABox)
{
    if (HasStandard(STD_OUTPUT_HANDLE))
    {
        std::error_code error;
        return WriteAnswer(text, error) ? 0 : WriteErrorStatus(program, error);
    }
    ShowInBox(textForABox.empty() ? text : textForABox, MB_ICONINFORMATION);
    return 0;
}

bool IsTerminal(std::FILE* stream)
{
    if (_isatty(_fileno(stream)) == 0)
        return false;
    // The progress bar clears the rest of its line with an escape sequence.
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode))
        return false;
    SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
}
}
