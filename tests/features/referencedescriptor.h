#pragma once

#include "testsupport.h"

#include <QImage>
#include <QtGlobal>

#include <cmath>
#include <vector>

// A plain evaluation of the colour layout descriptor of an opaque picture,
// written from the definition: cell means straight from the QImage, the DCT as
// the double sum, the coefficient list spelled out.
namespace reference
{

// Cell boundaries along one side: q = size / 8, r = size % 8; r <= 4 makes r
// of the odd cells one larger than q, r > 4 makes 8 - r odd cells one smaller
// than q + 1.
inline std::vector<int> cellSizes(int size)
{
    const int q = size / 8;
    const int r = size % 8;
    std::vector<int> sizes(8, r <= 4 ? q : q + 1);
    const int odd[4] = { 1, 3, 5, 7 };
    for (int k = 0; k < (r <= 4 ? r : 8 - r); ++k)
        sizes[odd[k]] += r <= 4 ? 1 : -1;
    return sizes;
}

struct planes {
    double y[8][8];
    double cb[8][8];
    double cr[8][8];
};

inline void colour(int red, int green, int blue, double &y, double &cb, double &cr)
{
    y = 0.299 * red + 0.587 * green + 0.114 * blue;
    cb = 5.0 * (-0.168736 * red - 0.331264 * green + 0.5 * blue);
    cr = 5.0 * (0.5 * red - 0.418688 * green - 0.081312 * blue);
    const double m = std::sqrt(cb * cb + cr * cr);
    if (m > 220.0) {
        cb = cb * 220.0 / m;
        cr = cr * 220.0 / m;
    }
}

inline planes cellPlanes(const QImage &image)
{
    const std::vector<int> widths = cellSizes(image.width());
    const std::vector<int> heights = cellSizes(image.height());
    planes p {};
    int top = 0;
    for (int row = 0; row < 8; ++row) {
        int left = 0;
        for (int column = 0; column < 8; ++column) {
            long long r = 0, g = 0, b = 0, n = 0;
            for (int y = top; y < top + heights[row]; ++y) {
                for (int x = left; x < left + widths[column]; ++x) {
                    const QRgb px = image.pixel(x, y);
                    r += qRed(px);
                    g += qGreen(px);
                    b += qBlue(px);
                    ++n;
                }
            }
            colour(int(r / n), int(g / n), int(b / n), p.y[row][column], p.cb[row][column], p.cr[row][column]);
            left += widths[column];
        }
        top += heights[row];
    }
    return p;
}

// F(u, v) = 1/4 C(u) C(v) sum_y sum_x f(y, x) cos((2x + 1) v pi / 16) cos((2y + 1) u pi / 16)
inline double dct(const double f[8][8], int u, int v)
{
    const double pi = std::acos(-1.0);
    const double cu = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    const double cv = v == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
    double sum = 0.0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sum += f[y][x] * std::cos((2 * x + 1) * v * pi / 16.0) * std::cos((2 * y + 1) * u * pi / 16.0);
    return 0.25 * cu * cv * sum;
}

// (vertical, horizontal) frequency of each triple; the last one is Y only.
inline const int (&coefficientList())[22][2]
{
    static const int list[22][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 2, 0 }, { 1, 1 }, { 0, 2 }, { 4, 0 }, { 0, 4 },
        { 3, 0 }, { 0, 3 }, { 0, 5 }, { 5, 0 }, { 1, 2 }, { 2, 1 }, { 3, 1 }, { 1, 3 }, { 1, 4 }, { 0, 6 }, { 6, 0 },
        { 2, 2 }, { 4, 1 }, { 0, 7 } };
    return list;
}

inline std::vector<double> descriptor(const QImage &image)
{
    const planes p = cellPlanes(image);
    std::vector<double> out;
    for (const auto &uv : coefficientList()) {
        out.push_back(dct(p.y, uv[0], uv[1]));
        if (out.size() == 64)
            break;
        out.push_back(dct(p.cb, uv[0], uv[1]));
        out.push_back(dct(p.cr, uv[0], uv[1]));
    }
    return out;
}

// A real photo made into a thumbnail of at most 128 pixels, as 32-bit RGB.
inline QImage photoThumbnail(const QString &name, int side = 128)
{
    const QImage photo(testsupport::photosDir() + QLatin1Char('/') + name);
    return photo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

// Smooth gradients and a seeded pattern, so that every coefficient matters.
inline QImage gradient(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                qRgb(255 * x / qMax(1, width - 1), 255 * y / qMax(1, height - 1), (x * 7 + y * 13 + x * y) % 256));
    return image.convertToFormat(format);
}

} // namespace reference
