#include "wav_file.h"

#include "sound/voice_bank.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
const int kChannels = 2;

// ".NAME.XXXXXX" in the target's own folder, so that the final rename stays
// on one file system and cannot half-happen.
std::string TemporaryTemplate(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

// mkstemp makes the file private; the finished file gets the permissions
// any newly created file would get.
void GiveUsualPermissions(int descriptor)
{
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}
}

WavFile::WavFile(std::string path) : m_path(std::move(path)), m_descriptor(-1), m_sound(nullptr)
{
}

WavFile::~WavFile()
{
    Abandon();
}

bool WavFile::Open(std::string& error)
{
    // Known now rather than after the whole render, when the rename fails.
    struct stat existing;
    if (stat(m_path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return Fail(std::strerror(EISDIR), error);
    std::string pattern = TemporaryTemplate(m_path);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    m_descriptor = mkstemp(buffer.data());
    if (m_descriptor < 0)
        return Fail(std::strerror(errno), error);
    m_temporaryPath = buffer.data();
    GiveUsualPermissions(m_descriptor);

    SF_INFO info = {};
    info.samplerate = VoiceBank::kSampleRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The descriptor stays ours: it is synced before the rename.
    m_sound = sf_open_fd(m_descriptor, SFM_WRITE, &info, SF_FALSE);
    if (m_sound == nullptr)
        return Fail(sf_strerror(nullptr), error);
    // The PEAK chunk carries the time of writing: without it, two renders
    // with the same seed are the same file byte for byte.
    sf_command(m_sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    return true;
}

bool WavFile::Write(const float* interleaved, unsigned long frames, std::string& error)
{
    errno = 0;
    const sf_count_t written = sf_writef_float(m_sound, interleaved, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames))
        return Fail(errno != 0 ? std::strerror(errno) : sf_strerror(m_sound), error);
    return true;
}

bool WavFile::Commit(std::string& error)
{
    // Closing writes the final header; a full disk may show only here.
    errno = 0;
    const int closed = sf_close(m_sound);
    m_sound = nullptr;
    if (closed != SF_ERR_NO_ERROR)
        return Fail(errno != 0 ? std::strerror(errno) : sf_error_number(closed), error);
    if (fsync(m_descriptor) != 0)
        return Fail(std::strerror(errno), error);
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    if (close(descriptor) != 0)
        return Fail(std::strerror(errno), error);
    if (std::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        return Fail(std::strerror(errno), error);
    m_temporaryPath.clear();
    return true;
}

void WavFile::Abandon()
{
    if (m_sound != nullptr)
    {
        sf_close(m_sound);
        m_sound = nullptr;
    }
    if (m_descriptor >= 0)
    {
        close(m_descriptor);
        m_descriptor = -1;
    }
    if (!m_temporaryPath.empty())
    {
        std::remove(m_temporaryPath.c_str());
        m_temporaryPath.clear();
    }
}

bool WavFile::Fail(const char* reason, std::string& error)
{
    // The reason may point into the library's state, which Abandon frees.
    error = "cannot write \"" + m_path + "\": " + reason;
    Abandon();
    return false;
}
