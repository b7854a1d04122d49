#ifndef CORVALEN_LOUDNESS_GAIN_PLAN_H
#define CORVALEN_LOUDNESS_GAIN_PLAN_H

#include <vector>

// The gain a sound takes on its way into a file, sample frame by sample
// frame: planned by a LoudnessMeter from the sound's first making, applied
// to its second, which is the same sound. The gain is set at the edges of
// slices of 10 ms and goes in a straight line between them, so that it
// never jumps.
class GainPlan
{
public:
    // The highest true peak the plan lets through, dBTP. Files for sharing
    // should peak at -1 dBTP at most; their lossy codecs overshoot the
    // peaks they are given (AAC by up to 2 dB on the opening's square
    // edges), so the plan keeps that much lower.
    static constexpr double kTruePeakCeiling = -3.0;
    // How far the loudness of the opening (over 0.1 s) may rise above the
    // target, LU.
    static constexpr double kOpeningHeadroom = 1.0;

    // Unity: the sound as it is.
    GainPlan();
    // `edgeGains`: the gain (linear) at the start of each slice of
    // `sliceFrames` sample frames, and at the end of the last.
    GainPlan(int channels, unsigned long sliceFrames, std::vector<float> edgeGains, double fixedGainDb);

    // The next `frames` sample frames of the sound (interleaved), in place.
    void Apply(float* interleaved, unsigned long frames);

    bool IsUnity() const { return m_edgeGains.empty(); }
    // The gain set from the settled sound's loudness, dB, before the
    // opening's and the peaks' lowering.
    double FixedGainDb() const { return m_fixedGainDb; }
    // The gain at sample frame `position` (for the tests).
    float GainAt(unsigned long long position) const;

private:
    int m_channels;
    unsigned long m_sliceFrames;
    std::vector<float> m_edgeGains;
    double m_fixedGainDb;
    unsigned long long m_position;
};

#endif
