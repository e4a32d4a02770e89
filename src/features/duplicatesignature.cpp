#include "duplicatesignature.h"

#include <QRectF>

#include <algorithm>
#include <cmath>

namespace duplicateSignature
{

namespace
{

constexpr int N = GridSide;
// Frequencies computed per direction: the band plus the one frequency bit 0 borrows.
constexpr int Computed = BandSide + 1;

// cos((2x + 1) k pi / 2N) for the frequencies used.
const std::array<std::array<double, N>, Computed> &cosines()
{
    static const auto table = [] {
        std::array<std::array<double, N>, Computed> t {};
        for (int k = 0; k < Computed; ++k)
            for (int x = 0; x < N; ++x)
                t[k][x] = std::cos((2 * x + 1) * k * M_PI / (2.0 * N));
        return t;
    }();
    return table;
}

// Brightness of the picture squeezed to N x N, each cell the mean of the
// pixels it covers.
std::array<double, N * N> brightnessGrid(const QImage &picture)
{
    QImage small = picture;
    if (small.width() != N || small.height() != N)
        small = small.scaled(N, N, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    small = small.convertToFormat(QImage::Format_RGB32);
    std::array<double, N * N> grid {};
    for (int y = 0; y < N; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(small.constScanLine(y));
        for (int x = 0; x < N; ++x)
            grid[y * N + x] = 0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
    }
    return grid;
}

// Share of the side each window option leaves out at its start and its end.
constexpr double Cuts[WindowsPerAxis][2] = { { 0, 0 }, { 0.1, 0 }, { 0, 0.1 }, { 0.05, 0.05 } };
// The option a mirrored picture's window takes for option a of the original.
constexpr int MirroredOption[WindowsPerAxis] = { 0, 2, 1, 3 };

} // namespace

quint64 compute(const QImage &picture)
{
    if (picture.isNull())
        return 0;
    const auto grid = brightnessGrid(picture);
    const auto &c = cosines();
    // Rows first: every row's horizontal frequencies.
    std::array<double, N * Computed> rows {};
    for (int y = 0; y < N; ++y)
        for (int u = 0; u < Computed; ++u) {
            double sum = 0;
            for (int x = 0; x < N; ++x)
                sum += grid[y * N + x] * c[u][x];
            rows[y * Computed + u] = sum;
        }
    auto coefficient = [&](int v, int u) {
        double sum = 0;
        for (int y = 0; y < N; ++y)
            sum += rows[y * Computed + u] * c[v][y];
        return sum;
    };
    quint64 hash = 0;
    for (int v = 0; v < BandSide; ++v)
        for (int u = 0; u < BandSide; ++u) {
            const double value = v == 0 && u == 0 ? coefficient(0, BandSide) : coefficient(v, u);
            if (value > 0)
                hash |= quint64(1) << (v * BandSide + u);
        }
    return hash;
}

windowHashes computeWindows(const QImage &picture)
{
    windowHashes hashes {};
    if (picture.isNull())
        return hashes;
    const double w = picture.width();
    const double h = picture.height();
    for (int a = 0; a < WindowsPerAxis; ++a)
        for (int b = 0; b < WindowsPerAxis; ++b) {
            const QRectF window(
                w * Cuts[a][0], h * Cuts[b][0], w * (1 - Cuts[a][0] - Cuts[a][1]), h * (1 - Cuts[b][0] - Cuts[b][1]));
            QRect pixels = window.toRect().intersected(picture.rect());
            if (pixels.isEmpty())
                pixels = picture.rect();
            hashes[a * WindowsPerAxis + b] = compute(a == 0 && b == 0 ? picture : picture.copy(pixels));
        }
    return hashes;
}

quint64 mirrored(quint64 hash)
{
    // Odd horizontal frequencies; bit 0 stands for frequency (0, 8), which is even.
    constexpr quint64 oddColumns = 0xaaaaaaaaaaaaaaaaULL;
    return hash ^ oddColumns;
}

windowHashes mirrored(const windowHashes &hashes)
{
    windowHashes out {};
    for (int a = 0; a < WindowsPerAxis; ++a)
        for (int b = 0; b < WindowsPerAxis; ++b)
            out[MirroredOption[a] * WindowsPerAxis + b] = mirrored(hashes[a * WindowsPerAxis + b]);
    return out;
}

int distance(const windowHashes &a, const windowHashes &b)
{
    int best = bitDistance(a[0], b[0]);
    for (int k = 1; k < WindowCount; ++k)
        best = std::min({ best, bitDistance(a[k], b[0]), bitDistance(a[0], b[k]) });
    return best;
}

colourSummary colourSummary::fromFeatures(const double *features)
{
    // The DC values are eight times the means of the 8 x 8 cell grid.
    colourSummary s;
    s.luma = float(features[0] / 8);
    s.cb = float(features[1] / 8);
    s.cr = float(features[2] / 8);
    double energy = 0;
    for (int k = 1; k < 8; ++k)
        energy += features[3 * k] * features[3 * k];
    s.detail = float(std::sqrt(energy));
    return s;
}

colourDifference colourDifference::between(const colourSummary &a, const colourSummary &b)
{
    // Below this chroma a picture is nearly grey and hue changes mean little.
    constexpr float GreyChroma = 20;
    // Pattern strengths below this are flat pictures; their ratio means nothing.
    constexpr float FlatDetail = 8;
    colourDifference d;
    d.luma = std::abs(a.luma - b.luma);
    // sqrt rather than hypot: the values are far from overflowing, and this runs
    // for every candidate pair.
    const float chromaA = std::sqrt(a.cb * a.cb + a.cr * a.cr);
    const float chromaB = std::sqrt(b.cb * b.cb + b.cr * b.cr);
    const float dcb = a.cb - b.cb, dcr = a.cr - b.cr;
    d.chroma = std::sqrt(dcb * dcb + dcr * dcr) / std::max({ GreyChroma, chromaA, chromaB });
    const float detailA = std::max(a.detail, FlatDetail);
    const float detailB = std::max(b.detail, FlatDetail);
    d.detail = std::max(detailA, detailB) / std::min(detailA, detailB);
    return d;
}

} // namespace duplicateSignature
