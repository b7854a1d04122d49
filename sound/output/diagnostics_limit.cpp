#include "diagnostics_limit.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef __GLIBC__
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

DiagnosticsBudget::Verdict DiagnosticsBudget::Take(Clock::time_point now)
{
    if (m_passed.load(std::memory_order_relaxed) >= kMostLines)
        return m_fromNowOnSaid.exchange(true, std::memory_order_relaxed) ? Verdict::LeftOut
                                                                         : Verdict::LeftOutFromNowOn;
    const std::int64_t time =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
    const std::int64_t interval = std::chrono::nanoseconds(kLineInterval).count();
    std::int64_t due = m_due.load(std::memory_order_relaxed);
    if (due < time)
        due = time;
    if (due - time > (kBurstLines - 1) * interval)
    {
        m_leftOut.fetch_add(1, std::memory_order_relaxed);
        return Verdict::LeftOut;
    }
    m_due.store(due + interval, std::memory_order_relaxed);
    m_passed.fetch_add(1, std::memory_order_relaxed);
    return Verdict::Passes;
}

unsigned long DiagnosticsBudget::TakeLeftOut()
{
    const unsigned long leftOut = m_leftOut.exchange(0, std::memory_order_relaxed);
    if (leftOut > 0)
        m_passed.fetch_add(1, std::memory_order_relaxed);
    return leftOut;
}

int DiagnosticsBudget::LeftOutNote(unsigned long leftOut, char* buffer, std::size_t size)
{
    return leftOut == 1
               ? std::snprintf(buffer, size, "corvalen: 1 more line of the audio library's diagnostics was left out\n")
               : std::snprintf(buffer, size,
                               "corvalen: %lu more lines of the audio library's diagnostics were left out\n", leftOut);
}

#if defined(__GLIBC__) || defined(_WIN32)
namespace
{
const char kOwnPrefix[] = "corvalen";

DiagnosticsBudget g_budget;

bool IsOwnLine(const char* text, std::size_t size)
{
    return size >= sizeof kOwnPrefix - 1 && std::memcmp(text, kOwnPrefix, sizeof kOwnPrefix - 1) == 0;
}

// Whether a line passes; `write` gets the notes that go before it, and the
// line itself if it passes.
template <typename Write> bool PassLine(bool own, Write write)
{
    if (!own)
    {
        switch (g_budget.Take(DiagnosticsBudget::Clock::now()))
        {
        case DiagnosticsBudget::Verdict::Passes:
            break;
        case DiagnosticsBudget::Verdict::LeftOutFromNowOn:
            write(DiagnosticsBudget::kFromNowOnNote, std::strlen(DiagnosticsBudget::kFromNowOnNote));
            return false;
        case DiagnosticsBudget::Verdict::LeftOut:
            return false;
        }
    }
    if (const unsigned long leftOut = g_budget.TakeLeftOut())
    {
        char note[128];
        const int length = DiagnosticsBudget::LeftOutNote(leftOut, note, sizeof note);
        if (length > 0)
            write(note, static_cast<std::size_t>(length));
    }
    return true;
}
}

#endif

#ifdef __GLIBC__
namespace
{
void WriteAll(const char* data, std::size_t size)
{
    while (size > 0)
    {
        const ssize_t written = write(STDERR_FILENO, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Whether the line being written passes. stdio hands the stream's writes
// over one at a time under the stream's lock; atomics keep ThreadSanitizer,
// which does not see that lock, content.
std::atomic<bool> g_inLine{false};
std::atomic<bool> g_linePasses{false};

void StartLine(const char* text, std::size_t size)
{
    const bool passes = PassLine(IsOwnLine(text, size), WriteAll);
    g_linePasses.store(passes, std::memory_order_relaxed);
    g_inLine.store(true, std::memory_order_relaxed);
}

// Threads to lower at their next line; an empty slot holds pthread_t{}. A
// few: each is taken at once by a thread that writes for ever, and one
// left over from a thread that wrote no more is only overwritten.
const int kIdleSlots = 8;
std::atomic<pthread_t> g_toIdle[kIdleSlots];
std::atomic<unsigned> g_nextIdleSlot{0};

void IdleIfAsked()
{
    const pthread_t self = pthread_self();
    for (std::atomic<pthread_t>& slot : g_toIdle)
    {
        pthread_t asked = slot.load(std::memory_order_relaxed);
        if (asked != pthread_t{} && pthread_equal(asked, self) && slot.compare_exchange_strong(asked, pthread_t{}))
        {
            sched_param idle = {};
            pthread_setschedparam(self, SCHED_IDLE, &idle);
        }
    }
}

ssize_t WriteLimited(void*, const char* data, std::size_t size)
{
    // A write to stderr is a point where a thread can be cancelled, and
    // PortAudio aborts a stream by cancelling its thread: a thread spinning
    // on a failed check, its lines left out, must still meet one.
    pthread_testcancel();
    IdleIfAsked();
    std::size_t done = 0;
    while (done < size)
    {
        const char* start = data + done;
        const void* newline = std::memchr(start, '\n', size - done);
        const std::size_t length =
            newline != nullptr ? static_cast<const char*>(newline) - start + 1 : size - done;
        // The program's own line starts a line of its own, even amid a line
        // another thread writes in pieces (ALSA's error handler writes its
        // prefix, message and newline in three calls): that line would
        // otherwise decide whether the program's passes.
        if (g_inLine.load(std::memory_order_relaxed) && IsOwnLine(start, length))
        {
            if (g_linePasses.load(std::memory_order_relaxed))
                WriteAll("\n", 1);
            g_inLine.store(false, std::memory_order_relaxed);
        }
        if (!g_inLine.load(std::memory_order_relaxed))
            StartLine(start, length);
        if (g_linePasses.load(std::memory_order_relaxed))
            WriteAll(start, length);
        if (newline != nullptr)
            g_inLine.store(false, std::memory_order_relaxed);
        done += length;
    }
    return static_cast<ssize_t>(size);
}

bool Install()
{
    cookie_io_functions_t functions = {nullptr, WriteLimited, nullptr, nullptr};
    FILE* limited = fopencookie(nullptr, "w", functions);
    if (limited == nullptr)
        return false;
    // Unbuffered, as stderr is: each write goes out at once, and threads
    // share no buffer of the stream's (which ThreadSanitizer, blind to
    // stdio's own lock, would take for a race).
    setvbuf(limited, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = limited;
    return true;
}
}

void LimitDiagnostics()
{
    static const bool installed = Install();
    (void)installed;
}

void IdleWhenItWritesAgain(pthread_t thread)
{
    g_toIdle[g_nextIdleSlot.fetch_add(1, std::memory_order_relaxed) % kIdleSlots].store(thread,
                                                                                       std::memory_order_relaxed);
}

#elif defined(_WIN32)
// PortAudio's own hook (pa_debugprint.h, not among the installed headers).
extern "C" {
typedef void (*PaUtilLogCallback)(const char* log);
void PaUtil_SetDebugPrintFunction(PaUtilLogCallback callback);
}

namespace
{
void PrintLimited(const char* text)
{
    const auto write = [](const char* data, std::size_t size) { std::fwrite(data, 1, size, stderr); };
    if (PassLine(IsOwnLine(text, std::strlen(text)), write))
        std::fputs(text, stderr);
    std::fflush(stderr);
}
}

void LimitDiagnostics()
{
    PaUtil_SetDebugPrintFunction(PrintLimited);
}

#else
void LimitDiagnostics()
{
}
#endif
