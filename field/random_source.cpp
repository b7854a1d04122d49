/*
 * Random integers from a wrapping 32-bit linear congruence, and a clock seed.
 */
#include "random_source.h"

#include <ctime>

int PortableRandom::Next()
{
    m_state = m_state * 1103515245u + 12345u;
    return static_cast<int>((m_state / 65536u) % 32768u);
}

std::uint32_t TimeSeed()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}
