#ifndef CORVALEN_LOUDNESS_LOUDNESS_METER_H
#define CORVALEN_LOUDNESS_LOUDNESS_METER_H

#include "loudness/gain_plan.h"

#include <memory>
#include <vector>

// A sound's loudness as people and video sites measure it (EBU R128, ITU-R
// BS.1770), by libebur128.
struct Loudness
{
    // Integrated loudness, LUFS; -infinity for a sound too short (under
    // 0.4 s) or too quiet (under -70 LUFS) to have one.
    double integrated;
    // The highest true peak of any channel, dBTP.
    double truePeak;
    // The loudest momentary loudness (the last 0.4 s) measured within the
    // first second, LUFS: how loud the sound opens.
    double openingMomentaryMax;
};

// Measures a sound handed in as it is made (interleaved float samples, in
// pieces of any size), and plans the gain that brings it to a loudness
// (Plan). A render makes its sound twice, the same both times: the first
// time into a meter, the second through the plan.
//
// For the plan the meter keeps, for every slice of 10 ms, its true peak,
// and over the opening (the first seconds, until the sound settles), its
// loudness: a few bytes a slice, 3 MB for three hours.
class LoudnessMeter
{
public:
    // `sampleFrames`: the whole sound's length, which says where it is
    // taken as settled (see Plan).
    LoudnessMeter(int channels, int sampleRate, unsigned long long sampleFrames);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // False when libebur128 could not get the memory it needs (the meter
    // then measures nothing more).
    bool Good() const { return m_good; }
    bool Add(const float* interleaved, unsigned long frames);

    Loudness Measured() const;

    // The gain that brings the sound to `targetLufs` integrated, true peak
    // at most GainPlan::kTruePeakCeiling, and an opening no louder than the
    // rest: one gain for the whole sound, set from the loudness of the
    // settled sound (from two seconds on, or from the middle of a shorter
    // one, or its last 0.4 s), lowered where the opening would be more than
    // GainPlan::kOpeningHeadroom above the target, and where a peak would
    // pass the ceiling. A sound with no integrated loudness keeps its level
    // (the plan is unity).
    GainPlan Plan(double targetLufs) const;

    // Where the sound is taken as settled: before it, all voices starting
    // in phase make a burst that dies down as their phases part, which
    // takes about a second at 20,000 voices.
    static constexpr double kSettleSeconds = 2.0;

private:
    void EndSlice();
    double SettledIntegrated() const;
    std::vector<float> SliceLowering(double targetLufs, double gainDb) const;

    int m_channels;
    unsigned long m_sliceFrames;
    unsigned long long m_settleFrame;
    unsigned long long m_openingFrames;
    // libebur128's states: the whole sound's and the settled sound's.
    struct States;
    std::unique_ptr<States> m_states;
    bool m_good;

    unsigned long long m_position;
    unsigned long m_sliceFilled;
    double m_slicePeak;
    double m_openingMomentaryMax;
    // Per slice: its true peak (linear, all channels), and over the
    // opening its K-weighted energy (the mean square libebur128 sums).
    std::vector<float> m_slicePeaks;
    std::vector<float> m_openingEnergies;
};

#endif
