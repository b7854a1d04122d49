#include "loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

namespace
{
// libebur128's loudness of an energy (a K-weighted mean square summed over
// the channels), LUFS.
const double kLoudnessOffset = -0.691;

double LoudnessOfEnergy(double energy)
{
    return energy > 0.0 ? kLoudnessOffset + 10.0 * std::log10(energy) : -HUGE_VAL;
}

double EnergyOfLoudness(double lufs)
{
    return std::isfinite(lufs) ? std::pow(10.0, (lufs - kLoudnessOffset) / 10.0) : 0.0;
}

double Decibels(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

// The opening's loudness is taken over 0.1 s around each slice: short
// enough to follow the burst down, long enough not to chase every wave.
const long kOpeningSpanSlices = 3;

// How quickly the planned gain may change, dB a slice (10 ms): it starts
// falling ahead of a loud slice (it knows what comes) and rises again more
// slowly after it, as a limiter's gain does.
const double kFallDbPerSlice = 1.0;
const double kRiseDbPerSlice = 1.0;

// Where the sound counts as settled: two seconds in, or half-way through a
// shorter sound, or as late as leaves the 0.4 s that an integrated
// loudness needs.
unsigned long long SettleFrame(int sampleRate, unsigned long long sampleFrames)
{
    const unsigned long long settled = static_cast<unsigned long long>(LoudnessMeter::kSettleSeconds * sampleRate);
    const unsigned long long block = static_cast<unsigned long long>(0.4 * sampleRate);
    const unsigned long long latest = sampleFrames > block ? sampleFrames - block : 0;
    return std::min({settled, sampleFrames / 2, latest});
}

// The first second, whose momentary loudness says how loudly the sound
// opens.
const double kOpeningSeconds = 1.0;
}

struct LoudnessMeter::States
{
    States(int channels, int sampleRate)
        : whole(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)),
          settled(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                               EBUR128_MODE_I))
    {
    }
    ~States()
    {
        if (whole != nullptr)
            ebur128_destroy(&whole);
        if (settled != nullptr)
            ebur128_destroy(&settled);
    }
    States(const States&) = delete;
    States& operator=(const States&) = delete;

    ebur128_state* whole;
    ebur128_state* settled;
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, unsigned long long sampleFrames)
    : m_channels(channels),
      m_sliceFrames(static_cast<unsigned long>(sampleRate / 100)),
      m_settleFrame(SettleFrame(sampleRate, sampleFrames)),
      m_openingFrames(static_cast<unsigned long long>(kOpeningSeconds * sampleRate)),
      m_states(new States(channels, sampleRate)),
      m_good(m_states->whole != nullptr && m_states->settled != nullptr),
      m_position(0),
      m_sliceFilled(0),
      m_slicePeak(0.0),
      m_openingMomentaryMax(-HUGE_VAL)
{
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::Add(const float* interleaved, unsigned long frames)
{
    while (m_good && frames > 0)
    {
        // Up to the slice's end, and never across the point where the sound
        // counts as settled.
        unsigned long part = std::min(frames, m_sliceFrames - m_sliceFilled);
        if (m_position < m_settleFrame)
            part = static_cast<unsigned long>(std::min<unsigned long long>(part, m_settleFrame - m_position));
        m_good = ebur128_add_frames_float(m_states->whole, interleaved, part) == EBUR128_SUCCESS &&
                 (m_position < m_settleFrame || ebur128_add_frames_float(m_states->settled, interleaved, part) == EBUR128_SUCCESS);
        for (int channel = 0; m_good && channel < m_channels; ++channel)
        {
            double peak = 0.0;
            m_good = ebur128_prev_true_peak(m_states->whole, static_cast<unsigned>(channel), &peak) == EBUR128_SUCCESS;
            m_slicePeak = std::max(m_slicePeak, peak);
        }
        interleaved += part * static_cast<unsigned long>(m_channels);
        frames -= part;
        m_position += part;
        m_sliceFilled += part;
        if (m_sliceFilled == m_sliceFrames)
            EndSlice();
    }
    return m_good;
}

void LoudnessMeter::EndSlice()
{
    const unsigned long long sliceStart = m_position - m_sliceFrames;
    if (sliceStart < m_settleFrame)
    {
        double lufs = -HUGE_VAL;
        m_good = ebur128_loudness_window(m_states->whole, 10, &lufs) == EBUR128_SUCCESS;
        m_openingEnergies.push_back(static_cast<float>(EnergyOfLoudness(lufs)));
    }
    if (m_position <= m_openingFrames)
    {
        double momentary = -HUGE_VAL;
        m_good = m_good && ebur128_loudness_momentary(m_states->whole, &momentary) == EBUR128_SUCCESS;
        m_openingMomentaryMax = std::max(m_openingMomentaryMax, momentary);
    }
    m_slicePeaks.push_back(static_cast<float>(m_slicePeak));
    m_slicePeak = 0.0;
    m_sliceFilled = 0;
}

Loudness LoudnessMeter::Measured() const
{
    Loudness measured{-HUGE_VAL, -HUGE_VAL, m_openingMomentaryMax};
    if (!m_good)
        return measured;
    ebur128_loudness_global(m_states->whole, &measured.integrated);
    double highest = 0.0;
    for (int channel = 0; channel < m_channels; ++channel)
    {
        double peak = 0.0;
        ebur128_true_peak(m_states->whole, static_cast<unsigned>(channel), &peak);
        highest = std::max(highest, peak);
    }
    measured.truePeak = Decibels(highest);
    return measured;
}

// The settled sound's integrated loudness; the whole sound's where the
// settled part is too short to have one.
double LoudnessMeter::SettledIntegrated() const
{
    double settled = -HUGE_VAL;
    ebur128_loudness_global(m_states->settled, &settled);
    if (std::isfinite(settled))
        return settled;
    ebur128_loudness_global(m_states->whole, &settled);
    return settled;
}

GainPlan LoudnessMeter::Plan(double targetLufs) const
{
    const double settled = m_good ? SettledIntegrated() : -HUGE_VAL;
    if (!std::isfinite(settled))
        return GainPlan();
    const double gainDb = targetLufs - settled;
    const std::vector<float> lowering = SliceLowering(targetLufs, gainDb);
    // Each edge takes the lower of the slices beside it, so that the line
    // across a slice never rises above what the slice allows.
    std::vector<float> edges(lowering.size() + 1);
    for (size_t edge = 0; edge < edges.size(); ++edge)
    {
        const float before = edge > 0 ? lowering[edge - 1] : lowering.front();
        const float after = edge < lowering.size() ? lowering[edge] : lowering.back();
        edges[edge] = static_cast<float>(std::pow(10.0, (gainDb + std::min(before, after)) / 20.0));
    }
    return GainPlan(m_channels, m_sliceFrames, std::move(edges), gainDb);
}

// How far each slice's gain must go below `gainDb` (dB, 0 or less): for
// its peaks to stay under the ceiling, and in the opening for its loudness
// to stay within the headroom above the target; then eased in and out at
// kFallDbPerSlice and kRiseDbPerSlice.
std::vector<float> LoudnessMeter::SliceLowering(double targetLufs, double gainDb) const
{
    std::vector<float> peaks = m_slicePeaks;
    if (m_sliceFilled > 0 || peaks.empty())
        peaks.push_back(static_cast<float>(m_slicePeak));
    const long slices = static_cast<long>(peaks.size());
    std::vector<float> lowering(peaks.size(), 0.0f);

    // libebur128 finds a true peak a few sample frames after the sample
    // that makes it (its interpolation's delay), which may be in the next
    // slice: each slice answers for its neighbours' peaks too.
    for (long slice = 0; slice < slices; ++slice)
    {
        const float peak = std::max({peaks[slice], peaks[std::max(0L, slice - 1)], peaks[std::min(slices - 1, slice + 1)]});
        const double over = Decibels(peak) + gainDb - GainPlan::kTruePeakCeiling;
        lowering[slice] = static_cast<float>(std::min(0.0, -over));
    }

    const long opening = static_cast<long>(m_openingEnergies.size());
    for (long slice = 0; slice < opening; ++slice)
    {
        const long first = std::max(0L, slice - kOpeningSpanSlices / 2);
        const long end = std::min(opening, first + kOpeningSpanSlices);
        double energy = 0.0;
        for (long around = first; around < end; ++around)
            energy += m_openingEnergies[around];
        const double over = LoudnessOfEnergy(energy / static_cast<double>(end - first)) + gainDb -
                            (targetLufs + GainPlan::kOpeningHeadroom);
        lowering[slice] = std::min(lowering[slice], static_cast<float>(std::min(0.0, -over)));
    }

    for (long slice = 1; slice < slices; ++slice)
        lowering[slice] = std::min(lowering[slice], lowering[slice - 1] + static_cast<float>(kRiseDbPerSlice));
    for (long slice = slices - 2; slice >= 0; --slice)
        lowering[slice] = std::min(lowering[slice], lowering[slice + 1] + static_cast<float>(kFallDbPerSlice));
    return lowering;
}
