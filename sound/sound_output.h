#ifndef CORVALEN_SOUND_SOUND_OUTPUT_H
#define CORVALEN_SOUND_SOUND_OUTPUT_H

#include "audio_backend.h"
#include "voice_bank.h"

// Told about every failed audio-library call, with the library's text for it.
class ErrorReporter
{
public:
    virtual ~ErrorReporter() = default;
    virtual void ReportError(const char* message) = 0;
};

// The stream callback: mixes one buffer of the VoiceBank given as user data.
int MixCallback(const void* input, void* output, unsigned long frameCount,
                const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                void* userData);

// One output stream on the default device, playing a VoiceBank.
class SoundOutput
{
public:
    static const int kSampleRate = VoiceBank::kSampleRate;
    static const int kChannels = 2;
    static const unsigned long kFramesPerBuffer = 256;
    static constexpr float kStartFrequency = VoiceBank::kStartFrequency;

    SoundOutput(AudioBackend& backend, ErrorReporter& reporter);

    // Initialises every oscillator, then the library, opens and starts the
    // stream. A failure is reported and left as it is: nothing is undone.
    bool Start(VoiceBank& voices);

    // Stops and closes the stream and terminates the library; does nothing
    // after a failed start.
    void Stop();

    bool Failed() const { return m_soundFailed; }

    // True after a start that failed once the stream was open: the library
    // may still be calling MixCallback, so the VoiceBank must outlive it.
    bool CallbackMayRun() const { return m_soundFailed && m_streamOpened; }

private:
    void Report(PaError code);

    AudioBackend& m_backend;
    ErrorReporter& m_reporter;
    PaStream* m_stream;
    bool m_soundFailed;
    bool m_streamOpened;
};

// Keeps a VoiceBank alive until the process ends, for a stream that could
// not be stopped.
void KeepForever(VoiceBank* voices);

#endif
