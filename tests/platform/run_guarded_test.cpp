/*
 * Passes platform::RunGuarded bodies that throw, return a status or start a throwing thread, and
 * checks the exit status together with the text on standard error. The first two tests capture
 * that text in this process. The thread case ends the process, so it runs as a death test in a
 * child.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
struct GuardCase
{
    const char* name;
    void (*body)();
    const char* line;
};

// Whatever escapes a program's main, the user sees one line and status 1.
TEST(RunGuarded, AnExceptionBecomesOneLineAndStatusOne)
{
    // The lambdas capture nothing, so they convert to the plain function pointer in body. The
    // newline inside the first message must come out as a space, which keeps the report on one
    // line.
    const GuardCase cases[] = {
        {"runtime_error", [] { throw std::runtime_error("cannot convert\nthe name"); },
         "prog: stopped by an unexpected error: cannot convert the name\n"},
        {"bad_alloc", [] { throw std::bad_alloc(); }, "prog: stopped by an unexpected error: out of memory\n"},
        {"int", [] { throw 7; }, "prog: stopped by an unexpected error: an exception of unknown type\n"},
    };
    for (const GuardCase& c : cases)
    {
        testing::internal::CaptureStderr();
        const int status = platform::RunGuarded("prog", [&] {
            c.body();
            return 0;
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_EQ(status, 1) << c.name;
    }
}

TEST(RunGuarded, AStatusGoesThroughAndNothingIsShown)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::RunGuarded("prog", [] { return 2; }), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Another thread has no main to unwind to: the same line, status 1.
TEST(RunGuardedDeathTest, AnExceptionInAnotherThreadEndsWithTheSameLine)
{
#ifdef _WIN32
    GTEST_SKIP() << "death tests are not run under Wine";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The join keeps the body from returning 0 before the thread has thrown. The expected text is
    // a pattern that may match any part of the child's standard error.
    EXPECT_EXIT(platform::RunGuarded("prog",
                                     [] {
                                         std::thread([] { throw std::runtime_error("lost"); }).join();
                                         return 0;
                                     }),
                testing::ExitedWithCode(1), "prog: stopped by an unexpected error: lost");
}
}
