/*
 * Passes each call on to PortAudio and hands its result back unchanged, so error codes, negative
 * counts and null pointers are the caller's to check. The object adds no state of its own here:
 * the library's is global to the process. Initialising and opening probe devices, so those calls
 * run with a ProbeQuiet alive.
 */
#include "audio_backend.h"

#include "diagnostics_limit.h"
#include "probe_quiet.h"

PaError PortAudioBackend::Initialize()
{
    LimitDiagnostics();
    ProbeQuiet quiet;
    // The result is computed before `quiet` is destroyed, so the handlers stay replaced throughout
    // the call and are restored on failure too.
    return Pa_Initialize();
}

PaError PortAudioBackend::OpenDefaultStream(PaStream** stream, int inputChannels, int outputChannels,
                                            PaSampleFormat sampleFormat, double sampleRate,
                                            unsigned long framesPerBuffer, PaStreamCallback* callback,
                                            void* userData)
{
    ProbeQuiet quiet;
    return Pa_OpenDefaultStream(stream, inputChannels, outputChannels, sampleFormat, sampleRate,
                                framesPerBuffer, callback, userData);
}

PaError PortAudioBackend::OpenStream(PaStream** stream, const PaStreamParameters* outputParameters,
                                     double sampleRate, unsigned long framesPerBuffer, PaStreamCallback* callback,
                                     void* userData)
{
    ProbeQuiet quiet;
    // The null input parameters make the stream output only.
    return Pa_OpenStream(stream, nullptr, outputParameters, sampleRate, framesPerBuffer, paNoFlag, callback,
                         userData);
}

// PortAudio accepts this only on a stopped stream, hence its place between open and start in
// StreamWatcher::OpenStream.
PaError PortAudioBackend::SetStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* ended)
{
    return Pa_SetStreamFinishedCallback(stream, ended);
}

PaError PortAudioBackend::StartStream(PaStream* stream)
{
    return Pa_StartStream(stream);
}

// 1 while active, 0 when not, negative on error; StreamWatcher compares with 1, so an error counts
// as lost.
PaError PortAudioBackend::IsStreamActive(PaStream* stream)
{
    return Pa_IsStreamActive(stream);
}

PaError PortAudioBackend::AbortStream(PaStream* stream)
{
    return Pa_AbortStream(stream);
}

PaError PortAudioBackend::CloseStream(PaStream* stream)
{
    return Pa_CloseStream(stream);
}

// PortAudio counts initialisations: each successful Initialize needs one Terminate, which
// StreamWatcher tracks in m_libraryHeld.
PaError PortAudioBackend::Terminate()
{
    return Pa_Terminate();
}

const char* PortAudioBackend::ErrorText(PaError code)
{
    return Pa_GetErrorText(code);
}

PaDeviceIndex PortAudioBackend::GetDeviceCount()
{
    return Pa_GetDeviceCount();
}

// The record belongs to PortAudio and lasts until Terminate, so ListOutputDevices copies the
// names.
const PaDeviceInfo* PortAudioBackend::GetDeviceInfo(PaDeviceIndex device)
{
    return Pa_GetDeviceInfo(device);
}

PaDeviceIndex PortAudioBackend::GetDefaultOutputDevice()
{
    return Pa_GetDefaultOutputDevice();
}

const PaHostApiInfo* PortAudioBackend::GetHostApiInfo(PaHostApiIndex hostApi)
{
    return Pa_GetHostApiInfo(hostApi);
}
