#ifndef CORVALEN_PLATFORM_FILES_H
#define CORVALEN_PLATFORM_FILES_H

// The file system calls behind SafeFile (safe_file.h) that the C++ library
// does not offer: one implementation for POSIX systems, Emscripten's
// included (files_posix.cpp), and one for Windows (files_windows.cpp).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform
{
// The file a UTF-8 name stands for. Never throws: bytes that are not UTF-8
// stand for U+FFFD where the system's names are UTF-16 (Windows).
std::filesystem::path Utf8Path(const std::string& name);

// A file by its system handle.
using NativeFile = std::intptr_t;
const NativeFile kNoFile = -1;

// Whether `path` names a device (Windows' NUL, CON, COM1..., and under Wine
// the POSIX system's devices), which the C++ library's status on Windows
// takes for a regular file or for nothing. On POSIX systems that status
// tells devices apart itself, so there this is always false.
bool NamesADevice(const std::filesystem::path& path);

// Creates `path` for writing (and reading back), with the permissions any new file gets, or
// fails with std::errc::file_exists when something already has that name.
NativeFile CreateNewFile(const std::filesystem::path& path, std::error_code& error);
bool WriteAll(NativeFile file, const void* bytes, std::size_t size, std::error_code& error);
// Writes at `offset` (a header whose length is known only at the end, a
// muxer going back to fill in sizes); the next WriteAll still appends after
// what was written.
bool WriteAt(NativeFile file, std::uint64_t offset, const void* bytes, std::size_t size, std::error_code& error);
// Reads up to `size` bytes at `offset` (what was written, read back to be
// moved); returns how many, 0 at the end, -1 on failure.
long long ReadAt(NativeFile file, std::uint64_t offset, void* bytes, std::size_t size, std::error_code& error);
// Gives `file` the permission bits (and, where allowed, the owner) of the
// existing file `original`, which it is about to replace.
void TakeAttributesOf(NativeFile file, const std::filesystem::path& original);
// Makes the contents durable before the file is renamed into place.
bool SyncFile(NativeFile file, std::error_code& error);
bool CloseFile(NativeFile file, std::error_code& error);
// Renames `from` to `to` in one step, where `to` is a regular file (which
// it replaces) or nothing. Where the system can look at `to` within that
// step (Linux's renameat2, on the file systems that take it), anything else
// found there at that moment (a FIFO, a device, a symbolic link, a folder)
// is left as it is and the rename fails with std::errc::file_exists.
// Elsewhere the rename replaces what it finds, as rename(2) and MoveFileEx
// do, and only the caller's look just before guards it.
bool RenameIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
// Whether two absolute paths name one file as this system reads names:
// on Windows letters in either case are the same.
bool SamePath(const std::filesystem::path& first, const std::filesystem::path& second);
}

#endif
