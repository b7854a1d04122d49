#include "sound_output.h"

#include "mixer.h"
#include "output_devices.h"
#include "voice_bank.h"

#include <cstdio>
#include <vector>

void ErrorReporter::ReportNote(const char* line)
{
    std::fprintf(stderr, "%s\n", line);
}

int MixCallback(const void*, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                PaStreamCallbackFlags, void* userData)
{
    MixVoices(*static_cast<VoiceBank*>(userData), static_cast<float*>(output), frameCount);
    return paContinue;
}

int RecordingMixCallback(const void* input, void* output, unsigned long frameCount,
                         const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags,
                         void* userData)
{
    const RecordingTap& tap = *static_cast<const RecordingTap*>(userData);
    const int result = MixCallback(input, output, frameCount, timeInfo, statusFlags, tap.voices);
    tap.ring->Push(static_cast<const float*>(output), frameCount);
    return result;
}

SoundOutput::SoundOutput(AudioBackend& backend, ErrorReporter& reporter)
    : m_backend(backend),
      m_reporter(reporter),
      m_voices(nullptr),
      m_tap{nullptr, nullptr},
      m_stream(nullptr),
      m_libraryInitialised(false),
      m_soundFailed(false),
      m_streamOpened(false),
      m_streamAbandoned(false),
      m_stopWatching(false)
{
}

SoundOutput::~SoundOutput()
{
    // Stop has joined it already in the program; a test may skip Stop.
    if (m_watcher.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(m_watchMutex);
            m_stopWatching = true;
        }
        m_wakeWatcher.notify_all();
        m_watcher.join();
    }
}

// Each step runs only if the ones before it succeeded; the first failure is
// reported and ends the start in the failed state, with nothing undone.
bool SoundOutput::Start(VoiceBank& voices)
{
    m_voices = &voices;
    m_tap.voices = &voices;
    InitOscillators(voices);
    m_soundFailed = true;
    if (!Succeeded(m_backend.Initialize()))
        return false;
    m_libraryInitialised = true;
    if (!Succeeded(OpenStream()))
        return false;
    if (!Succeeded(m_backend.StartStream(m_stream)))
        return false;
    m_soundFailed = false;
    m_watcher = std::thread([this] { Watch(); });
    return true;
}

void SoundOutput::Stop()
{
    if (m_soundFailed)
        return;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_stopWatching = true;
    }
    m_wakeWatcher.notify_all();
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_streamAbandoned)
        return;
    if (m_stream != nullptr)
    {
        Succeeded(m_backend.StopStream(m_stream));
        Succeeded(m_backend.CloseStream(m_stream));
        m_stream = nullptr;
    }
    if (m_libraryInitialised)
        m_backend.Terminate();
    m_libraryInitialised = false;
    m_streamOpened = false;
}

bool SoundOutput::Succeeded(PaError code)
{
    if (code == paNoError)
        return true;
    m_reporter.ReportError(m_backend.ErrorText(code));
    return false;
}

PaError SoundOutput::OpenStream()
{
    // Without a recording the voices themselves are the callback's data.
    PaStreamCallback* const callback = m_tap.ring != nullptr ? RecordingMixCallback : MixCallback;
    void* const data = m_tap.ring != nullptr ? static_cast<void*>(&m_tap) : m_voices;
    const PaError code = m_device.empty() ? m_backend.OpenDefaultStream(&m_stream, 0, kChannels, paFloat32,
                                                                        kSampleRate, kFramesPerBuffer, callback, data)
                                          : OpenChosenDevice(callback, data);
    if (code == paNoError)
        m_streamOpened = true;
    else
        m_stream = nullptr;
    return code;
}

// What the library's default stream would be, on the chosen device.
PaError SoundOutput::OpenChosenDevice(PaStreamCallback* callback, void* data)
{
    const PaDeviceIndex device = FindOutputDevice(m_backend, m_device);
    if (device == paNoDevice)
        return paInvalidDevice;
    PaStreamParameters output = {};
    output.device = device;
    output.channelCount = kChannels;
    output.sampleFormat = paFloat32;
    output.suggestedLatency = m_backend.GetDeviceInfo(device)->defaultHighOutputLatency;
    return m_backend.OpenStream(&m_stream, &output, kSampleRate, kFramesPerBuffer, callback, data);
}

// While the stream plays, looks at it once an interval. A lost stream is
// closed; then each interval tries to open the default output afresh, until
// that works or Stop asks the watcher to end.
void SoundOutput::Watch()
{
    bool lost = false;
    while (WaitOneInterval() && !m_streamAbandoned)
    {
        if (!lost)
        {
            if (m_backend.IsStreamActive(m_stream) == 1)
                continue;
            lost = true;
            m_reporter.ReportNote(kLostNote);
            DropLostStream();
        }
        else if (Reopen())
        {
            lost = false;
            m_reporter.ReportNote(kBackNote);
        }
    }
}

// False once Stop has asked the watcher to end.
bool SoundOutput::WaitOneInterval()
{
    std::unique_lock<std::mutex> lock(m_watchMutex);
    return !m_wakeWatcher.wait_for(lock, kWatchInterval, [this] { return m_stopWatching; });
}

// Closes the stream that stopped, and lets go of the library, so the next
// attempt finds the devices as they are then. A stream that cannot be closed
// may still call back: it keeps the voices, and nothing is opened beside it.
void SoundOutput::DropLostStream()
{
    if (m_stream != nullptr && m_backend.CloseStream(m_stream) != paNoError)
    {
        m_streamAbandoned = true;
        return;
    }
    m_stream = nullptr;
    m_backend.Terminate();
    m_libraryInitialised = false;
}

// One attempt to play again: library, stream, start. A failed attempt leaves
// no stream open and is tried again at the next interval.
bool SoundOutput::Reopen()
{
    if (m_libraryInitialised)
    {
        m_backend.Terminate();
        m_libraryInitialised = false;
    }
    if (m_backend.Initialize() != paNoError)
        return false;
    m_libraryInitialised = true;
    if (OpenStream() != paNoError)
        return false;
    if (m_backend.StartStream(m_stream) == paNoError)
        return true;
    DropLostStream();
    return false;
}

void KeepForever(VoiceBank* voices)
{
    // Deliberately never freed, and still reachable so leak checkers agree.
    static std::vector<VoiceBank*>* kept = new std::vector<VoiceBank*>;
    kept->push_back(voices);
}
