#pragma once

#include <QImage>
#include <QtGlobal>

#include <array>

// What tells two files apart as pictures, small enough to keep for every
// image: the signs of the lowest spatial frequencies of the upright picture's
// brightness, taken of the whole picture and of 15 windows that leave out up
// to a tenth of the width and of the height. Rescaling, re-encoding, a change
// of format, a small overlay and brightness, contrast or saturation changes
// keep nearly all of the signs; a copy with cropped borders matches one of the
// windows of the uncropped picture. Colours are not in the hashes: the colour
// summary below does that part.
namespace duplicateSignature
{

// The picture (or window) is reduced to this side before the transform.
constexpr int GridSide = 32;
// Frequencies 0..BandSide-1 in each direction are kept, the constant one left out.
constexpr int BandSide = 8;
// Windows per axis: the whole, a tenth off the start, a tenth off the end, a
// twentieth off both; window a * 4 + b takes option a across and b down, so
// window 0 is the whole picture.
constexpr int WindowsPerAxis = 4;
constexpr int WindowCount = WindowsPerAxis * WindowsPerAxis;

using windowHashes = std::array<quint64, WindowCount>;

// The hash of a whole picture (any size of at least 1 x 1; transparent parts
// count as black). Bit v * 8 + u holds the sign of vertical frequency v,
// horizontal frequency u; bit 0 (the constant) holds the sign of the (0, 8)
// frequency instead, so all 64 bits carry information.
quint64 compute(const QImage &picture);

// The hashes of the picture and its windows. A null picture gives all zeros.
windowHashes computeWindows(const QImage &picture);

// The hash of the picture mirrored left to right: the odd horizontal
// frequencies change sign.
quint64 mirrored(quint64 hash);
// The window hashes of the mirrored picture (its windows, mirrored, in order).
windowHashes mirrored(const windowHashes &hashes);

// Set bits of a ^ b. Counted by hand: the baseline x86-64 target has no
// population count instruction, and the library call is several times slower.
inline int bitDistance(quint64 a, quint64 b)
{
    quint64 x = a ^ b;
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return int((x * 0x0101010101010101ULL) >> 56);
}

// The smallest distance between the whole of one picture and any window of the
// other, in both directions: small when one is the other with cropped borders.
int distance(const windowHashes &a, const windowHashes &b);

// Mean brightness, mean chroma and the strength of the brightness pattern, read
// from the 24 colour layout features. Two copies of one picture lie close; a
// recoloured or much darker version does not, even where its hashes agree.
struct colourSummary {
    float luma = 0; // mean Y, 0 to 255
    float cb = 0; // mean chroma as the features scale it (five times Cb and Cr)
    float cr = 0;
    float detail = 0; // energy of the low brightness frequencies

    static colourSummary fromFeatures(const double *features);
};

// How far two summaries are apart, each part in its own unit.
struct colourDifference {
    float luma = 0; // levels of mean brightness
    float chroma = 0; // chroma change relative to the stronger chroma (at least 20)
    float detail = 1; // ratio of pattern strengths, at least 1

    static colourDifference between(const colourSummary &a, const colourSummary &b);
};

} // namespace duplicateSignature
