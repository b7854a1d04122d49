#ifndef CORVALEN_SOUND_OUTPUT_DIAGNOSTICS_LIMIT_H
#define CORVALEN_SOUND_OUTPUT_DIAGNOSTICS_LIMIT_H

// Any C library header says which C library this is.
#include <climits>
#ifdef __GLIBC__
#include <pthread.h>
#endif

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// PortAudio writes diagnostic lines of its own to stderr, one for every
// failed check, and a stream whose device broke under it can fail the same
// check millions of times a second (with PipeWire's ALSA plugin after a
// restart: tens of megabytes a second, until the disk is full); ALSA writes
// one for every underrun, a few a second when the mix cannot keep up. From
// the first call on, for the rest of the process, the lines written through
// stdio's stderr are limited: the program's own lines ("corvalen: ...")
// always pass; the others go through one DiagnosticsBudget (below), so that
// however long the program runs, stderr holds a few dozen of them at most.
//
// Debian's shared PortAudio exports no hook for its diagnostics, so on
// glibc stderr becomes a stdio stream of ours that applies the limit and
// writes to file descriptor 2 (sanitizer reports, written to the descriptor
// directly, are never touched). The statically linked PortAudio of the
// Windows build takes the limit through its own hook.
void LimitDiagnostics();

// Which of the audio library's lines pass: a few at once, one more every
// kLineInterval, and about kMostLines in all, counting the notes on lines
// left out: a line that passes after some were left out is preceded by one
// saying how many, as is the program's own next line. Past kMostLines, one
// last note says that the rest are left out, and nothing more passes. Any
// thread may write a line, the audio library's among them: no lock, no
// allocation, relaxed atomics only.
class DiagnosticsBudget
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurstLines = 6;
    static constexpr std::chrono::seconds kLineInterval{5};
    static constexpr int kMostLines = 20;

    enum class Verdict
    {
        Passes,
        LeftOut,
        // Left out, the first past kMostLines: the last note goes before it.
        LeftOutFromNowOn
    };

    // A line of the library's, at `now`.
    Verdict Take(Clock::time_point now);
    // How many lines were left out since the last note, before a line that
    // passes; a note saying so counts as a line.
    unsigned long TakeLeftOut();

    // The note on `leftOut` lines left out, into `buffer`; its length.
    static int LeftOutNote(unsigned long leftOut, char* buffer, std::size_t size);
    static constexpr const char* kFromNowOnNote =
        "corvalen: the audio library's further diagnostics are left out\n";

private:
    // When the burst will be whole again, in nanoseconds of Clock: each
    // line passed puts it one interval further off; more than a burst
    // ahead, lines are left out.
    std::atomic<std::int64_t> m_due{0};
    std::atomic<unsigned long> m_leftOut{0};
    // The lines and notes passed; the last note said.
    std::atomic<int> m_passed{0};
    std::atomic<bool> m_fromNowOnSaid{false};
};

#ifdef __GLIBC__
// For a thread left stuck inside the audio library: PortAudio's ALSA thread,
// spinning for good on a restarted PipeWire's connection, fails the same
// check and writes its line again and again. The next line it writes
// through the limit lowers it to idle priority (SCHED_IDLE), so that the
// processor it keeps busy goes first to whatever else wants it. The thread
// changes its own scheduling: a thread id held elsewhere may have ended.
void IdleWhenItWritesAgain(pthread_t thread);
#endif

#endif
