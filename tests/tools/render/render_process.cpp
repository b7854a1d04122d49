/*
 * Runs the built corvalen-render as a child process and hands back how it ended and what it
 * printed. Each way of starting it builds the argument vector before forking, redirects streams in
 * the child and ends in ExecRender; the parent then uses Collect to turn the wait status into a
 * RenderRun. RunRender and RunRenderOnTerminal do all of this in one call, while StartRender and
 * WaitRender split it so that a test can act on the running program. The remaining functions
 * manage scratch folders and read results back from disk.
 */
#include "render_process.h"

#include <sndfile.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The returned pointers point into storage, so storage must outlive them and stay unchanged. They
// are taken only once it is complete, because growing the vector would move the strings. The final
// null is the end mark execv requires.
std::vector<char*> ArgumentVector(const std::vector<std::string>& args, std::vector<std::string>& storage)
{
    storage.assign(1, CORVALEN_RENDER_PROGRAM);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    return argv;
}

// Far longer than any render here takes, even under a sanitizer: a program
// that hangs dies of the alarm and its test fails instead of stalling the run.
const unsigned kHungSeconds = 300;

[[noreturn]] void ExecRender(std::vector<char*>& argv)
{
    // A pending alarm survives execv, so it goes on counting inside the new program.
    alarm(kHungSeconds);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _Exit skips the exit handlers and buffered output the child
    // copied from the test process.
    std::_Exit(127);
}

void Collect(pid_t child, RenderRun& run)
{
    int status = 0;
    // A signal that interrupts the wait is no result, so the wait is repeated.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        ;
    // A program that exits with 3 gives exited true, status 3 and signal 0; one killed by SIGTERM
    // gives exited false, status -1 and signal SIGTERM.
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Called by nftw for each entry; a result other than 0 ends the walk, so a failed removal leaves
// the rest in place.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return std::remove(path);
}
}

ScratchFolder::ScratchFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/corvalen-render-XXXXXX";
    // mkdtemp overwrites the X's in place, so afterwards pattern holds the real path.
    if (mkdtemp(&pattern[0]) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // FTW_DEPTH visits a folder after its contents, as it must be empty to be removed. FTW_PHYS
    // removes symbolic links without following them out of the folder.
    nftw(m_path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

std::vector<std::string> ScratchFolder::Entries() const
{
    return FolderEntries(m_path);
}

// A folder that cannot be opened gives the same empty list as an empty one. The order is that of
// readdir, not sorted.
std::vector<std::string> FolderEntries(const std::string& path)
{
    std::vector<std::string> names;
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr)
        return names;
    while (const dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(folder);
    return names;
}

RenderRun RunRender(const std::vector<std::string>& args, const std::function<void()>& inChild)
{
    // Lives until the return, so both files are read before it is removed. The child never runs
    // its destructor, as it leaves through exec or _Exit.
    ScratchFolder streams;
    const std::string outFile = streams.File("stdout");
    const std::string errFile = streams.File("stderr");
    std::vector<std::string> storage;
    std::vector<char*> argv = ArgumentVector(args, storage);
    const pid_t child = fork();
    if (child == 0)
    {
        if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr))
            std::_Exit(126);
        // Runs after the redirection, so what it prints is captured too. Calling an empty
        // std::function would throw.
        if (inChild)
            inChild();
        ExecRender(argv);
    }
    RenderRun run;
    Collect(child, run);
    run.out = ReadBytes(outFile);
    run.err = ReadBytes(errFile);
    return run;
}

// Returns while the program is still running, so the caller must pass the pid to WaitRender. Only
// standard error is redirected; standard output stays that of the test.
pid_t StartRender(const std::vector<std::string>& args, const std::string& errFile)
{
    std::vector<std::string> storage;
    std::vector<char*> argv = ArgumentVector(args, storage);
    const pid_t child = fork();
    if (child == 0)
    {
        if (!freopen(errFile.c_str(), "w", stderr))
            std::_Exit(126);
        // A test run in the background may have inherited ignored signals;
        // the program must see the ones the test sends.
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber)
            std::signal(signalNumber, SIG_DFL);
        // Signals that dump core by default must not leave cores behind.
        const rlimit noCore = {0, 0};
        // The limit is inherited through exec, so it holds for the program and not for the test
        // process.
        setrlimit(RLIMIT_CORE, &noCore);
        ExecRender(argv);
    }
    return child;
}

// errFile must be the name given to StartRender. It is read after the program has ended, when its
// text is complete.
RenderRun WaitRender(pid_t child, const std::string& errFile)
{
    RenderRun run;
    Collect(child, run);
    run.err = ReadBytes(errFile);
    return run;
}

// Standard output and error share the terminal, so both arrive in out and err stays empty. Reading
// comes before waiting: a program that filled the terminal's buffer would block, and waiting for
// it first would never end.
RenderRun RunRenderOnTerminal(const std::vector<std::string>& args)
{
    std::vector<std::string> storage;
    std::vector<char*> argv = ArgumentVector(args, storage);
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0)
        ExecRender(argv);
    RenderRun run;
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = read(terminal, buffer, sizeof buffer);
        if (got > 0)
            run.out.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break; // EIO once the program has gone and the terminal has no writer
    }
    close(terminal);
    Collect(child, run);
    return run;
}

// A file that cannot be opened gives the defaults: rate 0 and no samples.
WavContents ReadWav(const std::string& path)
{
    WavContents contents;
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return contents;
    contents.rate = info.samplerate;
    contents.channels = info.channels;
    contents.format = info.format;
    contents.samples.resize(static_cast<size_t>(info.frames * info.channels));
    const sf_count_t read = sf_readf_float(file, contents.samples.data(), info.frames);
    // The first size comes from the header; this one keeps what was really read. sf_readf_float
    // counts frames, so 100 stereo frames are 200 samples.
    contents.samples.resize(static_cast<size_t>(read * info.channels));
    sf_close(file);
    return contents;
}

// A missing file and an empty one both give an empty string.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
