#include "sound_output.h"

#include "mixer.h"
#include "voice_bank.h"

#include <vector>

int MixCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                PaStreamCallbackFlags, void* userData)
{
    MixVoices(*static_cast<VoiceBank*>(userData), static_cast<float*>(output), frameCount);
    return paContinue;
}

SoundOutput::SoundOutput(AudioBackend& backend, ErrorReporter& reporter)
    : m_backend(backend), m_reporter(reporter), m_stream(nullptr), m_soundFailed(false), m_streamOpened(false)
{
}

bool SoundOutput::Start(VoiceBank& voices)
{
    InitOscillators(voices);

    PaError code = m_backend.Initialize();
    if (code != paNoError)
    {
        m_soundFailed = true;
        Report(code);
        return false;
    }
    m_soundFailed = false;
    code = m_backend.OpenDefaultStream(&m_stream, 0, kChannels, paFloat32, kSampleRate, kFramesPerBuffer,
                                       MixCallback, &voices);
    if (code != paNoError)
    {
        m_soundFailed = true;
        Report(code);
        return false;
    }
    m_streamOpened = true;
    code = m_backend.StartStream(m_stream);
    if (code != paNoError)
    {
        m_soundFailed = true;
        Report(code);
        return false;
    }
    m_soundFailed = false;
    return true;
}

void SoundOutput::Stop()
{
    if (m_soundFailed)
        return;
    PaError code = m_backend.StopStream(m_stream);
    if (code != paNoError)
        Report(code);
    code = m_backend.CloseStream(m_stream);
    if (code != paNoError)
        Report(code);
    m_backend.Terminate();
    m_stream = nullptr;
    m_streamOpened = false;
}

void SoundOutput::Report(PaError code)
{
    m_reporter.ReportError(m_backend.ErrorText(code));
}

void KeepForever(VoiceBank* voices)
{
    // Deliberately never freed, and still reachable so leak checkers agree.
    static std::vector<VoiceBank*>* kept = new std::vector<VoiceBank*>;
    kept->push_back(voices);
}
