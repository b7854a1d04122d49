/*
 * Steps a set of particles and turns each one's position into the sound of the voice with the same
 * index: column into frequency and pan, height into amplitude. Reset must run before the first
 * Step, since a particle has no defined state until it is launched. A particle found dead is
 * relaunched within Step and left out of that step's live list.
 */
#include "particle_field.h"

#include "sound/voice_bank.h"

namespace
{
// The float nearest to 1/32767, just below it: the largest random integer
// gives a fraction that is just below 1 in double and exactly 1 in float.
const float kFractionScale = 3.0518509e-05f;
const float kPanPerPixel = 0.0028571428f;
const double kAmplitudePerPixel = 0.004;
const int kFrequencyOffset = 265;
}

ParticleField::ParticleField(int count, RandomSource& random)
    : m_count(count),
      m_random(random),
      m_particles(new Particle[count]),
      m_originX(new int[count]),
      m_colours(new Rgb[count])
{
    // Step adds at most one entry per particle, so the list never reallocates while it fills.
    m_live.reserve(static_cast<size_t>(count));
}

void ParticleField::Reset(VoiceBank& voices)
{
    for (int i = 0; i < m_count; ++i)
    {
        m_originX[i] = kOriginColumn;
        // A launch from height 0 counts as dead, so the first Step relaunches every particle with
        // random values.
        m_particles[i].Launch(0, 0.0f, 0.0f, kArcScale);
        m_colours[i] = Rgb{0, 0, 0};
        VoiceBank::Store(voices.frequencies[i], VoiceBank::kStartFrequency);
        VoiceBank::Store(voices.amplitudes[i], 0.0f);
        VoiceBank::Store(voices.pans[i], 0.0f);
    }
}

void ParticleField::Step(VoiceBank& voices)
{
    m_live.clear();
    for (int i = 0; i < m_count; ++i)
    {
        int x;
        int y;
        if (!m_particles[i].Step(x, y))
        {
            Relaunch(i, voices);
            continue;
        }
        const int column = m_originX[i] + x;
        m_live.push_back(LiveParticle{column, y, m_colours[i]});
        // Column 100 gives frequency 365 and pan of about 0.29; a height of 250 gives amplitude 1.
        VoiceBank::Store(voices.frequencies[i], static_cast<float>(column + kFrequencyOffset));
        VoiceBank::Store(voices.amplitudes[i], static_cast<float>(y * kAmplitudePerPixel));
        VoiceBank::Store(voices.pans[i], static_cast<float>(column * static_cast<double>(kPanPerPixel)));
    }
}

double ParticleField::RandomFraction()
{
    return m_random.Next() * static_cast<double>(kFractionScale);
}

void ParticleField::Relaunch(int i, VoiceBank& voices)
{
    // The draws run in the order direction, speed, green, blue; reordering them changes the
    // picture for the same random sequence.
    const float direction = static_cast<float>(RandomFraction());
    m_originX[i] = kOriginColumn;
    const float speed = static_cast<float>((RandomFraction() + 0.25) * 0.5);
    m_particles[i].Launch(kLaunchHeight, speed, static_cast<float>(direction * 360.0), kArcScale);
    // A fraction of 0.5 gives speed 0.375 and red 128 + 48 = 176. The speed tops out at 0.625, so
    // red stays within 208 and fits its byte.
    const int red = 128 + static_cast<int>(128.0 * speed);
    const int green = static_cast<int>(RandomFraction() * 255.0);
    const int blue = static_cast<int>(RandomFraction() * 255.0);
    m_colours[i] = Rgb{static_cast<unsigned char>(red), static_cast<unsigned char>(green),
                       static_cast<unsigned char>(blue)};
    VoiceBank::Store(voices.frequencies[i], VoiceBank::kStartFrequency);
    VoiceBank::Store(voices.amplitudes[i], 0.0f);
}
