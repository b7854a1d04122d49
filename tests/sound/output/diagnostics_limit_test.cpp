#include "sound/output/diagnostics_limit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// The audio library's lines, one every `every` for `seconds`, through a
// budget as the limit takes them: how many lines of the library's pass, how
// many notes on lines left out go before them, and how often the last note
// (the rest left out) is said.
struct BudgetCase
{
    const char* name;
    std::chrono::milliseconds every;
    double seconds;
    int passed;
    int notes;
    int lastNotes;
};

std::ostream& operator<<(std::ostream& os, const BudgetCase& c)
{
    return os << c.name;
}

class DiagnosticsBudgetCases : public testing::TestWithParam<BudgetCase>
{
};

TEST_P(DiagnosticsBudgetCases, LetsAFewLinesThroughAndAFewDozenAtMostHoweverLongTheyCome)
{
    const BudgetCase c = GetParam();
    DiagnosticsBudget budget;
    int passed = 0;
    int notes = 0;
    int lastNotes = 0;
    const DiagnosticsBudget::Clock::time_point start{std::chrono::hours(1)};
    const auto end = start + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(c.seconds));
    for (auto now = start; now < end; now += c.every)
    {
        switch (budget.Take(now))
        {
        case DiagnosticsBudget::Verdict::Passes:
            ++passed;
            notes += budget.TakeLeftOut() > 0;
            break;
        case DiagnosticsBudget::Verdict::LeftOutFromNowOn:
            ++lastNotes;
            break;
        case DiagnosticsBudget::Verdict::LeftOut:
            break;
        }
    }
    EXPECT_EQ(passed, c.passed);
    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(lastNotes, c.lastNotes);
}

INSTANTIATE_TEST_SUITE_P(
    LinesAsTheyCome, DiagnosticsBudgetCases,
    testing::Values(
        // A stream failing the same check in a loop: a burst, then nothing.
        BudgetCase{"AFloodAtOnce", std::chrono::milliseconds(1), 2.0, 6, 0, 0},
        // ALSA's underruns of a mix that cannot keep up, for a day: the
        // burst, one line every five seconds after a note on those left
        // out, and once twenty have gone out, the last note.
        BudgetCase{"ThreeASecondForADay", std::chrono::milliseconds(333), 86400.0, 13, 7, 1},
        // Slower than the budget refills, but for good.
        BudgetCase{"OneEverySixSecondsForAnHour", std::chrono::milliseconds(6000), 3600.0, 20, 0, 1},
        // A few, far apart: all of them.
        BudgetCase{"TenAMinuteApart", std::chrono::milliseconds(60000), 600.0, 10, 0, 0}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST(DiagnosticsBudget, CountsTheLinesLeftOutInWords)
{
    char note[128];
    DiagnosticsBudget::LeftOutNote(1, note, sizeof note);
    EXPECT_STREQ(note, "corvalen: 1 more line of the audio library's diagnostics was left out\n");
    DiagnosticsBudget::LeftOutNote(2, note, sizeof note);
    EXPECT_STREQ(note, "corvalen: 2 more lines of the audio library's diagnostics were left out\n");
}
}

#ifdef __GLIBC__
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace
{
const char kLibraryLine[] =
    "Expression 'self->capture.ready || self->playback.ready' failed in 'src/hostapi/alsa/pa_linux_alsa.c', line: 3958";
const char kOwnLine[] = "corvalen: the sound output stopped; it will be reopened as soon as it can be";

// In the child of a death test: stderr into a file, the limit on, a flood of
// the library's line with one of the program's own in the middle, written
// amid a line that another library writes in pieces, as ALSA's error
// handler does; then the lines that reached the file are checked, the
// verdict is the exit status.
void FloodAndCheck(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr || dup2(fileno(file), STDERR_FILENO) < 0)
        std::_Exit(10);
    LimitDiagnostics();
    for (int i = 0; i < 100000; ++i)
    {
        std::fprintf(stderr, "%s\n", kLibraryLine);
        std::fflush(stderr);
        if (i == 50000)
        {
            std::fputs("ALSA lib pcm.c:8570:(snd_pcm_recover) ", stderr);
            std::fprintf(stderr, "%s\n", kOwnLine);
            std::fputs("underrun occurred\n", stderr);
        }
    }
    std::fflush(stderr);
    std::ifstream written(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(written, line);)
        lines.push_back(line);
    int library = 0;
    int own = 0;
    int leftOutSaid = 0;
    for (const std::string& line : lines)
    {
        library += line == kLibraryLine;
        own += line == kOwnLine;
        leftOutSaid += line.find("more lines of the audio library's diagnostics were left out") != std::string::npos;
    }
    if (library < 1 || library > 10)
        std::_Exit(11);
    if (own != 1)
        std::_Exit(12);
    if (leftOutSaid != 1)
        std::_Exit(13);
    if (static_cast<int>(lines.size()) != library + own + leftOutSaid)
        std::_Exit(14);
    std::_Exit(0);
}

// In the child of a death test: a thread asked to idle writes the library's
// line, as one stuck in the library would; then the main thread, not
// asked, writes it too. The verdict is the exit status.
void IdleAndCheck()
{
    LimitDiagnostics();
    std::atomic<bool> asked{false};
    int stuckPolicy = -1;
    std::thread stuck([&] {
        while (!asked.load())
            std::this_thread::yield();
        std::fprintf(stderr, "%s\n", kLibraryLine);
        sched_param param;
        pthread_getschedparam(pthread_self(), &stuckPolicy, &param);
    });
    IdleWhenItWritesAgain(stuck.native_handle());
    asked = true;
    stuck.join();
    std::fprintf(stderr, "%s\n", kLibraryLine);
    int ownPolicy = -1;
    sched_param param;
    pthread_getschedparam(pthread_self(), &ownPolicy, &param);
    if (stuckPolicy != SCHED_IDLE)
        std::_Exit(15);
    if (ownPolicy != SCHED_OTHER)
        std::_Exit(16);
    std::_Exit(0);
}

TEST(DiagnosticsLimitDeathTest, LowersTheThreadItWasAskedToAtItsNextLineAndNoOther)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // 15: the stuck thread was not lowered; 16: another one was.
    EXPECT_EXIT(IdleAndCheck(), testing::ExitedWithCode(0), "");
}

TEST(DiagnosticsLimitDeathTest, LetsAFewOfAFloodOfLibraryLinesThroughAndEveryOwnLine)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string path = testing::TempDir() + "corvalen-diagnostics-limit.txt";
    // 11: the flood got through (or nothing did); 12: the program's own line
    // was lost; 13: the lines left out were not said once; 14: stray lines.
    EXPECT_EXIT(FloodAndCheck(path), testing::ExitedWithCode(0), "");
    std::remove(path.c_str());
}
}
#endif
