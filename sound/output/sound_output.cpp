#include "sound_output.h"

#include "stream_watcher.h"

SoundOutput::SoundOutput(AudioBackend& backend, ErrorReporter& reporter)
    : m_backend(backend), m_reporter(reporter), m_recording(nullptr)
{
}

SoundOutput::~SoundOutput()
{
    // Stop has ended it already in the program; a test may skip Stop.
    if (m_watcherThread.joinable())
        JoinWatcher();
}

// Each step runs only if the ones before it succeeded; the first failure is
// reported and ends the start in the failed state, with nothing undone.
bool SoundOutput::Start(VoiceBank& voices)
{
    InitOscillators(voices);
    voices.hush.store(false, std::memory_order_relaxed);
    m_watcher = std::make_shared<StreamWatcher>(m_backend, m_reporter, voices, m_recording, m_device);
    if (!Succeeded(m_watcher->Start()))
        return false;
    std::shared_ptr<StreamWatcher> watcher = m_watcher;
    m_watcherThread = std::thread([watcher] { watcher->Watch(); });
    return true;
}

void SoundOutput::Stop()
{
    if (!m_watcherThread.joinable())
        return;
    if (!JoinWatcher())
    {
        m_reporter.ReportNote(kLeftNote);
        return;
    }
    Succeeded(m_watcher->AbortResult());
    Succeeded(m_watcher->CloseResult());
}

bool SoundOutput::Failed() const
{
    return m_watcher && m_watcher->StartFailed();
}

bool SoundOutput::CallbackMayRun() const
{
    return m_watcher && m_watcher->CallbackMayRun();
}

// Ends the watcher, which lets go of the stream; false if the library has
// not let go within kStopLimit and the watcher is left behind.
bool SoundOutput::JoinWatcher()
{
    if (m_watcher->EndWatching(kStopLimit))
    {
        m_watcherThread.join();
        return true;
    }
    m_watcherThread.detach();
    return false;
}

bool SoundOutput::Succeeded(PaError code)
{
    if (code == paNoError)
        return true;
    m_reporter.ReportError(m_backend.ErrorText(code));
    return false;
}
