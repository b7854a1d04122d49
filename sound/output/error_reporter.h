#ifndef CORVALEN_SOUND_OUTPUT_ERROR_REPORTER_H
#define CORVALEN_SOUND_OUTPUT_ERROR_REPORTER_H

// Told about every failed audio-library call, with the library's text for it.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    // A failed start or stop, on the thread that called Start or Stop.
    virtual void ReportError(const char* message) = 0;
    // A line about the running sound (lost, back again), from sound output's
    // own thread. Goes to stderr unless overridden.
    virtual void ReportNote(const char* line);
};

#endif
