#ifndef CORVALEN_SOUND_VOICE_BANK_H
#define CORVALEN_SOUND_VOICE_BANK_H

#include "square_oscillator.h"
#include "stream_format.h"

#include <atomic>
#include <memory>

struct MixScratch;

static_assert(std::atomic<float>::is_always_lock_free, "voice parameters must be shared without a lock");
static_assert(std::atomic<bool>::is_always_lock_free, "the hush must be shared without a lock");

// The per-voice sound state. The GUI thread writes frequencies, amplitudes
// and pans while the audio thread reads them: each is a whole 32-bit float,
// loaded and stored atomically, with no ordering between elements.
// The oscillators belong to the audio thread once the stream runs.
struct VoiceBank
{
    // The pitch every oscillator starts from, which a particle's voice
    // rests at.
    static constexpr float kStartFrequency = 440.0f;

    explicit VoiceBank(int voiceCount);
    ~VoiceBank();
    VoiceBank(const VoiceBank&) = delete;
    VoiceBank& operator=(const VoiceBank&) = delete;

    std::unique_ptr<SquareOscillator[]> oscillators;
    std::unique_ptr<std::atomic<float>[]> frequencies;
    std::unique_ptr<std::atomic<float>[]> amplitudes;
    std::unique_ptr<std::atomic<float>[]> pans;
    int count;
    // The mixer's working memory (mixer_paths.h), allocated here once so
    // that mixing allocates nothing and keeps its aligned data off the stack.
    std::unique_ptr<MixScratch> mixScratch;
    // Set by sound output, read by each mix between groups of voices: a mix
    // that sees it set gives silence at once, so that stopping a stream
    // never waits for a mix of every voice.
    std::atomic<bool> hush{false};

    static float Load(const std::atomic<float>& value) { return value.load(std::memory_order_relaxed); }
    static void Store(std::atomic<float>& value, float v) { value.store(v, std::memory_order_relaxed); }
};

// Every oscillator at 44100 Hz and 440 Hz with its phase at 0: how sound
// output starts the voices, and how an offline render must start them too
// to sound the same.
void InitOscillators(VoiceBank& voices);

#endif
