#include "sound/output/diagnostics_limit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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
        leftOutSaid += line.find("more lines of the audio library's diagnostics left out") != std::string::npos;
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
