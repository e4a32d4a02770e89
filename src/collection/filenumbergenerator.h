#pragma once

#include <QtGlobal>

// The classic 15-bit linear congruential generator (values 0 to 32767),
// spread over the 32-bit range to number cache files.
class fileNumberGenerator
{
public:
    static constexpr int Max = 0x7FFF;

    // Seeded from the system's random device.
    fileNumberGenerator();
    explicit fileNumberGenerator(quint32 seed)
        : m_state(seed)
    {
    }

    // The next value from 0 to Max.
    int next();
    // The next cache file number: next() / Max * 4294967295, truncated.
    quint32 nextFileNumber() { return toFileNumber(next()); }

    static quint32 toFileNumber(int value);

private:
    quint32 m_state;
};
