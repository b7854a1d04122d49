#include "safe_file.h"

#include "quoted.h"

#include <chrono>
#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace platform
{
namespace
{
const char* const kNotRegular = "it is not a regular file; only regular files are replaced";
// As many links as Linux follows before it gives up.
const int kMaxLinks = 40;
// A name that keeps changing under the rename is given up on.
const int kLooksBeforeTheRename = 3;

// `path` made absolute, its folder as the system finds it (links and ".."
// followed where it exists): where a link's relative target is read from.
fs::path InRealFolder(const fs::path& path)
{
    std::error_code problem;
    const fs::path absolute = fs::absolute(path, problem);
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), problem);
    if (problem)
        folder = absolute.parent_path().lexically_normal();
    return folder / absolute.filename();
}

// The file a name stands for: the name itself, or, for a symbolic link,
// what the link points to, followed to the end even where it does not
// exist; absolute, each link read in the folder it really is in, as the
// system reads it.
fs::path FollowLinks(fs::path path, std::error_code& error)
{
    error.clear();
    for (int hops = 0; hops < kMaxLinks; ++hops)
    {
        path = InRealFolder(path);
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

SafeFile::SafeFile(std::string name) : m_name(std::move(name)), m_file(kNoFile), m_replacing(false)
{
}

SafeFile::~SafeFile()
{
    Abandon();
}

bool SafeFile::Open(std::string& error)
{
    if (!CheckTarget(error) || !CreateTemporary(error))
        return false;
    if (m_replacing)
        TakeAttributesOf(m_file, m_target);
    return true;
}

// Known now rather than after the whole work, when the rename fails.
bool SafeFile::CheckTarget(std::string& error)
{
    // What the system finds under the name first: links such as
    // /proc/self/fd/1 lead somewhere only the system can follow.
    std::error_code problem;
    const fs::file_status named = fs::status(Utf8Path(m_name), problem);
    if ((fs::exists(named) && !fs::is_regular_file(named) && !fs::is_directory(named)) ||
        NamesADevice(Utf8Path(m_name)))
        return Fail(kNotRegular, error);
    problem.clear();
    m_target = FollowLinks(Utf8Path(m_name), problem);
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
bool SafeFile::CreateTemporary(std::string& error)
{
    std::seed_seq seed = {static_cast<unsigned>(std::random_device()()),
                          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
    std::mt19937 random(seed);
    std::error_code problem;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        problem.clear();
        const fs::path candidate = m_target.parent_path() / TemporaryName(random);
        m_file = CreateNewFile(candidate, problem);
        if (m_file != kNoFile)
        {
            m_temporaryPath = candidate;
            return true;
        }
        if (problem != std::errc::file_exists)
            break;
    }
    return Fail(problem.message(), error);
}

bool SafeFile::Write(const void* bytes, std::size_t size, std::string& error)
{
    std::error_code problem;
    if (!WriteAll(m_file, bytes, size, problem))
        return Fail(problem.message(), error);
    return true;
}

bool SafeFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t size, std::string& error)
{
    std::error_code problem;
    if (!platform::WriteAt(m_file, offset, bytes, size, problem))
        return Fail(problem.message(), error);
    return true;
}

long long SafeFile::ReadAt(std::uint64_t offset, void* bytes, std::size_t size, std::string& error)
{
    std::error_code problem;
    const long long read = platform::ReadAt(m_file, offset, bytes, size, problem);
    if (read < 0)
        Fail(problem.message(), error);
    return read;
}

bool SafeFile::Commit(std::string& error)
{
    std::error_code problem;
    if (!SyncFile(m_file, problem))
        return Fail(problem.message(), error);
    const NativeFile file = m_file;
    m_file = kNoFile;
    if (!CloseFile(file, problem))
        return Fail(problem.message(), error);
    return MoveIntoPlace(error);
}

// What the name is now decides, not what it was at Open: a FIFO made there
// meanwhile, or a link to a device swapped in, is kept and the file
// abandoned. The name is looked at again just before the rename, and on
// Linux the rename itself looks at what it replaces (RenameIntoPlace):
// something other than a regular file made in the instant between is
// found there and kept too, and the name looked at again. Two things stay
// possible: where the system cannot look within the rename (Windows, file
// systems without renameat2's flags) a special file made in that instant
// is replaced; and everywhere, links that lead to the name and are changed
// in that instant are not followed again (the file goes where they led).
bool SafeFile::MoveIntoPlace(std::string& error)
{
    for (int look = 0; look < kLooksBeforeTheRename; ++look)
    {
        if (!CheckTarget(error))
            return false;
        std::error_code problem;
        if (RenameIntoPlace(m_temporaryPath, m_target, problem))
        {
            m_temporaryPath.clear();
            return true;
        }
        if (problem != std::errc::file_exists)
            return Fail(problem.message(), error);
    }
    return Fail(kNotRegular, error);
}

void SafeFile::Abandon()
{
    if (m_file != kNoFile)
    {
        std::error_code ignored;
        CloseFile(m_file, ignored);
        m_file = kNoFile;
    }
    if (!m_temporaryPath.empty())
    {
        // Only the file made here: should a special file put back after a
        // rename that found it (RenameIntoPlace) not have gone back, it
        // stays.
        std::error_code ignored;
        if (fs::is_regular_file(fs::symlink_status(m_temporaryPath, ignored)))
            fs::remove(m_temporaryPath, ignored);
        m_temporaryPath.clear();
    }
}

bool SafeFile::Fail(const std::string& reason, std::string& error)
{
    error = "cannot write " + Quoted(m_name, kQuotedWhole) + ": " + reason;
    Abandon();
    return false;
}

bool ReachOneFile(const std::string& first, const std::string& second)
{
    if (first.empty() || second.empty())
        return false;
    if (first == second)
        return true;
    std::error_code one;
    std::error_code other;
    const fs::path reached = FollowLinks(Utf8Path(first), one);
    const fs::path reachedToo = FollowLinks(Utf8Path(second), other);
    // A name whose links loop reaches nothing: SafeFile refuses it.
    return !one && !other && SamePath(reached, reachedToo);
}
}
