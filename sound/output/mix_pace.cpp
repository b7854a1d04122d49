/*
 * Judges the mix's speed from repeated looks at a stream. Look counts into the current window;
 * EndWindow adds it to the run in m_short if it ran short, and otherwise ends the run. Load pools
 * that run for PersistentlyBehind and CountThatKeepsUp. Restart must precede a stream's first
 * Look, as it sets the time and frame count that windows are measured from.
 */
#include "mix_pace.h"

#include "sound/voice_bank.h"

#include <algorithm>
#include <cmath>

void MixPace::Restart(Clock::time_point now, std::uint64_t framesPlayed)
{
    m_windowStart = now;
    m_windowStartFrames = framesPlayed;
    m_current = Window();
    // Entries of m_short past this count are never read, so they can stay.
    m_shortInARow = 0;
}

void MixPace::Look(Clock::time_point now, std::uint64_t framesPlayed, bool callbackUnderWay)
{
    ++m_current.looks;
    m_current.busyLooks += callbackUnderWay ? 1 : 0;
    if (now - m_windowStart >= kWindow)
        EndWindow(now, framesPlayed);
}

void MixPace::EndWindow(Clock::time_point now, std::uint64_t framesPlayed)
{
    m_current.seconds = std::chrono::duration<double>(now - m_windowStart).count();
    m_current.frames = framesPlayed - m_windowStartFrames;
    const bool shortOfSound = m_current.frames < kShortShare * m_current.seconds * StreamFormat::kSampleRate;
    if (!shortOfSound)
        m_shortInARow = 0;
    else
    {
        // The run is full: the oldest window moves to the last slot and is overwritten below.
        if (m_shortInARow == kWindowsBehind)
            std::rotate(m_short.begin(), m_short.begin() + 1, m_short.end());
        else
            ++m_shortInARow;
        m_short[m_shortInARow - 1] = m_current;
    }
    m_windowStart = now;
    m_windowStartFrames = framesPlayed;
    m_current = Window();
}

bool MixPace::PersistentlyBehind() const
{
    return m_shortInARow == kWindowsBehind && Load() > 1.0;
}

double MixPace::Load() const
{
    Window all;
    for (int i = 0; i < m_shortInARow; ++i)
    {
        all.seconds += m_short[i].seconds;
        all.frames += m_short[i].frames;
        all.looks += m_short[i].looks;
        all.busyLooks += m_short[i].busyLooks;
    }
    // Also covers an empty run, whose zero seconds would otherwise be divided by.
    if (all.busyLooks == 0)
        return 0.0;
    // Windows of one callback under way from start to end handed over
    // nothing: count them a frame, which keeps the load finite.
    const double playedShare = std::max<double>(all.frames, 1.0) / (all.seconds * StreamFormat::kSampleRate);
    // Busy in 90 of 100 looks with 0.6 of the frames played gives 0.9 / 0.6 = 1.5.
    return static_cast<double>(all.busyLooks) / all.looks / playedShare;
}

int MixPace::CountThatKeepsUp(int count) const
{
    const double load = Load();
    if (load <= 0.0)
        return count;
    // 275 voices at load 1.5 give 137.5; the unit is then 10 and the answer 130.
    const double keepsUp = count * kComfortableLoad / load;
    if (keepsUp < 1.0)
        return 1;
    // Two significant digits, rounded down: an estimate, said as one.
    const double unit = std::pow(10.0, std::max(0.0, std::floor(std::log10(keepsUp)) - 1.0));
    return static_cast<int>(std::floor(keepsUp / unit) * unit);
}
