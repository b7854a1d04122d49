#ifndef CORVALEN_SOUND_OUTPUT_KEEP_FOREVER_H
#define CORVALEN_SOUND_OUTPUT_KEEP_FOREVER_H

#include <memory>

// For what a thread that cannot be stopped may still use: a stream whose
// callback may still come keeps its callback's data, the voices and the
// recording's ring until the process ends. Kept deliberately, never freed,
// and still reachable, so that leak checkers agree.
void KeepReachable(const void* kept);

// Takes `owned` out of its owner's hands for good; returns it.
template <typename T> T* KeepForever(std::unique_ptr<T> owned)
{
    T* const kept = owned.release();
    KeepReachable(kept);
    return kept;
}

#endif
