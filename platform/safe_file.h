#ifndef CORVALEN_PLATFORM_SAFE_FILE_H
#define CORVALEN_PLATFORM_SAFE_FILE_H

#include "files.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform
{
// A file that appears under its name only once it is complete: the bytes go
// to a short hidden temporary file beside it (".corvalen-xxxxxxxx", so that
// any name the file system accepts works), renamed over the name by
// Commit. Until then, and after any failure, the name is left as it was
// and the temporary file is removed. Together with CatchStops
// (process.h), a program stopped by a signal leaves nothing behind.
//
// A symbolic link under the name is kept and the file it points to is
// written (or created, when the link dangles); an existing file keeps its
// permissions. Anything else that is not a regular file (a device, a FIFO,
// a socket, a folder) is never replaced, whether it was there at Open or
// was made at the name while the file was written.
//
// The WAV writer (wav/wav_file.h) and the video encoder
// (video/video_encoder.h) write their files through one; any other kind of
// file can.
class SafeFile
{
public:
    // `name` is UTF-8 text, as given on the command line.
    explicit SafeFile(std::string name);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Each returns false with the reason in `error`, one line naming the
    // file ("cannot write "NAME": REASON"); the file is then abandoned.
    // Open checks the name and creates the temporary file: a name that can
    // never be written is refused before any work is done.
    bool Open(std::string& error);
    // Appends.
    bool Write(const void* bytes, std::size_t size, std::string& error);
    // Writes at `offset` (a header whose contents are known only at the
    // end, a muxer going back to fill in sizes); the next Write still
    // appends.
    bool WriteAt(std::uint64_t offset, const void* bytes, std::size_t size, std::string& error);
    // Reads back up to `size` bytes of what was written, at `offset` (a
    // muxer moving its index to the front); returns how many, 0 at the end,
    // -1 on failure.
    long long ReadAt(std::uint64_t offset, void* bytes, std::size_t size, std::string& error);
    // Makes the contents durable, closes the file and renames it into place.
    bool Commit(std::string& error);
    // A failure of the caller's own: abandons the file and words `reason`
    // as the other failures are. Returns false.
    bool Fail(const std::string& reason, std::string& error);

    // Removes the temporary file. Safe to call at any point, again and
    // again, and from the end of a failed or interrupted program.
    void Abandon();

    bool IsOpen() const { return m_file != kNoFile; }
    const std::string& Name() const { return m_name; }
    // Where the bytes go until Commit, for a library that writes a file by
    // its name; valid while IsOpen.
    const std::filesystem::path& TemporaryPath() const { return m_temporaryPath; }

private:
    bool CheckTarget(std::string& error);
    bool CreateTemporary(std::string& error);
    bool MoveIntoPlace(std::string& error);

    std::string m_name;
    std::filesystem::path m_target;
    std::filesystem::path m_temporaryPath;
    NativeFile m_file;
    bool m_replacing;
};

// Whether two names given to SafeFiles reach one file, so that one would be
// renamed over the other: the same text, or the same file however it is
// reached ("./a" and "a", a folder's link, a symbolic link to it, one that
// dangles or leads through a chain of links, a link to the other name),
// and on Windows in either case of letters. An empty name reaches no file.
bool ReachOneFile(const std::string& first, const std::string& second);
}

#endif
