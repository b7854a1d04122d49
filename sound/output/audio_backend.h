#ifndef CORVALEN_SOUND_OUTPUT_AUDIO_BACKEND_H
#define CORVALEN_SOUND_OUTPUT_AUDIO_BACKEND_H

#include <portaudio.h>

// The audio library's lifecycle calls, behind a seam of our own so that tests
// can make any of them fail. The program uses PortAudioBackend.
class AudioBackend
{
public:
    virtual ~AudioBackend() = default;

    virtual PaError Initialize() = 0;
    virtual PaError OpenDefaultStream(PaStream** stream, int inputChannels, int outputChannels,
                                      PaSampleFormat sampleFormat, double sampleRate,
                                      unsigned long framesPerBuffer, PaStreamCallback* callback,
                                      void* userData) = 0;
    // A stream on one chosen output device, where OpenDefaultStream takes
    // the default one.
    virtual PaError OpenStream(PaStream** stream, const PaStreamParameters* outputParameters, double sampleRate,
                               unsigned long framesPerBuffer, PaStreamCallback* callback, void* userData) = 0;
    // Before the start: `ended` is called with the stream's user data once
    // its thread has stopped calling back for good.
    virtual PaError SetStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* ended) = 0;
    virtual PaError StartStream(PaStream* stream) = 0;
    // 1 while the stream's thread calls back, 0 once it has stopped (for
    // instance because the sound server went away), or an error code.
    virtual PaError IsStreamActive(PaStream* stream) = 0;
    // Stops the stream at once, dropping what it had queued (a stop would
    // first play that out, and with a broken device may wait for ever).
    virtual PaError AbortStream(PaStream* stream) = 0;
    virtual PaError CloseStream(PaStream* stream) = 0;
    virtual PaError Terminate() = 0;
    virtual const char* ErrorText(PaError code) = 0;

    // The devices, between Initialize and Terminate. GetDeviceInfo and
    // GetHostApiInfo answer null for an index out of range.
    virtual PaDeviceIndex GetDeviceCount() = 0;
    virtual const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex device) = 0;
    virtual PaDeviceIndex GetDefaultOutputDevice() = 0;
    virtual const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex hostApi) = 0;
};

// The real PortAudio. Its device probing is kept off stderr, and its own
// diagnostic lines are limited to a few (see diagnostics_limit.h).
class PortAudioBackend : public AudioBackend
{
public:
    PaError Initialize() override;
    PaError OpenDefaultStream(PaStream** stream, int inputChannels, int outputChannels,
                              PaSampleFormat sampleFormat, double sampleRate,
                              unsigned long framesPerBuffer, PaStreamCallback* callback,
                              void* userData) override;
    PaError OpenStream(PaStream** stream, const PaStreamParameters* outputParameters, double sampleRate,
                       unsigned long framesPerBuffer, PaStreamCallback* callback, void* userData) override;
    PaError SetStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* ended) override;
    PaError StartStream(PaStream* stream) override;
    PaError IsStreamActive(PaStream* stream) override;
    PaError AbortStream(PaStream* stream) override;
    PaError CloseStream(PaStream* stream) override;
    PaError Terminate() override;
    const char* ErrorText(PaError code) override;
    PaDeviceIndex GetDeviceCount() override;
    const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex device) override;
    PaDeviceIndex GetDefaultOutputDevice() override;
    const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex hostApi) override;
};

#endif
