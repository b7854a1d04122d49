// platform::RunGuarded: the same on every system.

#include "process.h"

#include "console.h"

#include <cstdlib>
#include <exception>
#include <new>

namespace platform
{
namespace
{
const char* g_program = nullptr;

// The one line for the exception being handled.
std::string UnexpectedErrorLine(const char* program)
{
    std::string what = "an exception of unknown type";
    try
    {
        throw;
    }
    catch (const std::bad_alloc&)
    {
        what = "out of memory";
    }
    catch (const std::exception& error)
    {
        what = error.what();
    }
    catch (...)
    {
    }
    // One line, whatever the exception's text holds.
    for (char& c : what)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return std::string(program) + ": stopped by an unexpected error: " + what;
}

std::terminate_handler g_previousTerminate = nullptr;

// An exception that escaped a thread of the program's own: the same line
// and status as in main, without the unwinding, which the language does
// not promise there. Any other call of std::terminate is a fault in the
// program and ends it as before.
[[noreturn]] void TerminateWithOneLine()
{
    if (std::current_exception() != nullptr && g_program != nullptr)
    {
        ShowError(UnexpectedErrorLine(g_program));
        std::_Exit(1);
    }
    if (g_previousTerminate != nullptr)
        g_previousTerminate();
    std::abort();
}
}

int RunGuarded(const char* program, const std::function<int()>& body)
{
    g_program = program;
    g_previousTerminate = std::set_terminate(TerminateWithOneLine);
    try
    {
        return body();
    }
    catch (...)
    {
        ShowError(UnexpectedErrorLine(program));
        return 1;
    }
}
}
