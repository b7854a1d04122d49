// SafeFile's positioned writes and reads, as a muxer uses them: it goes
// back to fill in sizes and reads back what it wrote to move it, and the
// next plain write still appends; a device's name is refused before any
// file is made; what is made at the name while the file is written decides
// at the rename; which pairs of names reach one file. Every build, the
// Windows one under Wine, where the file pointer must be put back at the
// end and NUL passes for a regular file in the C++ library's eyes.

#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace
{
// A folder of the test's own, removed with what is in it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        static int made = 0;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() /
                 ("corvalen-safe-file-test-" + std::to_string(now) + "-" + std::to_string(++made));
        fs::create_directories(m_path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return m_path; }
    std::string Name(const std::string& relative) const { return (m_path / fs::u8path(relative)).u8string(); }
    // Every name in the folder, sorted, hidden ones included.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_path))
            names.push_back(entry.path().filename().u8string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

bool WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A symbolic link, where this system lets the test make one.
bool Link(const ScratchFolder& folder, const std::string& target, const std::string& name)
{
    std::error_code problem;
    fs::create_symlink(fs::u8path(target), folder.Path() / fs::u8path(name), problem);
    return !problem;
}

bool FolderLink(const ScratchFolder& folder, const std::string& target, const std::string& name)
{
    std::error_code problem;
    fs::create_directory_symlink(fs::u8path(target), folder.Path() / fs::u8path(name), problem);
    return !problem;
}

TEST(SafeFile, WritesAtAnOffsetReadsBackAndStillAppends)
{
    ScratchFolder scratch;
    const fs::path& folder = scratch.Path();
    const std::string name = (folder / "a.bin").u8string();
    {
        platform::SafeFile file(name);
        std::string error;
        ASSERT_TRUE(file.Open(error)) << error;
        ASSERT_TRUE(file.Write("abcdefgh", 8, error)) << error;
        ASSERT_TRUE(file.WriteAt(2, "XY", 2, error)) << error;
        ASSERT_TRUE(file.Write("ij", 2, error)) << error;
        char read[16] = {};
        EXPECT_EQ(file.ReadAt(1, read, sizeof read, error), 9) << error;
        EXPECT_EQ(std::string(read, 9), "bXYefghij");
        EXPECT_EQ(file.ReadAt(10, read, sizeof read, error), 0) << "at the end";
        ASSERT_TRUE(file.Write("k", 1, error)) << error;
        ASSERT_TRUE(file.Commit(error)) << error;
    }
    EXPECT_EQ(ReadText(fs::u8path(name)), "abXYefghijk");
}

TEST(SafeFile, RefusesADevicesName)
{
#ifdef _WIN32
    const char* const devices[] = {"NUL", "nul"};
#else
    const char* const devices[] = {"/dev/null"};
#endif
    for (const char* device : devices)
    {
        platform::SafeFile file(device);
        std::string error;
        EXPECT_FALSE(file.Open(error)) << device;
        EXPECT_EQ(error, std::string("cannot write \"") + device +
                             "\": it is not a regular file; only regular files are replaced");
    }
}

// Something made at the name while the file is written: looked at again
// at the rename, a special file is kept and the file abandoned, no
// temporary file left; a link to a regular file, or a regular file, is
// written as at Open.
TEST(SafeFile, WhatIsAtTheNameAtTheRenameDecides)
{
    struct Case
    {
        const char* what;
        std::function<bool(const ScratchFolder&)> make; // false: cannot be made here
        bool committed;
        std::string written; // where the bytes are, when committed
        std::vector<std::string> entries;
    };
    const std::string refused = "it is not a regular file; only regular files are replaced";
    const Case cases[] = {
        {"a regular file", [](const ScratchFolder& f) { return WriteText(f.Path() / "a.bin", "old"); }, true, "a.bin",
         {"a.bin"}},
        {"a link to a regular file",
         [](const ScratchFolder& f) { return WriteText(f.Path() / "real.bin", "old") && Link(f, "real.bin", "a.bin"); },
         true, "real.bin", {"a.bin", "real.bin"}},
        {"a folder", [](const ScratchFolder& f) { return fs::create_directory(f.Path() / "a.bin"); }, false, "",
         {"a.bin"}},
#ifndef _WIN32
        {"a FIFO", [](const ScratchFolder& f) { return mkfifo(f.Name("a.bin").c_str(), 0644) == 0; }, false, "",
         {"a.bin"}},
        {"a link to /dev/null", [](const ScratchFolder& f) { return Link(f, "/dev/null", "a.bin"); }, false, "",
         {"a.bin"}},
        {"a link to a FIFO",
         [](const ScratchFolder& f) { return mkfifo(f.Name("fifo").c_str(), 0644) == 0 && Link(f, "fifo", "a.bin"); },
         false, "", {"a.bin", "fifo"}},
#endif
    };
    for (const Case& c : cases)
    {
        ScratchFolder folder;
        platform::SafeFile file(folder.Name("a.bin"));
        std::string error;
        ASSERT_TRUE(file.Open(error) && file.Write("new", 3, error)) << c.what << ": " << error;
        if (!c.make(folder))
        {
            std::printf("skipped \"%s\": cannot be made here\n", c.what);
            continue;
        }
        EXPECT_EQ(file.Commit(error), c.committed) << c.what;
        EXPECT_EQ(folder.Entries(), c.entries) << c.what;
        if (c.committed)
        {
            EXPECT_EQ(ReadText(folder.Path() / c.written), "new") << c.what;
            continue;
        }
        const std::string reason = fs::is_directory(folder.Path() / "a.bin")
                                       ? std::make_error_code(std::errc::is_a_directory).message()
                                       : refused;
        EXPECT_EQ(error, "cannot write \"" + folder.Name("a.bin") + "\": " + reason) << c.what;
    }
}

#ifdef __linux__
// The rename itself looks at what it replaces, so that nothing made in the
// instant between the last look and the rename is lost: a special file is
// left as it is (and the temporary file with it, for the caller).
TEST(SafeFile, TheRenameReplacesOnlyARegularFileOrNothing)
{
    struct Case
    {
        const char* what;
        std::function<bool(const ScratchFolder&)> make;
        bool renamed;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"nothing", [](const ScratchFolder&) { return true; }, true, {"a.bin"}},
        {"a regular file", [](const ScratchFolder& f) { return WriteText(f.Path() / "a.bin", "old"); }, true,
         {"a.bin"}},
        {"a FIFO", [](const ScratchFolder& f) { return mkfifo(f.Name("a.bin").c_str(), 0644) == 0; }, false,
         {"a.bin", "new"}},
        {"a link to a regular file",
         [](const ScratchFolder& f) { return WriteText(f.Path() / "real.bin", "old") && Link(f, "real.bin", "a.bin"); },
         false, {"a.bin", "new", "real.bin"}},
        {"an empty folder", [](const ScratchFolder& f) { return fs::create_directory(f.Path() / "a.bin"); }, false,
         {"a.bin", "new"}},
    };
    for (const Case& c : cases)
    {
        ScratchFolder folder;
        ASSERT_TRUE(WriteText(folder.Path() / "new", "new") && c.make(folder)) << c.what;
        const fs::file_type before = fs::symlink_status(folder.Path() / "a.bin").type();
        std::error_code problem;
        EXPECT_EQ(platform::RenameIntoPlace(folder.Path() / "new", folder.Path() / "a.bin", problem), c.renamed)
            << c.what;
        EXPECT_EQ(folder.Entries(), c.entries) << c.what;
        if (c.renamed)
        {
            EXPECT_EQ(ReadText(folder.Path() / "a.bin"), "new") << c.what;
            continue;
        }
        EXPECT_EQ(problem, std::errc::file_exists) << c.what;
        EXPECT_EQ(fs::symlink_status(folder.Path() / "a.bin").type(), before) << c.what;
        EXPECT_EQ(ReadText(folder.Path() / "new"), "new") << c.what;
    }
}
#endif

// Which two names reach one file, so that one file would be renamed over
// the other: however the names get there, links that dangle included.
TEST(SafeFile, NamesThatReachOneFile)
{
    struct Case
    {
        const char* what;
        std::function<bool(const ScratchFolder&)> make; // false: cannot be made here
        std::string first;
        std::string second; // both in the test's folder, unless empty
        bool same;
    };
    const auto nothing = [](const ScratchFolder&) { return true; };
    const auto deepFolder = [](const ScratchFolder& f) {
        return fs::create_directories(f.Path() / "sub" / "deep") && FolderLink(f, "sub/deep", "d") &&
               Link(f, "../t.mkv", "d/v.mkv");
    };
    const Case cases[] = {
        {"one name", nothing, "a.mkv", "a.mkv", true},
        {"through ./", nothing, "./a.mkv", "a.mkv", true},
        {"through a folder and ..", [](const ScratchFolder& f) { return fs::create_directory(f.Path() / "sub"); },
         "sub/../a.mkv", "a.mkv", true},
        {"two files", nothing, "a.wav", "a.mkv", false},
        {"a link to the other name, which does not exist yet",
         [](const ScratchFolder& f) { return Link(f, "t.mkv", "v.mkv"); }, "t.mkv", "v.mkv", true},
        {"a link to the other name, which exists",
         [](const ScratchFolder& f) { return WriteText(f.Path() / "t.mkv", "") && Link(f, "t.mkv", "v.mkv"); },
         "v.mkv", "t.mkv", true},
        {"a chain of links that dangles",
         [](const ScratchFolder& f) { return Link(f, "w.mkv", "v.mkv") && Link(f, "t.mkv", "w.mkv"); }, "t.mkv",
         "v.mkv", true},
        {"two links to one file",
         [](const ScratchFolder& f) { return Link(f, "t.mkv", "v.mkv") && Link(f, "t.mkv", "w.mkv"); }, "v.mkv",
         "w.mkv", true},
        {"a link to a third name", [](const ScratchFolder& f) { return Link(f, "x.mkv", "v.mkv"); }, "t.mkv",
         "v.mkv", false},
        {"a linked folder",
         [](const ScratchFolder& f) { return fs::create_directory(f.Path() / "sub") && FolderLink(f, "sub", "d"); },
         "d/a.mkv", "sub/a.mkv", true},
        {"a link's .. in the folder it really is in", deepFolder, "d/v.mkv", "sub/t.mkv", true},
        {"a link's .. not in the folder its path names", deepFolder, "d/v.mkv", "t.mkv", false},
        {"links that loop",
         [](const ScratchFolder& f) { return Link(f, "b.mkv", "a.mkv") && Link(f, "a.mkv", "b.mkv"); }, "a.mkv",
         "b.mkv", false},
#ifdef _WIN32
        {"letters in another case", nothing, "A.MKV", "a.mkv", true},
#else
        {"letters in another case", nothing, "A.MKV", "a.mkv", false},
#endif
    };
    for (const Case& c : cases)
    {
        ScratchFolder folder;
        if (!c.make(folder))
        {
            std::printf("skipped \"%s\": cannot be made here\n", c.what);
            continue;
        }
        EXPECT_EQ(platform::ReachOneFile(folder.Name(c.first), folder.Name(c.second)), c.same) << c.what;
        EXPECT_EQ(platform::ReachOneFile(folder.Name(c.second), folder.Name(c.first)), c.same) << c.what;
    }
    EXPECT_FALSE(platform::ReachOneFile("", "")) << "an empty name reaches no file";
}
}
