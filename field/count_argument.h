#ifndef CORVALEN_FIELD_COUNT_ARGUMENT_H
#define CORVALEN_FIELD_COUNT_ARGUMENT_H

#include <cstddef>
#include <string>

// The particle count from the command line: the first argument read as bytes,
// the way atoi reads it (leading blanks, optional sign, digits up to the
// first non-digit), 100 when there is none. Further arguments are ignored.
const int kDefaultCount = 100;
const int kMinCount = 1;
const int kMaxCount = 1000000;

// Like atoi, but a value beyond the range of long long saturates instead of
// being undefined.
long long ReadLikeAtoi(const char* text);

// Sets count and returns true when the count is inside kMinCount..kMaxCount.
bool ReadCount(int argc, const char* const* argv, int& count);

// The one-line complaint for a rejected first argument. It quotes no more
// than the argument's first kQuotedBytes bytes (then "..."), never cutting a
// UTF-8 character in two: an argument can be as long as the system allows.
const size_t kQuotedBytes = 24;
std::string CountRangeMessage(const char* argument);

#endif
