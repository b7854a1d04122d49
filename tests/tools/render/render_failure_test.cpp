// corvalen-render refused or failing: one line, the right status, and never
// a file left behind, neither under the name asked for nor a temporary one.

#include "render_process.h"

#include <gtest/gtest.h>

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

struct BadInput
{
    std::vector<std::string> args;
    int status;
    std::string message; // @OUT@ and @FOLDER@ as in the arguments
};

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
    const BadInput cases[] = {
        {{"--bogus", "--out", kOut}, 2, "unknown option \"--bogus\"; see --help"},
        {{"--out", kOut, "extra"}, 2, "unexpected argument \"extra\"; see --help"},
        {{"--out", kOut, "--count"}, 2, "--count needs a value; see --help"},
        {{"--out"}, 2, "--out needs a value; see --help"},
        {{"--count", "5"}, 2, "--out FILE is required; see --help"},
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
        {{"--out", "/nonexistent/dir/a.wav"}, 1,
         "cannot write \"/nonexistent/dir/a.wav\": No such file or directory"},
        {{"--out", kFolder}, 1, "cannot write \"@FOLDER@\": Is a directory"},
        {{"--out", kFolder + "/missing/a.wav"}, 1,
         "cannot write \"@FOLDER@/missing/a.wav\": No such file or directory"},
    };
    for (const BadInput& c : cases)
    {
        ScratchFolder folder;
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(Substitute(arg, folder));
        const RenderRun run = RunRender(args);
        const std::string expected = "corvalen-render: " + Substitute(c.message, folder) + "\n";
        EXPECT_EQ(run.status, c.status) << expected;
        EXPECT_EQ(run.err, expected);
        EXPECT_EQ(run.out, "") << expected;
        EXPECT_EQ(Lines(folder.Entries()), "") << expected;
    }
}

// A render that runs out of room fails while writing: status 1, the
// system's reason, and its partial file gone.
void ExpectFailedWrite(const RenderRun& run, const ScratchFolder& folder, const std::string& reason)
{
    EXPECT_EQ(run.status, 1);
    const std::string line = "corvalen-render: cannot write \"" + folder.File("a.wav") + "\": " + reason + "\n";
    EXPECT_NE(run.err.find(line), std::string::npos) << run.err;
    EXPECT_EQ(Lines(folder.Entries()), "");
}

// 10 s of sound is 3.5 MB; the file system below holds 64 kB.
TEST(RenderFailure, FullDiskLeavesNoFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    ScratchFolder folder;
    if (mount("corvalen-render-test", folder.Path().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    const RenderRun run = RunRender({"--seed", "1", "--out", folder.File("a.wav")});
    ExpectFailedWrite(run, folder, "No space left on device");
    umount(folder.Path().c_str());
}

// The same without root: a file size limit. The program must not die of
// the limit's signal, which would leave its temporary file behind.
TEST(RenderFailure, FileSizeLimitLeavesNoFile)
{
    ScratchFolder folder;
    const RenderRun run = RunRender({"--seed", "1", "--out", folder.File("a.wav")}, [] {
        const rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.signal, 0);
    ExpectFailedWrite(run, folder, "File too large");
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
