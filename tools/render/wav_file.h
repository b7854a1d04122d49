#ifndef CORVALEN_TOOLS_RENDER_WAV_FILE_H
#define CORVALEN_TOOLS_RENDER_WAV_FILE_H

#include <sndfile.h>

#include <string>

// A stereo 44100 Hz 32-bit float WAV file that appears under its name only
// once it is complete: the samples go to a hidden temporary file beside it,
// renamed over the name by Commit. Until then, and after any failure, the
// name is left as it was and the temporary file is removed.
class WavFile
{
public:
    explicit WavFile(std::string path);
    ~WavFile();
    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    // Each returns false with the reason in `error` (one line, naming the
    // file); the file is then abandoned.
    bool Open(std::string& error);
    bool Write(const float* interleaved, unsigned long frames, std::string& error);
    bool Commit(std::string& error);

    // Removes the temporary file. Safe to call from the end of a failed or
    // interrupted render at any point.
    void Abandon();

private:
    bool Fail(const char* reason, std::string& error);

    std::string m_path;
    std::string m_temporaryPath;
    int m_descriptor;
    SNDFILE* m_sound;
};

#endif
