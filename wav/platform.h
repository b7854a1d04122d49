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
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace platform
{
// The command line as UTF-8 text (on Windows the program's arguments come
// in the console's code page otherwise).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Runs `body`, the whole of a program's main, so that no exception escapes
// it: one that does becomes one line, "PROGRAM: stopped by an unexpected
// error: WHAT", handed to `show`, and the exit status 1. The stack unwinds
// first, so that a half-written file is removed on the way. An exception
// that escapes another thread ends the program with the same line.
int RunGuarded(const char* program, const std::function<int()>& body, void (*show)(const std::string& line));

// The file a UTF-8 name stands for. Never throws: bytes that are not UTF-8
// stand for U+FFFD where the system's names are UTF-16 (Windows).
std::filesystem::path Utf8Path(const std::string& name);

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

// Creates `path` for writing, with the permissions any new file gets, or
// fails with std::errc::file_exists when something already has that name.
NativeFile CreateNewFile(const std::filesystem::path& path, std::error_code& error);
bool WriteAll(NativeFile file, const void* bytes, std::size_t size, std::error_code& error);
// Writes over the start of the file (a header whose length is known only at
// the end); the next WriteAll still appends after what was written.
bool WriteAtStart(NativeFile file, const void* bytes, std::size_t size, std::error_code& error);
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
