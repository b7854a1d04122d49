// The WAV writer on its own, in every build (the core, the sanitizers,
// Windows under Wine): the bytes of the file, and that it appears only once
// complete, whatever its name.

#include "wav/wav_file.h"

#include "wav/wav_header.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A folder of its own, removed with everything in it.
class WavFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock's tick count sets apart the folders of tests that start at different moments.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        m_folder = fs::temp_directory_path() / ("corvalen-wav-test-" + std::to_string(now));
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        // With an error_code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // A UTF-8 name inside the folder, as the command line gives it.
    std::string Name(const std::string& leaf) const { return (m_folder / fs::u8path(leaf)).u8string(); }

    // Hidden files are listed too, so a leftover temporary file shows up here. The iterator's
    // order is unspecified, so a test that expects several entries would have to sort them first.
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> entries;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
            entries.push_back(entry.path().filename().u8string());
        return entries;
    }

    // A file that cannot be opened gives an empty vector, so a missing file fails the comparison
    // instead of throwing.
    static std::vector<unsigned char> Bytes(const std::string& name)
    {
        std::ifstream in(fs::u8path(name), std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // What the file must hold: the header for `frames`, then the samples
    // as little-endian IEEE floats.
    static std::vector<unsigned char> Expected(unsigned long long frames, const std::vector<float>& samples)
    {
        const WavHeader header = MakeWavHeader(frames);
        std::vector<unsigned char> bytes(header.begin(), header.end());
        for (float sample : samples)
        {
            // Copying the bits keeps the sign of -0.0f, and the shifts put the low byte first
            // whatever the host's byte order: 0.5f is 0x3F000000 and becomes 00 00 00 3F.
            unsigned bits;
            std::memcpy(&bits, &sample, sizeof bits);
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<unsigned char>(bits >> (8 * i)));
        }
        return bytes;
    }

    fs::path m_folder;
};

// Eight floats make the four stereo frames of kFrames. Two values catch a writer that converts
// samples on the way: -0.0f differs from 0.0f only in its sign bit, and 3.0e-8f is less than half
// a step of 24-bit samples, so rounding to those would lose it.
const std::vector<float> kSamples = {0.5f, -0.25f, 1.0f, -1.0f, 0.0f, -0.0f, 3.0e-8f, 0.125f};
const unsigned long kFrames = 4;

TEST_F(WavFileTest, AppearsWhenCommittedWithItsHeaderAndSamples)
{
    const std::string name = Name("Ünï-设备.wav");
    WavFile file(name);
    std::string error;
    ASSERT_TRUE(file.Open(kFrames, error)) << error;
    ASSERT_TRUE(file.Write(kSamples.data(), kFrames, error)) << error;
    // Until then, only the hidden temporary file is there.
    const std::vector<std::string> during = Entries();
    ASSERT_EQ(during.size(), 1u);
    // The prefix has exactly ten characters, the length compared here; the rest of the temporary
    // name is left open.
    EXPECT_EQ(during.front().compare(0, 10, ".corvalen-"), 0) << during.front();
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ(Entries(), std::vector<std::string>{"Ünï-设备.wav"});
    EXPECT_EQ(Bytes(name), Expected(kFrames, kSamples));
}

TEST_F(WavFileTest, OfUnknownLengthGetsTheLengthWrittenAtTheEnd)
{
    const std::string name = Name("long.wav");
    WavFile file(name);
    std::string error;
    ASSERT_TRUE(file.OpenOfUnknownLength(error)) << error;
    ASSERT_TRUE(file.Write(kSamples.data(), 1, error)) << error;
    // Write counts frames while the pointer counts floats: the first call took one frame, so this
    // one starts two floats on and writes the other three.
    ASSERT_TRUE(file.Write(kSamples.data() + 2, kFrames - 1, error)) << error;
    ASSERT_TRUE(file.Commit(error)) << error;
    // The result must match, byte for byte, a file whose length was known from the start.
    EXPECT_EQ(Bytes(name), Expected(kFrames, kSamples));
}

TEST_F(WavFileTest, ReplacesAFileOnlyOnceComplete)
{
    const std::string name = Name("old.wav");
    // The temporary stream is closed at the end of this statement, so "old" is on disk before the
    // writer starts.
    std::ofstream(fs::u8path(name)) << "old";
    WavFile file(name);
    std::string error;
    ASSERT_TRUE(file.Open(kFrames, error)) << error;
    ASSERT_TRUE(file.Write(kSamples.data(), kFrames, error)) << error;
    // Even with every sample written, the old content must stay readable until Commit.
    EXPECT_EQ(Bytes(name), (std::vector<unsigned char>{'o', 'l', 'd'}));
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ(Bytes(name), Expected(kFrames, kSamples));
    // One entry means that the temporary file has gone, not stayed beside the result.
    EXPECT_EQ(Entries().size(), 1u);
}

// Every failure and every file given up leaves the folder as it was.
TEST_F(WavFileTest, AFailureOrAnAbandonedFileLeavesNothing)
{
    std::string error;
    {
        // Leaving the inner scope destroys the writer with two of its four frames written and no
        // Commit, so the clean-up tested here is the destructor's.
        WavFile abandoned(Name("a.wav"));
        ASSERT_TRUE(abandoned.Open(kFrames, error)) << error;
        ASSERT_TRUE(abandoned.Write(kSamples.data(), 2, error)) << error;
    }
    EXPECT_TRUE(Entries().empty());

    WavFile tooLong(Name("b.wav"));
    ASSERT_TRUE(tooLong.Open(1, error)) << error;
    // Two frames are offered where one was announced. The writer is still alive when the folder is
    // checked next, so the failed Write itself must have removed the temporary file.
    EXPECT_FALSE(tooLong.Write(kSamples.data(), 2, error));
    EXPECT_EQ(error, "cannot write \"" + Name("b.wav") + "\": more samples than the header announces");
    EXPECT_TRUE(Entries().empty());

    WavFile tooShort(Name("c.wav"));
    ASSERT_TRUE(tooShort.Open(kFrames, error)) << error;
    ASSERT_TRUE(tooShort.Write(kSamples.data(), 1, error)) << error;
    // One frame of the announced four was written, so Commit must refuse and clean up rather than
    // publish a file whose header is wrong.
    EXPECT_FALSE(tooShort.Commit(error));
    EXPECT_TRUE(Entries().empty());

    // A folder already bears the target's name, and Open must notice that before any sample is
    // written. The expected text is built from the error code because its wording differs between
    // platforms.
    fs::create_directory(m_folder / "folder");
    WavFile folder(Name("folder"));
    EXPECT_FALSE(folder.Open(kFrames, error));
    EXPECT_EQ(error, "cannot write \"" + Name("folder") + "\": " +
                         std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder"});

    // The parent folder does not exist, and the unchanged listing shows that Open did not create
    // it.
    WavFile missing(Name("missing/d.wav"));
    EXPECT_FALSE(missing.Open(kFrames, error));
    EXPECT_EQ(Entries(), std::vector<std::string>{"folder"});
}
}
