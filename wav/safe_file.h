#ifndef CORVALEN_WAV_SAFE_FILE_H
#define CORVALEN_WAV_SAFE_FILE_H

#include "platform.h"

#include <filesystem>
#include <string>

// A file that appears under its name only once it is complete: it is
// written as a short hidden temporary file beside the name
// (".corvalen-xxxxxxxx"), renamed over the name by Commit. Until then, and
// after any failure, the name is left as it was and the temporary file is
// removed. The WAV writer and the video writer both write through it.
//
// A symbolic link under the name is kept and the file it points to is
// written (or created, when the link dangles); an existing file keeps its
// permissions. Anything else that is not a regular file (a device, a FIFO,
// a socket, a folder) is never replaced.
class SafeFile
{
public:
    // `name` is UTF-8 text, as given on the command line.
    explicit SafeFile(std::string name);
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Each returns false with the reason in `error` (one line, naming the
    // file); the file is then abandoned.
    bool Open(std::string& error);
    // Makes what was written durable and renames it into place.
    bool Commit(std::string& error);
    // Removes the temporary file. Safe to call at any point, again and again.
    void Abandon();
    // Abandons the file and says why, naming it: always false.
    bool Fail(const std::string& reason, std::string& error);

    // The temporary file, open for reading and writing between Open and
    // Commit.
    platform::NativeFile Native() const { return m_file; }
    const std::string& Name() const { return m_name; }

private:
    bool CheckTarget(std::string& error);
    bool CreateTemporary(std::string& error);

    std::string m_name;
    std::filesystem::path m_target;
    std::filesystem::path m_temporaryPath;
    platform::NativeFile m_file;
    bool m_replacing;
};

#endif
