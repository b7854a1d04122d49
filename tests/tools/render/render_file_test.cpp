// What corvalen-render writes, read back from the file.

#include "render_process.h"

#include "sound/output/stream_callback.h"
#include "sound/output/stream_watcher.h"
#include "field/scheduled_field.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned long kStreamBuffer = StreamWatcher::kFramesPerBuffer;

RenderRun Render(const std::string& out, const std::string& seed, const std::string& count = "100",
                 const std::string& seconds = "2")
{
    std::vector<std::string> args = {"--count", count, "--seconds", seconds, "--out", out};
    if (!seed.empty())
        args.insert(args.end(), {"--seed", seed});
    return RunRender(args);
}

// What the stream would play: its callback asked for 256-frame buffers, the
// field's frames run at the same sample positions the renderer uses, so a
// buffer that spans a field step is mixed in two calls around it.
std::vector<float> LiveStream(int count, std::uint32_t seed, unsigned long long frames)
{
    ScheduledField field(count, seed);
    CallbackState state(field.Voices(), nullptr);
    state.holdsTheVoices.store(true);
    std::vector<float> samples(static_cast<size_t>(frames * StreamFormat::kChannels));
    for (unsigned long long bufferStart = 0; bufferStart < frames; bufferStart += kStreamBuffer)
    {
        const unsigned long long bufferEnd = std::min(bufferStart + kStreamBuffer, frames);
        for (unsigned long long position = bufferStart; position < bufferEnd;)
        {
            const unsigned long stretch = static_cast<unsigned long>(
                std::min<unsigned long long>(field.PrepareFor(position), bufferEnd - position));
            StreamCallback(nullptr, &samples[static_cast<size_t>(position * StreamFormat::kChannels)], stretch, nullptr, 0, &state);
            position += stretch;
        }
    }
    return samples;
}

// Waits for the clock's next second: a file that records when it was
// written (WAV files may) then differs from one written before.
void NextSecond()
{
    const std::time_t start = std::time(nullptr);
    while (std::time(nullptr) == start)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(RenderFile, SameSeedGivesTheSameBytesAndAnotherSeedDoesNot)
{
    ScratchFolder folder;
    ASSERT_EQ(Render(folder.File("a.wav"), "1").status, 0);
    NextSecond();
    ASSERT_EQ(Render(folder.File("b.wav"), "1").status, 0);
    ASSERT_EQ(Render(folder.File("c.wav"), "2").status, 0);
    const std::string a = ReadBytes(folder.File("a.wav"));
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadBytes(folder.File("b.wav"))) << "seed 1 twice gave different files";
    EXPECT_FALSE(a == ReadBytes(folder.File("c.wav"))) << "seeds 1 and 2 gave the same file";
}

// The mix shared out between threads gives the same file: 3,000 voices
// (94 groups of 32, the last one short) over several field steps, on one,
// two and three threads (more than this machine may have).
TEST(RenderFile, AnyNumberOfThreadsGivesTheSameBytes)
{
    ScratchFolder folder;
    std::string first;
    for (const char* threads : {"1", "2", "3"})
    {
        const std::string file = folder.File(std::string("t") + threads + ".wav");
        const RenderRun run =
            RunRender({"--count", "3000", "--seconds", "0.3", "--seed", "9", "--threads", threads, "--out", file});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string bytes = ReadBytes(file);
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(bytes == first) << threads << " threads gave another file";
    }
}

