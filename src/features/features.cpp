/*
 * Measures pictures for similarity in two ways and compares records by the results.
 * computeFeatures runs the pixels through the colour layout extractor into record.features, and
 * featureDistance takes the Euclidean distance of two such vectors. computeBlockColorPairs reduces
 * a scaled copy to the two most different colours of each block, and blockDistance matches the
 * blocks of two records. Measuring has to come first: featureDistance answers missing features
 * with the largest double, while blockDistance on records throws when pairs are missing.
 */
#include "features/features.h"

#include "features/colorlayoutextractor.h"
#include "imaging/imageerror.h"
#include "imaging/imagev2.h"

#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace features;

namespace
{

const char Module[] = "features";

// A 32-bit picture whose rows follow each other without padding, in the
// QImage format that matches `transparent`; shares the record's pixels when
// they already are so.
QImage packedPicture(const QImage &image, bool transparent)
{
    QImage picture = image;
    const QImage::Format format = picture.format();
    // ARGB32 passes unconverted even when transparent is false; computeFeatures then skips its
    // alpha byte as filler.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32)
        picture = picture.convertToFormat(transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // A picture built over foreign memory may carry padding at the row ends.
    if (picture.bytesPerLine() != qsizetype(picture.width()) * 4)
        picture = picture.copy();
    return picture;
}

// Entry i * BlockCount + j is the distance between blocks i and j on the grid, times
// BlockPenaltyPerUnit. Blocks one column and one row apart cost 1.41 units, a block against itself
// nothing. The table is symmetric, so either index may be the example's.
struct penaltyTable {
    double values[BlockCount * BlockCount];

    penaltyTable()
    {
        for (int i = 0; i < BlockCount; ++i) {
            for (int j = 0; j < BlockCount; ++j) {
                const double dx = i % BlockGridSide - j % BlockGridSide;
                const double dy = i / BlockGridSide - j / BlockGridSide;
                values[i * BlockCount + j] = BlockPenaltyPerUnit * std::sqrt(dx * dx + dy * dy);
            }
        }
    }
};

inline double squaredDistance(const double *a, const double *b)
{
    const double d0 = a[0] - b[0];
    const double d1 = a[1] - b[1];
    const double d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

// Chroma agreement of two colours (yellow-blue and red-green components).
inline double chromaDot(const double *a, const double *b)
{
    return a[1] * b[1] + a[2] * b[2];
}

} // namespace

void computeFeatures(thumbnail &record, featureAlpha alpha)
{
    const QImage full = record.picture();
    if (full.isNull())
        VL_THROW(imageError::BadParameter, Module);
    const bool transparent = alpha == featureAlpha::FromPicture && full.hasAlphaChannel();
    const QImage picture = packedPicture(full, transparent);

    // Read only: constBits keeps a shared picture from being detached.
    imagev2<unsigned char> wrapper;
    // The wrapper works on the pixels of picture, which therefore has to outlive both the wrapper
    // and the extractor.
    wrapper.create(unsigned(picture.width()), unsigned(picture.height()), 4, 0, 0, 0, true,
        const_cast<unsigned char *>(picture.constBits()));
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (transparent) {
        wrapper.setLayout(LayoutBgra);
    } else {
        // A little-endian QRgb lies in memory as B, G, R, A, so without transparency the last byte
        // is the one to leave out; in the big-endian branch it is the first.
        wrapper.setChannelEnd(1);
        wrapper.setLayout(LayoutBgr);
    }
#else
    if (transparent) {
        wrapper.setLayout(LayoutArgb);
    } else {
        wrapper.setChannelStart(1);
        wrapper.setLayout(LayoutRgb);
    }
#endif

    colorLayoutExtractor<unsigned char, double> extractor;
    extractor.setImage(wrapper);
    extractor.getDescriptor(record.features, thumbnail::FeatureCount);
    // Set only after the descriptor is written, because featureDistance relies on this flag alone.
    record.setFlag(thumbnail::FeaturesValid);
    wrapper.release();
}

bool measureFeatures(thumbnail &record, featureAlpha alpha)
{
    try {
        computeFeatures(record, alpha);
        return true;
    } catch (const imageError &) {
        // Values from an earlier measurement may still be in the record; without the flag they no
        // longer count. Exceptions other than imageError pass through to the caller.
        record.clearFlag(thumbnail::FeaturesValid);
        return false;
    }
}

double featureDistance(const thumbnail &a, const thumbnail &b)
{
    if (&a == &b)
        return 0.0;
    if (!a.testFlag(thumbnail::FeaturesValid) || !b.testFlag(thumbnail::FeaturesValid))
        return std::numeric_limits<double>::max();
    double sum = 0.0;
    for (int i = 0; i < thumbnail::FeatureCount; ++i) {
        const double d = a.features[i] - b.features[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

void opponentColour(int red, int green, int blue, double out[3])
{
    out[0] = (red + green + blue) * 0.3333333333333333;
    double yellowBlue = ((red + green) - 2 * blue) * 0.5 * 1.9;
    double redGreen = (red - green) * 1.9;
    const double magnitude = std::sqrt(yellowBlue * yellowBlue + redGreen * redGreen);
    // Both parts shrink by one factor, which limits the strength but keeps the hue. Pure red (255,
    // 0, 0) gives 242.25 and 484.5 with magnitude 541.7, and ends at about 98.4 and 196.8.
    if (magnitude > 220.0) {
        const double scale = 220.0 / magnitude;
        yellowBlue *= scale;
        redGreen *= scale;
    }
    out[1] = yellowBlue;
    out[2] = redGreen;
}

void computeBlockColorPairs(thumbnail &record)
{
    if (record.hasBlockColorPairs())
        return;
    const QImage full = record.picture();
    if (full.isNull())
        VL_THROW(imageError::BadParameter, Module);
    // Ignoring the aspect ratio gives every picture the same block grid, so blocks can be compared
    // by index between pictures of any shape.
    const QImage small
        = full.scaled(BlockPictureSide, BlockPictureSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGB32);

    double pairs[thumbnail::BlockColorPairCount];
    for (int row = 0; row < BlockGridSide; ++row) {
        // Blocks start one BlockSide in from the top and the left, so the outermost strip there is
        // not sampled.
        const int top = BlockSide + BlockSide * row;
        for (int column = 0; column < BlockGridSide; ++column) {
            const int left = BlockSide + BlockSide * column;
            double colours[BlockSide * BlockSide][3];
            for (int dy = 0; dy < BlockSide; ++dy) {
                const QRgb *line = reinterpret_cast<const QRgb *>(small.constScanLine(top + dy)) + left;
                for (int dx = 0; dx < BlockSide; ++dx)
                    opponentColour(qRed(line[dx]), qGreen(line[dx]), qBlue(line[dx]), colours[dy * BlockSide + dx]);
            }
            // The first pair with the largest distance wins; (0, 1) for a uniform block.
            double best = -1.0;
            int first = 0;
            int second = 1;
            for (int a = 0; a < BlockSide * BlockSide; ++a) {
                for (int b = a + 1; b < BlockSide * BlockSide; ++b) {
                    // The squared distance is enough here, as only the ranking of the pairs
                    // matters.
                    const double d = squaredDistance(colours[a], colours[b]);
                    if (d > best) {
                        best = d;
                        first = a;
                        second = b;
                    }
                }
            }
            // Blocks are numbered row by row as in penaltyTable; the first colour sits at offset 0
            // and the second at 3, where blockDistance reads them.
            double *block = pairs + ValuesPerBlock * (row * BlockGridSide + column);
            std::copy(colours[first], colours[first] + 3, block);
            std::copy(colours[second], colours[second] + 3, block + 3);
        }
    }
    std::copy(pairs, pairs + thumbnail::BlockColorPairCount, record.createBlockColorPairs());
}

const double *blockPenalty()
{
    static const penaltyTable table;
    return table.values;
}

// Each example block takes its cheapest candidate block and each candidate block its cheapest
// example block. The choices are independent, so one block may serve several others. Lower means
// more alike.
double blockDistance(const double *candidate, const double *example)
{
    const double *penalty = blockPenalty();
    double bestForCandidate[BlockCount];
    std::fill(bestForCandidate, bestForCandidate + BlockCount, NoScore);
    double exampleSum = 0.0;
    for (int j = 0; j < BlockCount; ++j) {
        const double *q1 = example + ValuesPerBlock * j;
        const double *q2 = q1 + 3;
        const double *penaltyRow = penalty + j * BlockCount;
        double bestForExample = NoScore;
        for (int k = 0; k < BlockCount; ++k) {
            const double *c1 = candidate + ValuesPerBlock * k;
            const double *c2 = c1 + 3;
            // Agreeing chroma lowers the cost, which can go below zero: if all four colours are
            // (100, 50, 0), the distances are 0 and the result is -0.2 * 5000 = -1000.
            const double direct
                = squaredDistance(q1, c1) + squaredDistance(q2, c2) - 0.2 * (chromaDot(q1, c1) + chromaDot(q2, c2));
            // Which colour of a pair comes first depends only on its pixel position in the block,
            // so the crossed assignment is tried as well.
            const double swapped
                = squaredDistance(q1, c2) + squaredDistance(q2, c1) - 0.2 * (chromaDot(q1, c2) + chromaDot(q2, c1));
            const double cost = std::min(direct, swapped) + penaltyRow[k];
            bestForExample = std::min(bestForExample, cost);
            bestForCandidate[k] = std::min(bestForCandidate[k], cost);
        }
        exampleSum += bestForExample;
    }
    double candidateSum = 0.0;
    for (int k = 0; k < BlockCount; ++k)
        candidateSum += bestForCandidate[k];
    // The example's side weighs three times, so swapping the arguments changes the result: sums of
    // 10 and 20 give 50 one way and 70 the other.
    return 3.0 * exampleSum + candidateSum;
}

double blockDistance(const thumbnail &candidate, const thumbnail &example)
{
    if (!candidate.hasBlockColorPairs() || !example.hasBlockColorPairs())
        VL_THROW(imageError::BadParameter, Module);
    return blockDistance(candidate.blockColorPairs(), example.blockColorPairs());
}
