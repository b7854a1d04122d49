// The process on Linux and other POSIX systems.

#include "process.h"

#include <csignal>
#include <cstdlib>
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
}

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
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

// The desktop's timers are fine enough already.
bool RefineTimerResolution()
{
    return false;
}

void RestoreTimerResolution()
{
}
}
