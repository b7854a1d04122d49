/*
 * Draws a render's progress on one terminal line, with the speed and the time left worked out from
 * the frames done since construction. Update redraws at intervals, while Finish and Abandon end
 * the line. All three share m_drawn, which is true while an unended line is on the screen.
 */
#include "progress_bar.h"

#include <string>

namespace
{
const int kBarWidth = 30;
const auto kRedrawInterval = std::chrono::milliseconds(100);

std::string MinutesAndSeconds(double seconds)
{
    // Adding a half rounds to the nearest second, so 59.6 gives 1:00; minutes run on past 59.
    const long long whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}
}

ProgressBar::ProgressBar(std::FILE* out, unsigned long long totalFrames, int sampleRate)
    : m_out(out),
      m_totalFrames(totalFrames),
      m_sampleRate(sampleRate),
      m_start(Clock::now()),
      m_lastDraw(m_start),
      m_drawn(false)
{
}

void ProgressBar::Update(unsigned long long doneFrames)
{
    const Clock::time_point now = Clock::now();
    // The first call draws at once, since m_drawn is still false.
    if (m_drawn && now - m_lastDraw < kRedrawInterval)
        return;
    m_lastDraw = now;
    Draw(doneFrames);
}

void ProgressBar::Finish(unsigned long long doneFrames)
{
    // Skips the interval check, so the last state is shown however recent the previous drawing.
    Draw(doneFrames);
    std::fputc('\n', m_out);
    m_drawn = false;
}

void ProgressBar::Abandon()
{
    if (m_drawn)
        std::fputc('\n', m_out);
    m_drawn = false;
}

void ProgressBar::Draw(unsigned long long doneFrames)
{
    const double fraction = m_totalFrames == 0 ? 1.0 : static_cast<double>(doneFrames) / m_totalFrames;
    // doneFrames must not exceed m_totalFrames, or the count of dots below would turn negative.
    const int filled = static_cast<int>(fraction * kBarWidth);
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    const double soundSeconds = static_cast<double>(doneFrames) / m_sampleRate;

    std::string speed = "--";
    std::string left = "--";
    if (elapsed > 0.0 && doneFrames > 0)
    {
        const double multiple = soundSeconds / elapsed;
        char text[32];
        std::snprintf(text, sizeof text, "%.1fx", multiple);
        speed = text;
        // With 60 seconds of sound left at 4.0x, this shows 0:15.
        left = MinutesAndSeconds((static_cast<double>(m_totalFrames - doneFrames) / m_sampleRate) / multiple);
    }
    // \r goes back to the start of the line, ESC [K clears what a longer
    // previous line left behind.
    std::fprintf(m_out, "\r%3d%% [%s%s] %s real time, %s left\033[K", static_cast<int>(fraction * 100.0),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kBarWidth - filled), '.').c_str(), speed.c_str(), left.c_str());
    // The line has no newline, so a buffered stream could hold it back.
    std::fflush(m_out);
    m_drawn = true;
}
