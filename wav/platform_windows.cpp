// The WAV writers' system calls on Windows.

#include "platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>
#include <shellapi.h>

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

// The C library's texts for the errors a user meets, so that messages read
// as they do on other systems; the system's own text for the rest.
std::error_code Translated(DWORD code)
{
    switch (code)
    {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return std::make_error_code(std::errc::file_exists);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return std::make_error_code(std::errc::permission_denied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE:
        return std::make_error_code(std::errc::filename_too_long);
    case ERROR_INVALID_NAME:
        return std::make_error_code(std::errc::invalid_argument);
    default:
        return std::error_code(static_cast<int>(code), std::system_category());
    }
}

std::error_code LastError()
{
    return Translated(GetLastError());
}

HANDLE Handle(NativeFile file)
{
    return reinterpret_cast<HANDLE>(file);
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

std::filesystem::path Utf8Path(const std::string& name)
{
    // Not std::filesystem::u8path, which throws on bytes that are not UTF-8:
    // Windows' own conversion puts U+FFFD for them.
    const int size = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), &wide[0], size);
    return std::filesystem::path(wide);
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

NativeFile CreateNewFile(const std::filesystem::path& path, std::error_code& error)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        error = LastError();
        return kNoFile;
    }
    return reinterpret_cast<NativeFile>(file);
}

bool WriteAll(NativeFile file, const void* bytes, std::size_t size, std::error_code& error)
{
    const char* next = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
        DWORD written = 0;
        if (!WriteFile(Handle(file), next, chunk, &written, nullptr) || written == 0)
        {
            error = written == 0 && GetLastError() == ERROR_SUCCESS
                        ? std::make_error_code(std::errc::no_space_on_device)
                        : LastError();
            return false;
        }
        next += written;
        size -= written;
    }
    return true;
}

bool WriteAtStart(NativeFile file, const void* bytes, std::size_t size, std::error_code& error)
{
    LARGE_INTEGER start = {};
    LARGE_INTEGER end = {};
    if (!SetFilePointerEx(Handle(file), start, &end, FILE_END) ||
        !SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN))
    {
        error = LastError();
        return false;
    }
    const bool written = WriteAll(file, bytes, size, error);
    if (!SetFilePointerEx(Handle(file), end, nullptr, FILE_BEGIN) && written)
    {
        error = LastError();
        return false;
    }
    return written;
}

// A new file takes the folder's inherited access rights, which is what
// Windows users expect of a replaced file too.
void TakeAttributesOf(NativeFile, const std::filesystem::path&)
{
}

bool SyncFile(NativeFile file, std::error_code& error)
{
    if (FlushFileBuffers(Handle(file)))
        return true;
    error = LastError();
    return false;
}

bool CloseFile(NativeFile file, std::error_code& error)
{
    if (CloseHandle(Handle(file)))
        return true;
    error = LastError();
    return false;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = LastError();
    return false;
}
}
