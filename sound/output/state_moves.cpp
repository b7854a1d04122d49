/*
 * Prints a faulty state move to stderr, then kills the process.
 */
#include "state_moves.h"

#include <cstdio>
#include <cstdlib>

void StateFault(const char* machine, const char* fault, const char* from, const char* to)
{
    std::fprintf(stderr, "corvalen: %s: %s, from %s to %s\n", machine, fault, from, to);
    // Runs no destructors or atexit handlers; unbuffered stderr already has the line.
    std::abort();
}
