#ifndef CORVALEN_COMMAND_LINE_COUNT_ARGUMENT_H
#define CORVALEN_COMMAND_LINE_COUNT_ARGUMENT_H

#include <string>

// The particle count both programs take (corvalen's first positional
// argument, corvalen-render's --count), its range and its default.
const int kDefaultCount = 100;
const int kMinCount = 1;
const int kMaxCount = 1000000;

// Like atoi, but a value beyond the range of long long saturates instead of
// being undefined.
long long ReadLikeAtoi(const char* text);

// The count from its text read as bytes, the way atoi reads it (leading
// blanks, an optional sign, digits up to the first byte that is not one):
// "12abc" is 12. True, with `count` set, when it lies inside kMinCount to
// kMaxCount.
bool ReadCount(const std::string& text, int& count);

// The one-line complaint for a rejected count, quoting the start of its
// text (platform/quoted.h).
std::string CountRangeMessage(const std::string& text);

#endif
