#ifndef CORVALEN_FIELD_PARTICLE_H
#define CORVALEN_FIELD_PARTICLE_H

// One moving point of the picture: launched from a base height, it rises on a
// half sine arc, falls back with growing speed and reports itself dead once it
// has dropped through the bottom edge. It knows nothing of windows or sound.
//
// All state is single precision; expressions are evaluated in double and
// rounded only when stored, and reported positions are cut toward zero.
class Particle
{
public:
    virtual ~Particle() = default;

    virtual void Launch(int baseHeight, float speed, float angleDegrees, float arcScale);
    // Advances one step. Returns false, writing nothing, when already dead.
    virtual bool Step(int& outX, int& outY);
    virtual void UpdateY();
    virtual void UpdateX();
    virtual void ComputeVelocityX(float angleDegrees);

    float Phase() const { return m_phase; }
    float PhaseStep() const { return m_phaseStep; }
    float X() const { return m_x; }
    float Y() const { return m_y; }
    float ArcHeight() const { return m_arcHeight; }
    float Speed() const { return m_speed; }
    float VelocityX() const { return m_velocityX; }

private:
    float m_phase;
    float m_phaseStep;
    float m_x;
    float m_y;
    float m_baseY;
    float m_arcHeight;
    float m_speed;
    float m_velocityX;
};

#endif
