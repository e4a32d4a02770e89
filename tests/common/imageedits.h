#pragma once

// Small picture edits shared by the tests and the benchmark generators.

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <functional>

namespace imageedits
{

// A JPEG APP1 segment holding an EXIF block (big-endian TIFF header, one IFD)
// with the one entry Orientation (0x0112), SHORT, count 1; insert it after SOI.
inline QByteArray exifOrientation(int value)
{
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8); // first IFD at 8
    tiff += QByteArray("\0\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);
    tiff += char(0);
    tiff += char(value);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
}

inline int clampByte(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

// Every pixel through f, on an RGB32 copy.
inline QImage mapPixels(const QImage &source, const std::function<QRgb(QRgb)> &f)
{
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = f(line[x]);
    }
    return out;
}

} // namespace imageedits
