#ifndef CORVALEN_SOUND_VOICE_BANK_H
#define CORVALEN_SOUND_VOICE_BANK_H

#include "square_oscillator.h"

#include <atomic>
#include <memory>

static_assert(std::atomic<float>::is_always_lock_free, "voice parameters must be shared without a lock");

// The per-voice sound state. The GUI thread writes frequencies, amplitudes
// and pans while the audio thread reads them: each is a whole 32-bit float,
// loaded and stored atomically, with no ordering between elements.
// The oscillators belong to the audio thread once the stream runs.
struct VoiceBank
{
    explicit VoiceBank(int voiceCount);

    std::unique_ptr<SquareOscillator[]> oscillators;
    std::unique_ptr<std::atomic<float>[]> frequencies;
    std::unique_ptr<std::atomic<float>[]> amplitudes;
    std::unique_ptr<std::atomic<float>[]> pans;
    int count;

    static float Load(const std::atomic<float>& value) { return value.load(std::memory_order_relaxed); }
    static void Store(std::atomic<float>& value, float v) { value.store(v, std::memory_order_relaxed); }
};

#endif
