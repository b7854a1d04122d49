#ifndef CORVALEN_SOUND_OUTPUT_MIX_PACE_H
#define CORVALEN_SOUND_OUTPUT_MIX_PACE_H

#include <array>
#include <chrono>
#include <cstdint>

// Whether the mix keeps up with real time, judged by the watcher from what
// the stream's callback counts (the callback only counts; the watcher
// speaks): the sample frames it has handed to the device, and, at each of
// the watcher's looks, whether a callback was under way.
//
// The share of looks that found a callback under way is the share of the
// time the stream's thread spent mixing; divided by the share of real
// time's sample frames the stream handed over meanwhile, it is the mix's
// load: the time it takes to mix one second of sound, in seconds. Above 1
// the mix cannot keep up, and the output runs short. A server that pauses
// the stream for a while (PulseAudio does, for over a second, after an
// underrun) lowers both shares alike. The looks are judged in windows of
// kWindow; kWindowsBehind short windows in a row, whose looks together show
// a load above 1, mean the mix falls behind persistently, not for a moment
// (a few looks alone would miss short callbacks too often to tell).
class MixPace
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::seconds kWindow{2};
    static const int kWindowsBehind = 3;
    // A window in which the stream handed over less than this share of real
    // time's sample frames ran short.
    static constexpr double kShortShare = 0.9;
    // The load of a count this machine can mix, with room to spare for the
    // window's own work and a busier moment.
    static constexpr double kComfortableLoad = 0.75;

    // A stream starts: the windows start afresh.
    void Restart(Clock::time_point now, std::uint64_t framesPlayed);
    // One look at the stream: the frames it has handed over so far, and
    // whether a callback is under way.
    void Look(Clock::time_point now, std::uint64_t framesPlayed, bool callbackUnderWay);

    // Whether the last kWindowsBehind windows all ran short, with a load
    // above 1.
    bool PersistentlyBehind() const;
    // The count whose mix would take kComfortableLoad, judged from those
    // windows' load at `count` voices; two significant digits, rounded
    // down, at least 1.
    int CountThatKeepsUp(int count) const;

private:
    struct Window
    {
        double seconds = 0.0;
        std::uint64_t frames = 0;
        int looks = 0;
        int busyLooks = 0;
    };

    void EndWindow(Clock::time_point now, std::uint64_t framesPlayed);
    // The load of the short windows in a row, together.
    double Load() const;

    Clock::time_point m_windowStart;
    std::uint64_t m_windowStartFrames = 0;
    Window m_current;
    // The last short windows in a row, oldest first.
    std::array<Window, kWindowsBehind> m_short;
    int m_shortInARow = 0;
};

#endif
