#include "count_error.h"

#include <cstdio>

#include <windows.h>

namespace
{
// A GUI program started from a console with its stderr redirected, or by a
// script, has a stderr; one started from Explorer or the Start menu has
// none, and no console to show a line in.
bool HasStandardError()
{
    const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
}

void ShowCountError(const std::string& message)
{
    if (HasStandardError())
    {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        return;
    }
    const int length = MultiByteToWideChar(CP_ACP, 0, message.c_str(), -1, nullptr, 0);
    std::wstring text(length > 0 ? length : 1, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, message.c_str(), -1, &text[0], length);
    MessageBoxW(nullptr, text.c_str(), L"Corvalen", MB_OK | MB_ICONERROR);
}
