// What the console does the same way on every system.

#include "console.h"

#include <cerrno>

namespace platform
{
bool WriteAnswer(const std::string& text, std::error_code& error)
{
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) != EOF;
    // The buffer goes out here, so that a full disk or a closed stdout is
    // known before the program says it succeeded.
    if (std::fflush(stdout) == 0 && written && !std::ferror(stdout))
        return true;
    error = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
    std::clearerr(stdout);
    return false;
}

int WriteErrorStatus(const char* program, const std::error_code& error)
{
    ShowError(std::string(program) + ": write error: " + error.message());
    return 1;
}
}
