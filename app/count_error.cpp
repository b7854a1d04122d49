/*
 * Prints through "%s", so percent signs in the message stay literal.
 */
#include "count_error.h"

#include <cstdio>

void ShowCountError(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
}
