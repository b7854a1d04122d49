// The WAV writers' system calls on Linux and other POSIX systems.

#include "platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
volatile std::sig_atomic_t g_stop = 0;

// Sent by the kernel for a fault in this program, rather than by kill.
bool IsFault(int signalNumber, const siginfo_t* info)
{
    switch (signalNumber)
    {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGTRAP:
    case SIGSYS:
        return info != nullptr && info->si_code > 0;
    default:
        return false;
    }
}

void SetDefault(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

extern "C" void RememberStop(int signalNumber, siginfo_t* info, void*)
{
    // A real fault cannot be stepped over: it ends the program as before.
    if (IsFault(signalNumber, info))
    {
        SetDefault(signalNumber);
        raise(signalNumber);
        return;
    }
    if (g_stop == 0)
        g_stop = signalNumber;
}

// Every signal that a program can catch and that ends it by default.
std::vector<int> StoppingSignals()
{
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                SIGXCPU, SIGSYS,  SIGPROF, SIGVTALRM};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPOLL
    signals.push_back(SIGPOLL);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGEMT
    signals.push_back(SIGEMT);
#endif
#ifdef SIGRTMIN
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber)
        signals.push_back(signalNumber);
#endif
    return signals;
}

std::error_code LastError()
{
    return std::error_code(errno, std::generic_category());
}
}

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path Utf8Path(const std::string& name)
{
    // The system's names are bytes, as the arguments are.
    return std::filesystem::path(name);
}

void CatchStops()
{
    struct sigaction action = {};
    action.sa_sigaction = RememberStop;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : StoppingSignals())
    {
        // Only a signal at its default: one ignored from the start (nohup)
        // stays ignored, and a handler a sanitizer runtime installed stays.
        struct sigaction previous = {};
        if (sigaction(signalNumber, nullptr, &previous) == 0 && !(previous.sa_flags & SA_SIGINFO) &&
            previous.sa_handler == SIG_DFL)
            sigaction(signalNumber, &action, nullptr);
    }
    // A file size limit turns into a write error instead of ending the
    // program.
    std::signal(SIGXFSZ, SIG_IGN);
}

int StopRequested()
{
    return g_stop;
}

int EndAsStopped(int stop)
{
    SetDefault(stop);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, stop);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(stop);
    return 128 + stop;
}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

NativeFile CreateNewFile(const std::filesystem::path& path, std::error_code& error)
{
    // 0666 and the umask: the permissions of any new file.
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (descriptor < 0)
    {
        error = LastError();
        return kNoFile;
    }
    // Started with stderr closed, the program would get it as the file's
    // descriptor and write its messages into the sound.
    if (descriptor <= STDERR_FILENO)
    {
        const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(descriptor);
        descriptor = moved;
        if (descriptor < 0)
        {
            error = LastError();
            unlink(path.c_str());
            return kNoFile;
        }
    }
    return descriptor;
}

bool WriteAll(NativeFile file, const void* bytes, std::size_t size, std::error_code& error)
{
    const char* next = static_cast<const char*>(bytes);
    while (size > 0)
    {
        const ssize_t written = write(static_cast<int>(file), next, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        next += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool WriteAtStart(NativeFile file, const void* bytes, std::size_t size, std::error_code& error)
{
    const char* next = static_cast<const char*>(bytes);
    off_t offset = 0;
    while (size > 0)
    {
        const ssize_t written = pwrite(static_cast<int>(file), next, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 ? LastError() : std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        next += written;
        offset += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void TakeAttributesOf(NativeFile file, const std::filesystem::path& original)
{
    const int descriptor = static_cast<int>(file);
    struct stat wanted;
    struct stat own;
    if (stat(original.c_str(), &wanted) != 0 || fstat(descriptor, &own) != 0)
        return;
    // Root may give the file back to its owner; anyone may keep a group
    // they belong to. Either is best effort, as for any editor.
    if ((wanted.st_uid != own.st_uid || wanted.st_gid != own.st_gid) &&
        fchown(descriptor, wanted.st_uid, wanted.st_gid) != 0 && fchown(descriptor, static_cast<uid_t>(-1), wanted.st_gid) != 0)
    {
    }
    fchmod(descriptor, wanted.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));
}

bool SyncFile(NativeFile file, std::error_code& error)
{
    if (fsync(static_cast<int>(file)) == 0)
        return true;
    error = LastError();
    return false;
}

bool CloseFile(NativeFile file, std::error_code& error)
{
    if (close(static_cast<int>(file)) == 0)
        return true;
    error = LastError();
    return false;
}

bool RenameOver(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = LastError();
    return false;
}
}
