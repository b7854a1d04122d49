/*
 * Checks what platform::RunGuarded makes of a body that throws, a body that returns a status, and
 * a body whose second thread throws. The in-process tests hand it Remember, which gathers the
 * shown lines in g_shown for comparison after the call. The death test hands it ShowOnStderr
 * instead, because the guarded call ends its child process, and only that child's stderr and exit
 * status reach the test.
 */
#include "wav/platform.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Outlives each test, so every test that reads it clears it first.
std::vector<std::string> g_shown;

void Remember(const std::string& line)
{
    g_shown.push_back(line);
}

struct GuardCase
{
    const char* name;
    void (*body)();
    const char* line;
};

// Whatever escapes a program's main, the user sees one line and status 1.
TEST(RunGuarded, AnExceptionBecomesOneLineAndStatusOne)
{
    // The newline in the first message must come out as a space, or the report would take two
    // lines.
    const GuardCase cases[] = {
        {"runtime_error", [] { throw std::runtime_error("cannot convert\nthe name"); },
         "prog: stopped by an unexpected error: cannot convert the name"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "prog: stopped by an unexpected error: out of memory"},
        {"int", [] { throw 7; }, "prog: stopped by an unexpected error: an exception of unknown type"},
    };
    for (const GuardCase& c : cases)
    {
        g_shown.clear();
        const int status = platform::RunGuarded("prog", [&] { c.body(); return 0; }, Remember);
        EXPECT_EQ(status, 1) << c.name;
        // Comparing the whole vector also proves that nothing else was shown.
        EXPECT_EQ(g_shown, std::vector<std::string>{c.line}) << c.name;
    }
}

TEST(RunGuarded, AStatusGoesThroughAndNothingIsShown)
{
    g_shown.clear();
    EXPECT_EQ(platform::RunGuarded("prog", [] { return 2; }, Remember), 2);
    EXPECT_TRUE(g_shown.empty());
}

void ShowOnStderr(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Another thread has no main to unwind to: the same line, status 1.
TEST(RunGuardedDeathTest, AnExceptionInAnotherThreadEndsWithTheSameLine)
{
    // This style runs the test binary afresh for the child instead of only forking, which suits a
    // body that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(platform::RunGuarded("prog",
                                     [] {
                                         // Without join the body could return 0 before the thread
                                         // has thrown.
                                         std::thread([] { throw std::runtime_error("lost"); }).join();
                                         return 0;
                                     },
                                     ShowOnStderr),
                testing::ExitedWithCode(1), "prog: stopped by an unexpected error: lost");
}
}
