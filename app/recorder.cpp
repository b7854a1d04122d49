#include "recorder.h"

#include "platform/process.h"
#include "platform/quoted.h"
#include "sound/output/keep_forever.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
// How often the writer empties the ring: a small share of its two seconds.
const std::chrono::milliseconds kWriteInterval(50);
const std::size_t kChunkFrames = 4096;

void Say(const std::string& line)
{
    std::fprintf(stderr, "corvalen: %s\n", line.c_str());
    std::fflush(stderr);
}
}

Recorder::Recorder(const std::string& path)
    : m_file(path), m_ring(KeepForever(std::make_unique<SampleRing>(kRingFrames))),
      m_chunk(kChunkFrames * StreamFormat::kChannels)
{
}

Recorder::~Recorder()
{
    // Finish has joined it in the program; the file goes unless committed.
    if (m_writer.joinable())
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finishing = true;
        }
        m_wake.notify_all();
        m_writer.join();
    }
}

bool Recorder::Start(std::string& error)
{
    platform::CatchStops();
    if (!m_file.OpenOfUnknownLength(error))
        return false;
    m_writer = std::thread([this] { WriteUntilFinished(); });
    return true;
}

void Recorder::WriteUntilFinished()
{
    while (WaitOneInterval())
    {
        if (const int stop = platform::StopRequested())
        {
            // Nothing half-written stays behind; then the end the signal meant.
            m_file.Abandon();
            std::_Exit(platform::EndAsStopped(stop));
        }
        Drain();
    }
    Drain();
}

// False once Finish has asked the writer to end.
bool Recorder::WaitOneInterval()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, kWriteInterval, [this] { return m_finishing; });
}

// Everything the ring holds into the file. Past a failure, or past what a
// WAV file holds, the samples are taken out of the ring and dropped.
void Recorder::Drain()
{
    for (;;)
    {
        const std::size_t frames = m_ring->Pop(m_chunk.data(), kChunkFrames);
        if (frames == 0)
            return;
        if (m_failed)
            continue;
        const std::size_t fitting = static_cast<std::size_t>(std::min<unsigned long long>(frames, m_file.Room()));
        m_beyondLimit += frames - fitting;
        std::string error;
        if (fitting > 0 && !m_file.Write(m_chunk.data(), static_cast<unsigned long>(fitting), error))
        {
            m_failed = true;
            Say(error);
        }
    }
}

bool Recorder::Finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    if (m_failed)
        return false;
    const std::string name = platform::Quoted(m_file.Name(), platform::kQuotedWhole);
    if (m_ring->PushedFrames() == 0 && m_ring->LostFrames() == 0)
    {
        m_file.Abandon();
        Say("no sound was played, so nothing was recorded to " + name);
        return true;
    }
    std::string error;
    if (!m_file.Commit(error))
    {
        Say(error);
        return false;
    }
    m_committed = true;
    if (m_ring->LostFrames() > 0)
        Say("the recording in " + name + " lost " + std::to_string(m_ring->LostFrames()) +
            " sample frames: writing fell behind the sound");
    if (m_beyondLimit > 0)
        Say("the recording in " + name + " stopped at the most a WAV file holds; " +
            std::to_string(m_beyondLimit) + " sample frames after it were not written");
    return true;
}

void Recorder::FinishCutShort()
{
    if (Finish() && m_committed)
        Say("the sound recorded until then is in " + platform::Quoted(m_file.Name(), platform::kQuotedWhole));
    else
        m_file.Abandon();
}
