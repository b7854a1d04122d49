// Where corvalen-render may write and what it leaves there: a link keeps
// pointing at the file that was written, an existing file keeps its
// permissions, and what is not a regular file is never touched, even when
// it is made at the name while the render runs; two names that reach one
// file through a link are refused.

#include "render_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
const unsigned long kFrames = 4410; // --seconds 0.1

mode_t NewFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    return file != nullptr && std::fputs(text.c_str(), file) >= 0 && std::fclose(file) == 0;
}

struct Destination
{
    const char* what;
    std::string out;                               // the name given to --out, in the test's folder
    std::function<bool(const ScratchFolder&)> prepare; // false: cannot be set up here
    std::string written;                           // where the WAV file must land; empty when refused
    mode_t mode;                                   // its permission bits
    std::vector<std::string> entries;              // the folder's names afterwards
    mode_t type;                                   // S_IFLNK etc.: what "out" still is (0: not checked)
};

std::string Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names)
        text += name + "\n";
    return text;
}

mode_t TypeOf(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

mode_t PermissionsOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(RenderDestination, WritesWhatTheNameStandsForAndNeverReplacesASpecialFile)
{
    const std::string longName = std::string(251, 'n') + ".wav"; // 255 bytes, the longest a name can be
    const auto nothing = [](const ScratchFolder&) { return true; };
    const Destination cases[] = {
        {"a new file", "a.wav", nothing, "a.wav", NewFileMode(), {"a.wav"}, S_IFREG},
        {"an existing private file", "a.wav",
         [](const ScratchFolder& f) { return WriteText(f.File("a.wav"), "old") && chmod(f.File("a.wav").c_str(), 0600) == 0; },
         "a.wav", 0600, {"a.wav"}, S_IFREG},
        {"a symbolic link to a file", "link.wav",
         [](const ScratchFolder& f) {
             return WriteText(f.File("real.wav"), "old") && chmod(f.File("real.wav").c_str(), 0640) == 0 &&
                    symlink("real.wav", f.File("link.wav").c_str()) == 0;
         },
         "real.wav", 0640, {"link.wav", "real.wav"}, S_IFLNK},
        {"a dangling link into a subfolder", "link.wav",
         [](const ScratchFolder& f) {
             return mkdir(f.File("sub").c_str(), 0755) == 0 && symlink("sub/real.wav", f.File("link.wav").c_str()) == 0;
         },
         "sub/real.wav", NewFileMode(), {"link.wav", "sub"}, S_IFLNK},
        {"the longest name", longName, nothing, longName, NewFileMode(), {longName}, S_IFREG},
        {"a FIFO", "fifo", [](const ScratchFolder& f) { return mkfifo(f.File("fifo").c_str(), 0644) == 0; }, "", 0,
         {"fifo"}, S_IFIFO},
        {"a link to a FIFO", "link.wav",
         [](const ScratchFolder& f) {
             return mkfifo(f.File("fifo").c_str(), 0644) == 0 && symlink("fifo", f.File("link.wav").c_str()) == 0;
         },
         "", 0, {"fifo", "link.wav"}, S_IFLNK},
        {"a device node (a copy of /dev/null)", "null",
         [](const ScratchFolder& f) {
             return geteuid() == 0 && mknod(f.File("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         "", 0, {"null"}, S_IFCHR},
    };
    for (const Destination& c : cases)
    {
        ScratchFolder folder;
        if (!c.prepare(folder))
        {
            std::printf("skipped \"%s\": cannot be made here\n", c.what);
            continue;
        }
        const std::string out = folder.File(c.out);
        const RenderRun run = RunRender({"--seconds", "0.1", "--seed", "1", "--out", out});
        EXPECT_EQ(Sorted(folder.Entries()), Sorted(c.entries)) << c.what;
        EXPECT_EQ(TypeOf(out), c.type) << c.what;
        if (c.written.empty())
        {
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_EQ(run.err,
                      "corvalen-render: cannot write \"" + out + "\": it is not a regular file; only regular files are replaced\n")
                << c.what;
            continue;
        }
        EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
        EXPECT_EQ(ReadWav(folder.File(c.written)).samples.size(), kFrames * 2) << c.what;
        EXPECT_EQ(PermissionsOf(folder.File(c.written)), c.mode) << c.what;
        if (c.written == "sub/real.wav")
        {
            EXPECT_EQ(Sorted(FolderEntries(folder.File("sub"))), "real.wav\n") << c.what;
        }
    }
}

// A video goes through the same safe file: a link keeps pointing at the
// video, which keeps the replaced file's permissions, and a FIFO is refused.
TEST(RenderDestination, AVideoGoesWhereTheNameLeadsAndNeverOverASpecialFile)
{
    ScratchFolder folder;
    ASSERT_TRUE(WriteText(folder.File("real.mkv"), "old") && chmod(folder.File("real.mkv").c_str(), 0640) == 0 &&
                symlink("real.mkv", folder.File("link.mkv").c_str()) == 0 && mkfifo(folder.File("fifo.mp4").c_str(), 0644) == 0);
    const RenderRun written = RunRender({"--seconds", "0.1", "--scale", "1", "--video", folder.File("link.mkv")});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(TypeOf(folder.File("link.mkv")), static_cast<mode_t>(S_IFLNK));
    EXPECT_EQ(PermissionsOf(folder.File("real.mkv")), static_cast<mode_t>(0640));
    EXPECT_EQ(ReadBytes(folder.File("real.mkv")).compare(0, 4, "\x1a\x45\xdf\xa3"), 0) << "not a Matroska file";

    const RenderRun refused = RunRender({"--seconds", "0.1", "--out", folder.File("a.wav"), "--video", folder.File("fifo.mp4")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "corvalen-render: cannot write \"" + folder.File("fifo.mp4") +
                               "\": it is not a regular file; only regular files are replaced\n");
    EXPECT_EQ(Sorted(folder.Entries()), "fifo.mp4\nlink.mkv\nreal.mkv\n");
}

// A normal user meets /dev/null itself; only root could replace it, and the
// test never tries that.
TEST(RenderDestination, DevNullIsRefusedNotDenied)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "as root the copy in the table above stands for it";
    const RenderRun run = RunRender({"--seconds", "0.1", "--out", "/dev/null"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "corvalen-render: cannot write \"/dev/null\": it is not a regular file; only regular files are replaced\n");
}

bool HasTemporaryFile(const ScratchFolder& folder)
{
    const std::vector<std::string> names = folder.Entries();
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.rfind(".corvalen-", 0) == 0; });
}

// A FIFO made at the name while the render runs, or a link to /dev/null
// swapped in, is kept: the render fails with one line and status 1 and
// removes its temporary file. The render is held (SIGSTOP) while its
// temporary file exists, the special file made, and the render let go.
TEST(RenderDestination, ASpecialFileMadeDuringTheRenderIsKept)
{
    struct Made
    {
        const char* what;
        std::vector<std::string> args; // the name is the folder's "a" + the option's extension
        std::string name;
        std::function<bool(const std::string&)> make;
        mode_t type;
    };
    const auto fifo = [](const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; };
    const auto linkToNull = [](const std::string& path) {
        return (unlink(path.c_str()) == 0 || errno == ENOENT) && symlink("/dev/null", path.c_str()) == 0;
    };
    const std::vector<std::string> wav = {"--count", "1000", "--seconds", "30", "--out"};
    const std::vector<std::string> video = {"--seconds", "2", "--scale", "1", "--fps", "10", "--video"};
    const Made cases[] = {
        {"a FIFO at --out's name", wav, "a.wav", fifo, S_IFIFO},
        {"a FIFO at --video's name", video, "a.mp4", fifo, S_IFIFO},
        {"a link to /dev/null at --out's name", wav, "a.wav", linkToNull, S_IFLNK},
        {"a link to /dev/null over the video being replaced", video, "a.mkv", linkToNull, S_IFLNK},
    };
    for (const Made& c : cases)
    {
        ScratchFolder folder;
        ScratchFolder streams;
        const std::string name = folder.File(c.name);
        if (c.name == "a.mkv")
        {
            ASSERT_EQ(RunRender({"--seconds", "0.1", "--scale", "1", "--video", name}).status, 0) << c.what;
        }
        std::vector<std::string> args = {"--seed", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(name);
        const pid_t child = StartRender(args, streams.File("stderr"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!HasTemporaryFile(folder) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, SIGSTOP);
        int status = 0;
        waitpid(child, &status, WUNTRACED);
        const bool held = WIFSTOPPED(status) && HasTemporaryFile(folder);
        EXPECT_TRUE(held) << c.what << ": the render was not held while writing";
        EXPECT_TRUE(c.make(name)) << c.what;
        kill(child, SIGCONT);
        const RenderRun run = WaitRender(child, streams.File("stderr"));
        if (!held)
            continue;
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, "corvalen-render: seed 1\ncorvalen-render: cannot write \"" + name +
                               "\": it is not a regular file; only regular files are replaced\n")
            << c.what;
        EXPECT_EQ(TypeOf(name), c.type) << c.what;
        EXPECT_EQ(Sorted(folder.Entries()), c.name + "\n") << c.what;
    }
}

// The names reach one file through a link that does not exist yet, a chain
// of links, or a link to the other's name: the WAV file would be renamed
// over the video. A usage error, before anything is written.
TEST(RenderDestination, NamesThatReachOneFileAreRefused)
{
    struct Pair
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // target, name
        std::string out;
        std::string video;
    };
    const Pair pairs[] = {
        {"a dangling link to --out's name", {{"t.mkv", "v.mkv"}}, "t.mkv", "v.mkv"},
        {"a chain of links", {{"w.mkv", "v.mkv"}, {"t.mkv", "w.mkv"}}, "t.mkv", "v.mkv"},
        {"--out through a link to --video's name", {{"v.mkv", "t.wav"}}, "t.wav", "v.mkv"},
    };
    for (const Pair& p : pairs)
    {
        ScratchFolder folder;
        std::string entries;
        for (const auto& [target, name] : p.links)
        {
            ASSERT_EQ(symlink(target.c_str(), folder.File(name).c_str()), 0) << p.what;
            entries += name + "\n";
        }
        const RenderRun run = RunRender(
            {"--count", "10", "--seconds", "0.3", "--seed", "1", "--out", folder.File(p.out), "--video", folder.File(p.video)});
        EXPECT_EQ(run.status, 2) << p.what;
        EXPECT_EQ(run.err, "corvalen-render: --out and --video name the same file, \"" + folder.File(p.out) + "\"\n")
            << p.what;
        std::vector<std::string> names;
        for (const auto& link : p.links)
            names.push_back(link.second);
        EXPECT_EQ(Sorted(folder.Entries()), Sorted(names)) << p.what << ": the links only";
    }
}
}
