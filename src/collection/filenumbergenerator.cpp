/*
 * Steps a 32-bit state that wraps on overflow and returns bits 16 to 30: seed 0 gives 38 first.
 */
#include "collection/filenumbergenerator.h"

#include <random>

fileNumberGenerator::fileNumberGenerator()
    : m_state(std::random_device {}())
{
}

int fileNumberGenerator::next()
{
    m_state = m_state * 214013u + 2531011u;
    return int((m_state >> 16) & 0x7FFFu);
}

quint32 fileNumberGenerator::toFileNumber(int value)
{
    return quint32(double(value) / double(Max) * 4294967295.0);
}
