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

void ShowAnswer(const std::string& text, const std::string&)
{
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}
}