// Started with stderr closed, the file must not take its place and get
// the program's messages among its samples.
TEST(RenderFile, ClosedStderrStaysOutOfTheFile)
{
    ScratchFolder folder;
    ASSERT_EQ(Render(folder.File("a.wav"), "1").status, 0);
    const RenderRun run = RunRender({"--count", "100", "--seconds", "2", "--seed", "1", "--out", folder.File("b.wav")},
                                    [] { close(STDERR_FILENO); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(ReadBytes(folder.File("a.wav")) == ReadBytes(folder.File("b.wav")));
}

// Without --seed the time is the seed; the one printed repeats the render.
TEST(RenderFile, PrintedSeedRepeatsARenderWithoutSeed)
{
    ScratchFolder folder;
    const RenderRun first = Render(folder.File("a.wav"), "");
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string prefix = "corvalen-render: seed ";
    ASSERT_EQ(first.err.compare(0, prefix.size(), prefix), 0) << first.err;
    const std::string seed = first.err.substr(prefix.size(), first.err.find('\n') - prefix.size());
    ASSERT_EQ(Render(folder.File("b.wav"), seed).status, 0);
    EXPECT_TRUE(ReadBytes(folder.File("a.wav")) == ReadBytes(folder.File("b.wav"))) << "seed " << seed;
}

TEST(RenderFile, FormatLengthAndTheSilentFirstFieldStep)
{
    ScratchFolder folder;
    ASSERT_EQ(Render(folder.File("a.wav"), "1", "100", "1.2345").status, 0);
    const WavContents wav = ReadWav(folder.File("a.wav"));
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // 1.2345 s x 44100 = 54441.45, rounded down.
    ASSERT_EQ(wav.samples.size(), 54441u * 2);

    // The first field step only launches the particles: every voice silent.
    const auto firstStretchEnd = wav.samples.begin() + 441 * 2;
    EXPECT_TRUE(std::all_of(wav.samples.begin(), firstStretchEnd, [](float s) { return s == 0.0f; }));
    // From the second frame on the launched particles are heard, on both sides.
    const auto secondStretchEnd = firstStretchEnd + 441 * 2;
    int left = 0;
    int right = 0;
    for (auto s = firstStretchEnd; s != secondStretchEnd; s += 2)
    {
        left += s[0] != 0.0f;
        right += s[1] != 0.0f;
    }
    EXPECT_GT(left, 400);
    EXPECT_GT(right, 400);
}

struct LiveCase
{
    int count;
    std::uint32_t seed;
    const char* seconds;
    unsigned long long frames;
};

// Bit for bit what the live callback plays: lengths that end inside a
// stream buffer and inside a field step, one voice and many.
TEST(RenderFile, SamplesAreWhatTheLiveCallbackPlays)
{
    const LiveCase cases[] = {
        {100, 1, "3", 3 * 44100},
        {1, 4294967295u, "2.0001", 2 * 44100 + 4},
        {37, 0, "1.5", 66150},
        {5, 7, "0.0000227", 1}, // the shortest render: one sample frame
    };
    for (const LiveCase& c : cases)
    {
        ScratchFolder folder;
        const RenderRun run = Render(folder.File("a.wav"), std::to_string(c.seed), std::to_string(c.count), c.seconds);
        ASSERT_EQ(run.status, 0) << run.err;
        const WavContents wav = ReadWav(folder.File("a.wav"));
        const std::vector<float> live = LiveStream(c.count, c.seed, c.frames);
        ASSERT_EQ(wav.samples.size(), live.size()) << "count " << c.count;
        const auto mismatch = std::mismatch(live.begin(), live.end(), wav.samples.begin(),
                                            [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; });
        EXPECT_TRUE(mismatch.first == live.end())
            << "count " << c.count << ": first difference at sample frame " << (mismatch.first - live.begin()) / 2;
        if (c.frames > ScheduledField::kSampleFramesPerStep)
        {
            EXPECT_TRUE(std::any_of(live.begin(), live.end(), [](float s) { return s != 0.0f; }));
        }
    }
}

std::string ToolSays(const std::string& command)
{
    std::string said;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            said.append(buffer, got);
        pclose(pipe);
    }
    return said;
}

// sox reads a float WAV file without its fmt chunk's extension size only
// with a warning; every render must open cleanly.
TEST(RenderFile, SoxReadsItWithoutAWarning)
{
    if (std::system("command -v soxi >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    ScratchFolder folder;
    ASSERT_EQ(Render(folder.File("a.wav"), "1", "100", "0.5").status, 0);
    const std::string info = ToolSays("soxi '" + folder.File("a.wav") + "'");
    EXPECT_NE(info.find("32-bit Floating Point PCM"), std::string::npos) << info;
    EXPECT_NE(info.find("22050 samples"), std::string::npos) << info;
    EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
    const std::string levels = ToolSays("sox '" + folder.File("a.wav") + "' -n stat");
    EXPECT_NE(levels.find("Length (seconds):      0.500000"), std::string::npos) << levels;
    EXPECT_EQ(levels.find("WARN"), std::string::npos) << levels;
}

TEST(RenderFile, ProgressBarOnlyOnATerminal)
{
    ScratchFolder folder;
    const RenderRun plain = Render(folder.File("a.wav"), "3", "10", "1");
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "corvalen-render: seed 3\n");
    EXPECT_EQ(plain.out, "");

    const RenderRun shown = RunRenderOnTerminal({"--count", "10", "--seconds", "1", "--seed", "3", "--out",
                                                 folder.File("b.wav")});
    ASSERT_EQ(shown.status, 0) << shown.out;
    EXPECT_NE(shown.out.find("corvalen-render: seed 3"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("100% [##############################]"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("real time"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("0:00 left"), std::string::npos) << shown.out;
    EXPECT_TRUE(ReadBytes(folder.File("a.wav")) == ReadBytes(folder.File("b.wav")));
}

TEST(RenderFile, HelpWritesNothing)
{
    ScratchFolder folder;
    const RenderRun run = RunRender({"--help", "--out", folder.File("a.wav")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.compare(0, 22, "Usage: corvalen-render"), 0) << run.out;
    for (const char* option : {"--count", "--seconds", "--seed", "--out", "--help"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(folder.Entries().empty());
}
}
