/*
 * Redraws one terminal line in place: each draw returns to the line's start, clears it and writes
 * without a newline, so finish(), which the destructor also calls, has to wipe it before other
 * output.
 */
#include "progressline.h"

#include <cstdio>
#include <unistd.h>

progressLine::progressLine()
    : m_enabled(isatty(STDERR_FILENO) == 1)
{
}

progressLine::~progressLine()
{
    finish();
}

void progressLine::show(const QString &what, quint64 done, quint64 total)
{
    if (!m_enabled)
        return;
    constexpr int Width = 30;
    // Capped at the full width; 5 of 20 fills 5 * 30 / 20 = 7 marks, and a total of 0 fills none.
    const int filled = total > 0 ? int(std::min<quint64>(done, total) * Width / total) : 0;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(Width - filled, QLatin1Char('.'));
    const QString counts = total > 0 ? QStringLiteral("%1/%2").arg(done).arg(total) : QString::number(done);
    std::fprintf(stderr, "\r\033[K%s [%s] %s", qPrintable(what), qPrintable(bar), qPrintable(counts));
    std::fflush(stderr);
    m_drawn = true;
}

void progressLine::finish()
{
    if (m_enabled && m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_drawn = false;
}
