#ifndef CORVALEN_SOUND_OUTPUT_DIAGNOSTICS_LIMIT_H
#define CORVALEN_SOUND_OUTPUT_DIAGNOSTICS_LIMIT_H

// Any C library header says which C library this is.
#include <climits>
#ifdef __GLIBC__
#include <pthread.h>
#endif

// PortAudio writes diagnostic lines of its own to stderr, one for every
// failed check, and a stream whose device broke under it can fail the same
// check millions of times a second (with PipeWire's ALSA plugin after a
// restart: tens of megabytes a second, until the disk is full). From the
// first call on, for the rest of the process, the lines written through
// stdio's stderr are limited: the program's own lines ("corvalen: ...")
// always pass; the others pass a few at a time, with one more every few
// seconds; the rest are counted, and the next line that passes is preceded
// by one saying how many were left out.
//
// Debian's shared PortAudio exports no hook for its diagnostics, so on
// glibc stderr becomes a stdio stream of ours that applies the limit and
// writes to file descriptor 2 (sanitizer reports, written to the descriptor
// directly, are never touched). The statically linked PortAudio of the
// Windows build takes the limit through its own hook.
void LimitDiagnostics();

#ifdef __GLIBC__
// For a thread left stuck inside the audio library: PortAudio's ALSA thread,
// spinning for good on a restarted PipeWire's connection, fails the same
// check and writes its line again and again. The next line it writes
// through the limit lowers it to idle priority (SCHED_IDLE), so that the
// processor it keeps busy goes first to whatever else wants it. The thread
// changes its own scheduling: a thread id held elsewhere may have ended.
void IdleWhenItWritesAgain(pthread_t thread);
#endif

#endif
