#pragma once

#include <QtGlobal>

// The classic 15-bit linear congruential generator. The map draws its random
// start from its own instance instead of the C library's rand(), whose range
// and sequence differ between platforms; this way an arrangement comes out the
// same everywhere.
class somRandom
{
public:
    static constexpr int maxValue = 32767;

    explicit somRandom(quint32 seedValue = 1) { seed(seedValue); }

    void seed(quint32 seedValue) { m_state = seedValue; }

    // Next value in 0 .. maxValue.
    int next();

private:
    quint32 m_state = 1;
};
