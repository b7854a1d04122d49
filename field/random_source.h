#ifndef CORVALEN_FIELD_RANDOM_SOURCE_H
#define CORVALEN_FIELD_RANDOM_SOURCE_H

#include <cstdint>

// Where the field gets its random integers: always 0 to 32767, whatever the
// C library's rand() would give on this platform.
class RandomSource
{
public:
    static const int kMax = 32767;

    virtual ~RandomSource() = default;
    virtual int Next() = 0;
};

// The generator given as the example in the C standard, so that the range
// and the sequence are the same everywhere.
class PortableRandom : public RandomSource
{
public:
    explicit PortableRandom(std::uint32_t seed = 1) : m_state(seed) {}

    void Seed(std::uint32_t seed) { m_state = seed; }
    int Next() override;

private:
    std::uint32_t m_state;
};

// The seed the program uses: the current time in seconds.
std::uint32_t TimeSeed();

#endif
