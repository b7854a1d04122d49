// The file system calls on Windows.

#include "files.h"

#include "windows_header.h"

namespace platform
{
namespace
{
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

bool NamesADevice(const std::filesystem::path& path)
{
    // Opened for no access at all, only to ask what it is.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

NativeFile CreateNewFile(const std::filesystem::path& path, std::error_code& error)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// The file pointer is moved to `offset` and back to the end, where
// WriteAll appends.
bool WriteAt(NativeFile file, std::uint64_t offset, const void* bytes, std::size_t size, std::error_code& error)
{
    LARGE_INTEGER start = {};
    LARGE_INTEGER end = {};
    start.QuadPart = static_cast<LONGLONG>(offset);
    const LARGE_INTEGER none = {};
    if (!SetFilePointerEx(Handle(file), none, &end, FILE_END) ||
        !SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN))
    {
        error = LastError();
        return false;
    }
    const bool written = WriteAll(file, bytes, size, error);
    if (!SetFilePointerEx(Handle(file), none, nullptr, FILE_END) && written)
    {
        error = LastError();
        return false;
    }
    return written;
}

long long ReadAt(NativeFile file, std::uint64_t offset, void* bytes, std::size_t size, std::error_code& error)
{
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD read = 0;
    if (!ReadFile(Handle(file), bytes, chunk, &read, &at))
    {
        if (GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        error = LastError();
        return -1;
    }
    // A positioned read moves the file pointer: back to the end for WriteAll.
    const LARGE_INTEGER none = {};
    SetFilePointerEx(Handle(file), none, nullptr, FILE_END);
    return read;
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

// MoveFileEx looks at nothing: the caller's look just before must do.
bool RenameIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = LastError();
    return false;
}

// Letters in either case name one file, as NTFS and Wine take names (a
// folder made case-sensitive is rare enough to refuse a pair of names in).
bool SamePath(const std::filesystem::path& first, const std::filesystem::path& second)
{
    const std::wstring one = first.lexically_normal().make_preferred().native();
    const std::wstring other = second.lexically_normal().make_preferred().native();
    return CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}
}
