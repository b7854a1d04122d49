#ifndef CORVALEN_WAV_PLATFORM_H
#define CORVALEN_WAV_PLATFORM_H

// What the WAV writer and the programs that write WAV files (corvalen-render,
// corvalen --record) need from the system beyond the C++ library: one
// implementation for POSIX systems (platform_posix.cpp) and one for Windows
// (platform_windows.cpp). Everything else is written once.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace platform
{
// The command line as UTF-8 text (on Windows the program's arguments come
// in the console's code page otherwise).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// From here on, the usual ways of stopping a program (Ctrl+C, a closed
// terminal, kill, a closed pipe on stderr) only ask the program to stop, so
// that it can remove its temporary file first. Stops ignored when the
// program started stay ignored.
void CatchStops();
// Nonzero once a stop was asked for: which one.
int StopRequested();
// Ends the program the way `stop` would have ended it without the clean-up,
// so that a shell or a script sees what happened. Returns an exit status
// only where it cannot.
int EndAsStopped(int stop);

// True when `stream` is a terminal that can show the progress bar.
bool IsTerminal(std::FILE* stream);

// A file by its system handle.
using NativeFile = std::intptr_t;
const NativeFile kNoFile = -1;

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
// Renames `from` to `to` in one step, replacing a file already there.
bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
}

#endif
