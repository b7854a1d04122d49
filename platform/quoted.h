#ifndef CORVALEN_PLATFORM_QUOTED_H
#define CORVALEN_PLATFORM_QUOTED_H

#include <cstddef>
#include <string>

namespace platform
{
// How a message line shows text the user gave (an argument, a device's or a
// file's name): between double quotes, on one line and harmless to a
// terminal, its control characters written as C escapes ("\n", "\x1b",
// "\u009b" for the C1 ones), and no longer than its first `maxBytes` bytes,
// followed by "..." when cut, never inside a UTF-8 character: an argument
// can be as long as the system allows. Plain text, beside the console whose
// lines it is for.
const std::size_t kQuotedBytes = 24;
// For names a user must see whole to find them again, such as a file's.
const std::size_t kQuotedWhole = static_cast<std::size_t>(-1);

std::string Quoted(const std::string& text, std::size_t maxBytes = kQuotedBytes);
}

#endif
