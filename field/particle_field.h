#ifndef CORVALEN_FIELD_PARTICLE_FIELD_H
#define CORVALEN_FIELD_PARTICLE_FIELD_H

#include "particle.h"
#include "random_source.h"

#include <memory>
#include <vector>

struct VoiceBank;

struct Rgb
{
    unsigned char red;
    unsigned char green;
    unsigned char blue;
};

inline bool operator==(Rgb a, Rgb b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A particle in the air as the field sees it: its column (pixels from the
// field's left edge), its height (pixels above the bottom edge, 0 down to -4
// in the step in which it falls through) and its colour. How it looks on a
// screen is the painter's business.
struct LiveParticle
{
    int column;
    int height;
    Rgb colour;
};

// The cloud of particles: stepped, relaunched and turned into voice
// parameters once per step. Plain code: the window draws the live particles
// it leaves, the renderer and the tests drive it directly.
class ParticleField
{
public:
    static const int kOriginColumn = 175;
    static const int kLaunchHeight = 100;
    static const int kArcScale = 150;
    // Where a live particle can be, over every launch the random source can
    // give (found by flying every speed at the widest drifts either way; the
    // field's tests fly the corners of the launch space): its column and its
    // height, both ends included.
    static constexpr int kLeftmostColumn = 25;
    static constexpr int kRightmostColumn = 324;
    static constexpr int kLowestHeight = -4;
    static constexpr int kHighestHeight = 193;

    ParticleField(int count, RandomSource& random);

    // The state before the first step: every particle dead, every voice at
    // 440 Hz, silent, panned left.
    void Reset(VoiceBank& voices);

    // One step. Leaves the particles still in the air in LiveParticles(), in
    // the order of their index; relaunched ones appear from the next step on.
    void Step(VoiceBank& voices);

    int Count() const { return m_count; }
    const std::vector<LiveParticle>& LiveParticles() const { return m_live; }
    const Particle& ParticleAt(int i) const { return m_particles[i]; }
    int OriginX(int i) const { return m_originX[i]; }
    Rgb ColourAt(int i) const { return m_colours[i]; }

private:
    void Relaunch(int i, VoiceBank& voices);
    double RandomFraction();

    int m_count;
    RandomSource& m_random;
    std::unique_ptr<Particle[]> m_particles;
    std::unique_ptr<int[]> m_originX;
    std::unique_ptr<Rgb[]> m_colours;
    std::vector<LiveParticle> m_live;
};

#endif
