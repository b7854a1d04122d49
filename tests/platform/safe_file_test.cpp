// SafeFile's positioned writes and reads, as a muxer uses them: it goes
// back to fill in sizes and reads back what it wrote to move it, and the
// next plain write still appends; a device's name is refused before any
// file is made. Every build, the Windows one under Wine, where the file
// pointer must be put back at the end and NUL passes for a regular file in
// the C++ library's eyes.

#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace
{
TEST(SafeFile, WritesAtAnOffsetReadsBackAndStillAppends)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    const fs::path folder = fs::temp_directory_path() / ("corvalen-safe-file-test-" + std::to_string(now));
    fs::create_directories(folder);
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
    std::ifstream in(fs::u8path(name), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "abXYefghijk");
    in.close();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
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
}
