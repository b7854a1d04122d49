#include "stream_callback.h"

#include "sound/mixer.h"

#include <algorithm>

int StreamCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData)
{
    CallbackState& state = *static_cast<CallbackState*>(userData);
    float* const samples = static_cast<float*>(output);
    // Counted before looking, as the watcher clears holdsTheVoices before it
    // looks at the count: one of the two sees the other's store.
    state.edges.fetch_add(1, std::memory_order_seq_cst);
#ifdef __GLIBC__
    // Read from the thread's own memory: no system call.
    state.thread.store(pthread_self(), std::memory_order_relaxed);
#endif
    if (state.holdsTheVoices.load(std::memory_order_seq_cst))
    {
        MixVoices(*state.voices, samples, frameCount);
        if (state.ring != nullptr)
            state.ring->Push(samples, frameCount);
    }
    else
        std::fill(samples, samples + StreamFormat::kChannels * frameCount, 0.0f);
    state.framesPlayed.fetch_add(frameCount, std::memory_order_relaxed);
    // Release: whoever sees the count even may hand the voices on.
    state.edges.fetch_add(1, std::memory_order_release);
    return paContinue;
}

void StreamEnded(void* userData)
{
    static_cast<CallbackState*>(userData)->ended.store(true, std::memory_order_release);
}
