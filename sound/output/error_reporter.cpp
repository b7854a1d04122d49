/*
 * Writes a note to stderr, adding the newline that ends it.
 */
#include "error_reporter.h"

#include <cstdio>

void ErrorReporter::ReportNote(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}
