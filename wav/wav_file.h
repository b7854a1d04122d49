#ifndef CORVALEN_WAV_WAV_FILE_H
#define CORVALEN_WAV_WAV_FILE_H

#include "platform/safe_file.h"

#include <string>
#include <vector>

// A stereo 44100 Hz 32-bit float WAV file that appears under its name only
// once it is complete, written through a platform::SafeFile (safe_file.h
// says how: a hidden temporary file renamed over the name by Commit, the
// name left as it was after any failure, special files never replaced).
class WavFile
{
public:
    // `name` is UTF-8 text, as given on the command line.
    explicit WavFile(std::string name);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // The most sample frames a WAV file's 4 GiB data chunk holds.
    static const unsigned long long kMaxFrames;

    // Each returns false with the reason in `error` (one line, naming the
    // file); the file is then abandoned. Open is told the length up front,
    // so that the header is written once, before the samples;
    // OpenOfUnknownLength takes up to kMaxFrames and writes the header
    // again, with the length written, when the file is committed.
    bool Open(unsigned long long frames, std::string& error);
    bool OpenOfUnknownLength(std::string& error);
    bool Write(const float* interleaved, unsigned long frames, std::string& error);
    bool Commit(std::string& error);

    // Removes the temporary file. Safe to call from the end of a failed or
    // interrupted render at any point.
    void Abandon();

    // How many more sample frames Write takes.
    unsigned long long Room() const { return m_frames - m_written; }
    const std::string& Name() const { return m_file.Name(); }

private:
    std::vector<unsigned char> Header() const;
    bool Flush(std::string& error);
    bool Fail(const std::string& reason, std::string& error);

    platform::SafeFile m_file;
    bool m_lengthKnown;
    unsigned long long m_frames;
    unsigned long long m_written;
    std::vector<unsigned char> m_buffer;
};

#endif
