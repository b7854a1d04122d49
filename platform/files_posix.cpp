// The file system calls on Linux and other POSIX systems.

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
std::error_code LastError()
{
    return std::error_code(errno, std::generic_category());
}
}

std::filesystem::path Utf8Path(const std::string& name)
{
    // The system's names are bytes, as the arguments are.
    return std::filesystem::path(name);
}

NativeFile CreateNewFile(const std::filesystem::path& path, std::error_code& error)
{
    // 0666 and the umask: the permissions of any new file.
    int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0)
    {
        error = LastError();
        return kNoFile;
    }
    // Started with stderr closed, the program would get it as the file's
    // descriptor and write its messages into the sound.
    if (descriptor <= STDERR_FILENO)
    {
        const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(descriptor);
        descriptor = moved;
        if (descriptor < 0)
        {
            error = LastError();
            unlink(path.c_str());
            return kNoFile;
        }
    }
    return descriptor;
}

namespace
{
const off_t kAppend = -1;

// Every byte, at `offset` (pwrite) or appended (write), through short
// writes and interruptions.
bool WriteEvery(NativeFile file, const void* bytes, std::size_t size, off_t offset, std::error_code& error)
{
    const char* next = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const int descriptor = static_cast<int>(file);
        const ssize_t written =
            offset == kAppend ? write(descriptor, next, size) : pwrite(descriptor, next, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        next += written;
        offset += offset == kAppend ? 0 : written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}
}

bool WriteAll(NativeFile file, const void* bytes, std::size_t size, std::error_code& error)
{
    return WriteEvery(file, bytes, size, kAppend, error);
}

bool WriteAt(NativeFile file, std::uint64_t offset, const void* bytes, std::size_t size, std::error_code& error)
{
    return WriteEvery(file, bytes, size, static_cast<off_t>(offset), error);
}

long long ReadAt(NativeFile file, std::uint64_t offset, void* bytes, std::size_t size, std::error_code& error)
{
    for (;;)
    {
        const ssize_t read = pread(static_cast<int>(file), bytes, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            error = LastError();
        return read;
    }
}

void TakeAttributesOf(NativeFile file, const std::filesystem::path& original)
{
    const int descriptor = static_cast<int>(file);
    struct stat wanted;
    struct stat own;
    if (stat(original.c_str(), &wanted) != 0 || fstat(descriptor, &own) != 0)
        return;
    // Root may give the file back to its owner; anyone may keep a group
    // they belong to. Either is best effort, as for any editor.
    if ((wanted.st_uid != own.st_uid || wanted.st_gid != own.st_gid) &&
        fchown(descriptor, wanted.st_uid, wanted.st_gid) != 0 && fchown(descriptor, static_cast<uid_t>(-1), wanted.st_gid) != 0)
    {
    }
    fchmod(descriptor, wanted.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

bool SyncFile(NativeFile file, std::error_code& error)
{
    if (fsync(static_cast<int>(file)) == 0)
        return true;
    error = LastError();
    return false;
}

bool CloseFile(NativeFile file, std::error_code& error)
{
    if (close(static_cast<int>(file)) == 0)
        return true;
    error = LastError();
    return false;
}

bool NamesADevice(const std::filesystem::path&)
{
    return false;
}

namespace
{
// A file system, or a kernel, without renameat2's flags.
bool Unsupported(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(RENAME_NOREPLACE) && defined(RENAME_EXCHANGE)
// 1: renamed; 0: something other than a regular file is at `to`, left as
// it is; -1: failed (errno says why, Unsupported ones included).
int RenameLooking(const char* from, const char* to)
{
    // Where nothing is, nothing can come between a look and the rename.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 1;
    if (errno != EEXIST || renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) != 0)
        return -1;
    // The file is in place; what was there is under `from` now, to be
    // looked at: a regular file goes, anything else is put back. Whoever
    // opens the name in the instant between the two exchanges finds the
    // new file.
    struct stat was;
    if (lstat(from, &was) == 0 && S_ISREG(was.st_mode))
    {
        // Should the unlink fail, the old file stays under the hidden name,
        // which the caller no longer removes; the new one is in place.
        unlink(from);
        return 1;
    }
    renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
    return 0;
}
#else
int RenameLooking(const char*, const char*)
{
    errno = ENOSYS;
    return -1;
}
#endif
}

bool RenameIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    const int looked = RenameLooking(from.c_str(), to.c_str());
    if (looked == 1)
        return true;
    if (looked == 0)
    {
        error = std::make_error_code(std::errc::file_exists);
        return false;
    }
    if (Unsupported(errno) && std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = LastError();
    return false;
}

bool SamePath(const std::filesystem::path& first, const std::filesystem::path& second)
{
    return first == second;
}
}
