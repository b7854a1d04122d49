#include "stream_callback.h"

#include "sound/mixer.h"

#include <algorithm>

int StreamCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* userData)
{
    StreamLink& link = *static_cast<StreamLink*>(userData);
    float* const samples = static_cast<float*>(output);
    // Counted before looking, as the watcher clears holdsTheVoices before it
    // looks at the count: one of the two sees the other's store.
    link.edges.fetch_add(1, std::memory_order_seq_cst);
#ifdef __GLIBC__
    // Read from the thread's own memory: no system call.
    link.thread.store(pthread_self(), std::memory_order_relaxed);
#endif
    if (link.holdsTheVoices.load(std::memory_order_seq_cst))
    {
        MixVoices(*link.voices, samples, frameCount);
        if (link.ring != nullptr)
            link.ring->Push(samples, frameCount);
    }
    else
        std::fill(samples, samples + VoiceBank::kChannels * frameCount, 0.0f);
    link.framesPlayed.fetch_add(frameCount, std::memory_order_relaxed);
    // Release: whoever sees the count even may hand the voices on.
    link.edges.fetch_add(1, std::memory_order_release);
    return paContinue;
}

void StreamEnded(void* userData)
{
    static_cast<StreamLink*>(userData)->ended.store(true, std::memory_order_release);
}
