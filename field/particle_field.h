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

// One particle to draw: the top-left corner of its 6 x 6 circle, in client
// pixels, and its fill colour (the outline is the fill halved).
struct Dot
{
    int left;
    int top;
    Rgb colour;
};

// The cloud of particles: stepped, relaunched and turned into voice
// parameters once per frame. Plain code: the window draws the dots it leaves,
// the renderer and the tests drive it directly.
class ParticleField
{
public:
    static const int kOriginColumn = 175;
    static const int kLaunchHeight = 100;
    static const int kArcScale = 150;
    static const int kDotSize = 6;
    static const int kDotOffset = 3;

    ParticleField(int count, RandomSource& random);

    // The state before the first frame: every particle dead, every voice at
    // 440 Hz, silent, panned left.
    void Reset(VoiceBank& voices);

    // One frame for a client area clientHeight pixels high. Leaves the live
    // particles in Dots(); relaunched ones are not drawn until the next frame.
    void Frame(int clientHeight, VoiceBank& voices);

    int Count() const { return m_count; }
    const std::vector<Dot>& Dots() const { return m_dots; }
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
    std::vector<Dot> m_dots;
};

#endif
