// The console on Linux and other POSIX systems: always the standard streams.

#include "console.h"

#include <unistd.h>

namespace platform
{
void ShowError(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

int ShowAnswer(const char* program, const std::string& text, const std::string&)
{
    std::error_code error;
    return WriteAnswer(text, error) ? 0 : WriteErrorStatus(program, error);
}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}
}
