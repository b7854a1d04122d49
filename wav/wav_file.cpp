#include "wav/wav_file.h"

#include "wav/wav_header.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace
{
// Written in pieces of about this size rather than field step by field step.
const std::size_t kFlushBytes = 1 << 16;
const char* const kNotRegular = "it is not a regular file; only regular files are replaced";
// As many links as Linux follows before it gives up.
const int kMaxLinks = 40;

// The file a name stands for: the name itself, or, for a symbolic link,
// what the link points to, followed to the end even where it does not exist.
fs::path FollowLinks(fs::path path, std::error_code& error)
{
    error.clear();
    for (int hops = 0; hops < kMaxLinks; ++hops)
    {
        std::error_code ignored;
        if (!fs::is_symlink(fs::symlink_status(path, ignored)))
            return path;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return path;
}

// Short whatever the name's length, so that any name the file system takes
// can be written.
std::string TemporaryName(std::mt19937& random)
{
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof letters) - 2);
    std::string name = ".corvalen-";
    for (int i = 0; i < 8; ++i)
        name += letters[pick(random)];
    return name;
}
}

const unsigned long long WavFile::kMaxFrames = (0xFFFFFFFFull - kWavHeaderBytes) / kWavBytesPerFrame;

WavFile::WavFile(std::string name)
    : m_name(std::move(name)),
      m_file(platform::kNoFile),
      m_replacing(false),
      m_lengthKnown(true),
      m_frames(0),
      m_written(0)
{
}

WavFile::~WavFile()
{
    Abandon();
}

bool WavFile::Open(unsigned long long frames, std::string& error)
{
    m_frames = frames;
    m_written = 0;
    if (!CheckTarget(error) || !CreateTemporary(error))
        return false;
    if (m_replacing)
        platform::TakeAttributesOf(m_file, m_target);
    m_buffer = Header();
    m_buffer.reserve(2 * kFlushBytes);
    return true;
}

bool WavFile::OpenOfUnknownLength(std::string& error)
{
    if (!Open(kMaxFrames, error))
        return false;
    m_lengthKnown = false;
    return true;
}

// Known now rather than after the whole render, when the rename fails.
bool WavFile::CheckTarget(std::string& error)
{
    // What the system finds under the name first: links such as
    // /proc/self/fd/1 lead somewhere only the system can follow.
    std::error_code problem;
    const fs::file_status named = fs::status(platform::Utf8Path(m_name), problem);
    if (fs::exists(named) && !fs::is_regular_file(named) && !fs::is_directory(named))
        return Fail(kNotRegular, error);
    problem.clear();
    m_target = FollowLinks(platform::Utf8Path(m_name), problem);
    if (problem)
        return Fail(problem.message(), error);
    const fs::file_status status = fs::status(m_target, problem);
    m_replacing = fs::is_regular_file(status);
    if (fs::is_directory(status))
        return Fail(std::make_error_code(std::errc::is_a_directory).message(), error);
    if (fs::exists(status) && !m_replacing)
        return Fail(kNotRegular, error);
    return true;
}

// In the target's own folder, so that the final rename stays on one file
// system and cannot half-happen.
bool WavFile::CreateTemporary(std::string& error)
{
    std::seed_seq seed = {static_cast<unsigned>(std::random_device()()),
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    std::error_code problem;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        problem.clear();
        const fs::path candidate = m_target.parent_path() / TemporaryName(random);
        m_file = platform::CreateNewFile(candidate, problem);
        if (m_file != platform::kNoFile)
        {
            m_temporaryPath = candidate;
            return true;
        }
        if (problem != std::errc::file_exists)
            break;
    }
    return Fail(problem.message(), error);
}

// The header: the one MakeWavHeader makes, as the web edition's too.
std::vector<unsigned char> WavFile::Header() const
{
    const WavHeader header = MakeWavHeader(m_frames);
    return std::vector<unsigned char>(header.begin(), header.end());
}

bool WavFile::Write(const float* interleaved, unsigned long frames, std::string& error)
{
    if (m_written + frames > m_frames)
        return Fail("more samples than the header announces", error);
    // Little-endian IEEE floats, bit for bit what the mixer made.
    const std::size_t start = m_buffer.size();
    m_buffer.resize(start + frames * kWavBytesPerFrame);
    unsigned char* out = m_buffer.data() + start;
    for (const float* sample = interleaved; sample != interleaved + frames * VoiceBank::kChannels; ++sample, out += 4)
    {
        std::uint32_t bits;
        std::memcpy(&bits, sample, sizeof bits);
        for (int i = 0; i < 4; ++i)
            out[i] = static_cast<unsigned char>(bits >> (8 * i));
    }
    m_written += frames;
    return m_buffer.size() < kFlushBytes || Flush(error);
}

bool WavFile::Flush(std::string& error)
{
    std::error_code problem;
    if (!platform::WriteAll(m_file, m_buffer.data(), m_buffer.size(), problem))
        return Fail(problem.message(), error);
    m_buffer.clear();
    return true;
}

bool WavFile::Commit(std::string& error)
{
    if (m_lengthKnown && m_written != m_frames)
        return Fail("fewer samples than the header announces", error);
    if (!Flush(error))
        return false;
    std::error_code problem;
    if (!m_lengthKnown)
    {
        m_frames = m_written;
        const std::vector<unsigned char> header = Header();
        if (!platform::WriteAtStart(m_file, header.data(), header.size(), problem))
            return Fail(problem.message(), error);
    }
    if (!platform::SyncFile(m_file, problem))
        return Fail(problem.message(), error);
    const platform::NativeFile file = m_file;
    m_file = platform::kNoFile;
    if (!platform::CloseFile(file, problem) || !platform::RenameOver(m_temporaryPath, m_target, problem))
        return Fail(problem.message(), error);
    m_temporaryPath.clear();
    return true;
}

void WavFile::Abandon()
{
    if (m_file != platform::kNoFile)
    {
        std::error_code ignored;
        platform::CloseFile(m_file, ignored);
        m_file = platform::kNoFile;
    }
    if (!m_temporaryPath.empty())
    {
        std::error_code ignored;
        fs::remove(m_temporaryPath, ignored);
        m_temporaryPath.clear();
    }
    m_buffer.clear();
}

bool WavFile::Fail(const std::string& reason, std::string& error)
{
    error = "cannot write \"" + m_name + "\": " + reason;
    Abandon();
    return false;
}
