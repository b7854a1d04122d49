// corvalen-render refused or failing: one line, the right status, and never
// a file left behind, neither under the name asked for nor a temporary one.

#include "render_process.h"

#include "platform/quoted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const std::string kOut = "@OUT@";     // the output file inside the test's folder
const std::string kFolder = "@FOLDER@"; // the test's folder itself
const std::string kVideo = "@VIDEO@";   // in a message: --video's value, quoted as messages quote values

struct BadInput
{
    std::vector<std::string> args;
    int status;
    std::string message; // @OUT@ and @FOLDER@ as in the arguments
};

std::string QuotedVideo(const std::vector<std::string>& args)
{
    const auto video = std::find(args.begin(), args.end(), "--video");
    return video == args.end() || video + 1 == args.end() ? "" : platform::Quoted(*(video + 1));
}

std::string Substitute(std::string text, const ScratchFolder& folder)
{
    for (const auto& [name, value] : {std::pair<std::string, std::string>{kOut, folder.File("a.wav")},
                                      std::pair<std::string, std::string>{kFolder, folder.Path()}})
    {
        for (std::string::size_type at; (at = text.find(name)) != std::string::npos;)
            text.replace(at, name.size(), value);
    }
    return text;
}

std::string Lines(const std::vector<std::string>& entries)
{
    std::string text;
    for (const std::string& entry : entries)
        text += entry + "\n";
    return text;
}

TEST(RenderFailure, BadInputsGetOneLineAStatusAndNoFile)
{
    const std::string count = "--count must be a whole number from 1 to 1000000, not ";
    const std::string seconds = "--seconds must be a decimal number above 0 and at most 10800, not ";
    const std::string seed = "--seed must be a whole number from 0 to 4294967295, not ";
    const std::string video = "--video must be a name ending in .mp4, .webm or .mkv, not ";
    const std::string loudness = "--loudness must be a loudness in LUFS from -40 to -10, or off, not ";
    const BadInput cases[] = {
        {{"--bogus", "--out", kOut}, 2, "unknown option \"--bogus\"; see --help"},
        {{"--out", kOut, "extra"}, 2, "unexpected argument \"extra\"; see --help"},
        {{"--out", kOut, "--count"}, 2, "--count needs a value; see --help"},
        {{"--out"}, 2, "--out needs a value; see --help"},
        {{"--count", "5"}, 2, "--out FILE or --video FILE is required; see --help"},
        {{"--count", "12abc", "--out", kOut}, 2, count + "\"12abc\""},
        {{"--count", "0", "--out", kOut}, 2, count + "\"0\""},
        {{"--count", "1000001", "--out", kOut}, 2, count + "\"1000001\""},
        {{"--seconds", "0", "--out", kOut}, 2, seconds + "\"0\""},
        {{"--seconds", "-1", "--out", kOut}, 2, seconds + "\"-1\""},
        {{"--seconds", "abc", "--out", kOut}, 2, seconds + "\"abc\""},
        {{"--seconds", "10801", "--out", kOut}, 2, seconds + "\"10801\""},
        {{"--seconds", "0.00001", "--out", kOut}, 2,
         "--seconds must be at least one sample frame (1/44100 of a second), not \"0.00001\""},
        {{"--seed", "x", "--out", kOut}, 2, seed + "\"x\""},
        {{"--seed", "4294967296", "--out", kOut}, 2, seed + "\"4294967296\""},
        {{"--loudness", "", "--out", kOut}, 2, "--loudness needs a value that is not empty; see --help"},
        {{"--loudness", "-41", "--out", kOut}, 2, loudness + "\"-41\""},
        {{"--loudness", "-9.9", "--video", kFolder + "/a.mp4"}, 2, loudness + "\"-9.9\""},
        {{"--out", kOut, "--loudness", "loud"}, 2, loudness + "\"loud\""},
        {{"--out", kOut, "--loudness"}, 2, "--loudness needs a value; see --help"},
        {{"--out", "/nonexistent/dir/a.wav"}, 1,
         "cannot write \"/nonexistent/dir/a.wav\": No such file or directory"},
        {{"--out", kFolder}, 1, "cannot write \"@FOLDER@\": Is a directory"},
        {{"--out", kFolder + "/missing/a.wav"}, 1,
         "cannot write \"@FOLDER@/missing/a.wav\": No such file or directory"},
        // A video: every kind of name refused before anything is written,
        // with or without --out beside it.
        {{"--video", kFolder + "/a.avi", "--out", kOut}, 2, video + kVideo},
        {{"--video", kFolder + "/a"}, 2, video + kVideo},
        {{"--video", kFolder + "/a.mov"}, 2, video + kVideo},
        {{"--video", kFolder + "/a.mkv", "--fps", "0"}, 2, "--fps must be a whole number from 1 to 100, not \"0\""},
        {{"--video", kFolder + "/a.mkv", "--fps", "101"}, 2,
         "--fps must be a whole number from 1 to 100, not \"101\""},
        {{"--video", kFolder + "/a.mkv", "--scale", "9"}, 2, "--scale must be a whole number from 1 to 8, not \"9\""},
        {{"--video", kFolder + "/a.mkv", "--scale", "0"}, 2, "--scale must be a whole number from 1 to 8, not \"0\""},
        {{"--out", kOut, "--fps", "30"}, 2, "--fps needs --video FILE; see --help"},
        {{"--video", kFolder + "/a.mkv", "--out", kFolder + "/a.mkv"}, 2,
         "--out and --video name the same file, \"@FOLDER@/a.mkv\""},
        {{"--video", "/nonexistent/dir/a.mp4"}, 1, "cannot write \"/nonexistent/dir/a.mp4\": No such file or directory"},
        {{"--video", kFolder + "/missing/a.webm", "--out", kOut}, 1,
         "cannot write \"@FOLDER@/missing/a.webm\": No such file or directory"},
        {{"--out", kOut, "--video", kFolder + "/missing/a.mkv"}, 1,
         "cannot write \"@FOLDER@/missing/a.mkv\": No such file or directory"},
    };
    for (const BadInput& c : cases)
    {
        ScratchFolder folder;
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(Substitute(arg, folder));
        const RenderRun run = RunRender(args);
        std::string expected = "corvalen-render: " + Substitute(c.message, folder) + "\n";
        if (expected.find(kVideo) != std::string::npos)
            expected.replace(expected.find(kVideo), kVideo.size(), QuotedVideo(args));
        EXPECT_EQ(run.status, c.status) << expected;
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "") << expected;
        EXPECT_EQ(Lines(folder.Entries()), "") << expected;
    }
}

