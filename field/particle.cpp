/*
 * Moves one particle along a half sine arc and then a quickening fall, at a constant sideways
 * speed. Launch must come before Step, as it sets the state that Step reads.
 */
#include "particle.h"

#include <cmath>

namespace
{
// Single-precision constants, kept as the float values the motion is defined with.
const float kOneNinetieth = 0.011111111f;
const float kPi = 3.1415927f;
const double kFallRate = 0.45472842;
}

void Particle::Launch(int baseHeight, float speed, float angleDegrees, float arcScale)
{
    m_baseY = m_y = static_cast<float>(baseHeight);
    m_arcHeight = static_cast<float>(static_cast<double>(arcScale) * speed);
    m_speed = speed;
    m_x = 0.0f;
    // Reads m_speed, so the speed must be stored first.
    ComputeVelocityX(angleDegrees);
    m_phase = 0.0f;
    m_phaseStep = static_cast<float>(static_cast<double>(speed) * 0.25 + 0.001);
}

bool Particle::Step(int& outX, int& outY)
{
    // The negated test makes a NaN height count as dead too. The step that brings the height to
    // zero or below still returns true; the next one returns false.
    if (!(m_y > 0.0f))
        return false;
    m_phase = static_cast<float>(static_cast<double>(m_phase) + m_phaseStep);
    UpdateY();
    outY = static_cast<int>(m_y);
    UpdateX();
    outX = static_cast<int>(m_x);
    return true;
}

void Particle::UpdateY()
{
    // The phase goes on growing past kPi, so each step falls further than the last, starting at
    // about 1.43.
    if (m_phase < kPi)
        m_y = static_cast<float>(std::sin(static_cast<double>(m_phase)) * m_arcHeight + m_baseY);
    else
        m_y = static_cast<float>(static_cast<double>(m_y) - static_cast<double>(m_phase) * kFallRate);
}

void Particle::UpdateX()
{
    m_x = static_cast<float>(static_cast<double>(m_x) + m_velocityX);
}

// A sawtooth over the four quarter turns: within each quarter the speed
// grows linearly from 0; rightwards below 180 degrees, leftwards from 180 on.
void Particle::ComputeVelocityX(float a)
{
    const double speed = m_speed;
    const double k = kOneNinetieth;
    // At 45 degrees the result is about twice the speed. Exactly 270 passes none of the tests and
    // gets 0.
    if (a < 90.0f || std::isnan(a))
        m_velocityX = static_cast<float>(speed * 4.0 * a * k);
    else if (a > 270.0f)
        m_velocityX = static_cast<float>(speed * -4.0 * (static_cast<double>(a) - 270.0) * k);
    else if (a < 180.0f)
        m_velocityX = static_cast<float>(speed * 4.0 * (static_cast<double>(a) - 90.0) * k);
    else if (a < 270.0f)
        m_velocityX = static_cast<float>(speed * -4.0 * (static_cast<double>(a) - 180.0) * k);
    else
        m_velocityX = 0.0f;
}
