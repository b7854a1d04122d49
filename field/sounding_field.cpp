/*
 * Joins voices, random source and field, and sets their state before stepping.
 */
#include "sounding_field.h"

SoundingField::SoundingField(int count, std::uint32_t seed)
    : m_voices(new VoiceBank(count)), m_random(seed), m_field(count, m_random)
{
    m_field.Reset(*m_voices);
    InitOscillators(*m_voices);
}