// A render that runs out of room fails while writing: status 1, the
// system's reason, and its partial file gone.
void ExpectFailedWrite(const RenderRun& run, const ScratchFolder& folder, const std::string& name,
                       const std::string& reason)
{
    EXPECT_EQ(run.status, 1) << name;
    const std::string line = "corvalen-render: cannot write \"" + folder.File(name) + "\": " + reason + "\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_EQ(Lines(folder.Entries()), "") << name;
}

// The sound alone, each kind of video (each over 64 kB in 10 s), and both
// at once, where the video fails (it is written last) and the sound is
// abandoned with it.
struct Outputs
{
    std::vector<std::string> args; // in the test's folder
    std::string failing;
};
const Outputs kOutputs[] = {
    {{"--out", "a.wav"}, "a.wav"},
    {{"--video", "a.mp4"}, "a.mp4"},
    {{"--video", "a.webm"}, "a.webm"},
    {{"--video", "a.mkv", "--scale", "1"}, "a.mkv"},
    {{"--out", "b.wav", "--video", "a.mp4", "--scale", "1"}, ""},
};

std::vector<std::string> RenderArgs(const Outputs& outputs, const ScratchFolder& folder)
{
    std::vector<std::string> args = {"--seed", "1"};
    for (const std::string& arg : outputs.args)
        args.push_back(arg.compare(0, 2, "--") == 0 || std::isdigit(static_cast<unsigned char>(arg[0])) ? arg
                                                                                                   : folder.File(arg));
    return args;
}

// 10 s of sound is 3.5 MB; the file system below holds 64 kB.
TEST(RenderFailure, FullDiskLeavesNoFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    ScratchFolder folder;
    if (mount("corvalen-render-test", folder.Path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const Outputs& outputs : kOutputs)
    {
        const RenderRun run = RunRender(RenderArgs(outputs, folder));
        if (!outputs.failing.empty())
            ExpectFailedWrite(run, folder, outputs.failing, "No space left on device");
        else
            EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(folder.Entries()), "");
    }
    umount(folder.Path().c_str());
}

