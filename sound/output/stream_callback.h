#ifndef CORVALEN_SOUND_OUTPUT_STREAM_CALLBACK_H
#define CORVALEN_SOUND_OUTPUT_STREAM_CALLBACK_H

// The part of sound output that runs on the audio library's thread, in real
// time: it allocates nothing, takes no lock, does no I/O and makes no system
// call. It mixes, copies and counts; everything else is the watcher's
// (stream_watcher.h).

#include "sound/sample_ring.h"
#include "sound/voice_bank.h"

#include <portaudio.h>

#include <atomic>
#include <cstdint>
#ifdef __GLIBC__
#include <pthread.h>
#endif

static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::uint64_t>::is_always_lock_free,
              "the callback's signals must be shared without a lock");

// What one stream's callback works with, its own for each stream opened. A
// stream whose thread may still call back after sound output has let go of
// it keeps its callback state for the life of the process (keep_forever.h).
struct CallbackState
{
    CallbackState(VoiceBank& bank, SampleRing* recording) : voices(&bank), ring(recording) {}

    VoiceBank* voices;
    // Where every buffer played is copied, or null.
    SampleRing* ring;
    // Whether this stream's callback may mix the voices: the oscillators
    // belong to one stream at a time. Set before the stream opens, cleared
    // by the watcher when it takes the voices away. Stored and loaded
    // seq_cst: the callback counts its start (edges), then looks; the
    // watcher clears this, then looks at the count, so one of the two sees
    // the other's store, and a callback that did not see it cleared is seen
    // under way (StreamWatcher::StaleCallbackUnderWay).
    std::atomic<bool> holdsTheVoices{false};
    // Counts each start and end of the callback (odd while one runs), so
    // that a stream whose thread no longer calls back can be told from one
    // busy mixing many voices, and a callback under way from none.
    std::atomic<unsigned> edges{0};
    // The sample frames handed to the device so far, mixed or silent: how
    // the watcher tells whether the mix keeps up (mix_pace.h). Relaxed.
    std::atomic<std::uint64_t> framesPlayed{0};
    // Set by the stream's finished callback, with release: whoever sees it
    // with acquire may hand the voices and the ring to another stream.
    std::atomic<bool> ended{false};
#ifdef __GLIBC__
    // The thread that last called back: the stream's, to lower should the
    // stream be left stuck (see IdleWhenItWritesAgain).
    std::atomic<pthread_t> thread{};
#endif
};

// The stream callback, with a CallbackState as user data: the voices mixed
// into the buffer and the buffer copied into the ring, or, for a stream
// that does not hold the voices, silence, touching neither.
int StreamCallback(const void* input, void* output, unsigned long frameCount,
                   const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                   void* userData);

// The stream's finished callback, called by the stream's thread once it has
// ended: marks the CallbackState given as user data ended.
void StreamEnded(void* userData);

#endif
