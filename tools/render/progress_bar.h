#ifndef CORVALEN_TOOLS_RENDER_PROGRESS_BAR_H
#define CORVALEN_TOOLS_RENDER_PROGRESS_BAR_H

#include <chrono>
#include <cstdio>

// One line redrawn in place on a terminal: how much is done, how fast
// compared with real time, and how long is left.
class ProgressBar
{
public:
    ProgressBar(std::FILE* out, unsigned long long totalFrames, int sampleRate);

    // Redraws at most ten times a second, so that a fast render is not
    // slowed down by its own progress bar.
    void Update(unsigned long long doneFrames);
    // Draws the final state and ends the line.
    void Finish(unsigned long long doneFrames);
    // Ends the line as it stands, so that a message can follow.
    void Abandon();

private:
    using Clock = std::chrono::steady_clock;

    void Draw(unsigned long long doneFrames);

    std::FILE* m_out;
    unsigned long long m_totalFrames;
    int m_sampleRate;
    Clock::time_point m_start;
    Clock::time_point m_lastDraw;
    bool m_drawn;
};

#endif