// The same without root: a file size limit. The program must not die of
// the limit's signal, which would leave its temporary file behind.
TEST(RenderFailure, FileSizeLimitLeavesNoFile)
{
    for (const Outputs& outputs : kOutputs)
    {
        ScratchFolder folder;
        const RenderRun run = RunRender(RenderArgs(outputs, folder), [] {
            const rlimit limit = {64 * 1024, 64 * 1024};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
        EXPECT_EQ(run.signal, 0);
        if (!outputs.failing.empty())
            ExpectFailedWrite(run, folder, outputs.failing, "File too large");
        else
            EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(folder.Entries()), "");
    }
}

struct Stop
{
    const char* how;
    int signalNumber;
    bool throughClosedStderr; // else sent by kill once the render is under way
};

// A render whose stderr is a pipe nobody reads any more: its first line
// there raises SIGPIPE.
RenderRun RenderIntoClosedPipe(const std::vector<std::string>& args)
{
    return RunRender(args, [] {
        int ends[2];
        if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDERR_FILENO) < 0)
            std::_Exit(126);
        std::signal(SIGPIPE, SIG_DFL);
    });
}

RenderRun RenderUntilSignalled(const std::vector<std::string>& args, const ScratchFolder& folder, int signalNumber)
{
    ScratchFolder streams;
    const pid_t child = StartRender(args, streams.File("stderr"));
    // The temporary file appears once the render has started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (folder.Entries().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(folder.Entries().empty()) << "the render never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(child, signalNumber);
    return WaitRender(child, streams.File("stderr"));
}

// Stopped halfway, a render removes what it wrote and dies of the signal,
// so that whoever stopped it sees that it did not finish. Every signal that
// ends a program by default is one way of stopping it.
TEST(RenderFailure, InterruptedRenderLeavesNoFile)
{
    const Stop stops[] = {
        {"Ctrl+C", SIGINT, false},
        {"kill", SIGTERM, false},
        {"a closed terminal", SIGHUP, false},
        {"Ctrl+\\", SIGQUIT, false},
        {"a user signal", SIGUSR1, false},
        {"an alarm", SIGALRM, false},
        {"a real-time signal", SIGRTMIN, false},
        {"stderr on a pipe whose reader has gone", SIGPIPE, true},
    };
    for (const Stop& stop : stops)
    {
        ScratchFolder folder;
        const std::vector<std::string> args = {"--seconds", "10800", "--seed", "1", "--out", folder.File("a.wav")};
        const RenderRun run = stop.throughClosedStderr ? RenderIntoClosedPipe(args)
                                                       : RenderUntilSignalled(args, folder, stop.signalNumber);
        EXPECT_FALSE(run.exited) << stop.how;
        EXPECT_EQ(run.signal, stop.signalNumber) << stop.how;
        EXPECT_EQ(Lines(folder.Entries()), "") << stop.how;
    }
    // A video's encoder on its own thread stops as well, whatever it was doing.
    for (const Stop& stop : {stops[0], stops[1], stops[7]})
    {
        ScratchFolder folder;
        const std::vector<std::string> args = {"--seconds", "10800", "--seed", "1", "--out", folder.File("a.wav"),
                                               "--video", folder.File("a.mp4")};
        const RenderRun run = stop.throughClosedStderr ? RenderIntoClosedPipe(args)
                                                       : RenderUntilSignalled(args, folder, stop.signalNumber);
        EXPECT_FALSE(run.exited) << stop.how << " (video)";
        EXPECT_EQ(run.signal, stop.signalNumber) << stop.how << " (video)";
        EXPECT_EQ(Lines(folder.Entries()), "") << stop.how << " (video)";
    }
}

// Whatever was under the name stays as it was when a render fails.
TEST(RenderFailure, FailedRenderKeepsTheOldFile)
{
    ScratchFolder folder;
    const std::string out = folder.File("a.wav");
    ASSERT_EQ(RunRender({"--seconds", "1", "--seed", "1", "--out", out}).status, 0);
    const std::string before = ReadBytes(out);
    const RenderRun run = RunRender({"--seed", "2", "--out", out}, [] {
        const rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(ReadBytes(out) == before);
    EXPECT_EQ(Lines(folder.Entries()), "a.wav\n");
}
}
