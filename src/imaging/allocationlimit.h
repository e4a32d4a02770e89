#pragma once

#include <QImageReader>
#include <QtGlobal>

// Whether a 32-bit picture of this size stays within Qt's image allocation
// limit, which the program raises for camera files; our own decoders keep to
// the same bound as Qt's readers against files that claim absurd sizes.
inline bool withinAllocationLimit(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0)
        return false;
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // No limit set: Qt's own ceiling on a QImage still holds.
    if (limitBytes <= 0)
        return width <= 32767 && height <= 32767;
    return width * height <= limitBytes / 4;
}
