/*
 * Checks the colour layout features, the opponent colours and the block colour pairs, with the
 * distances built on each of them. Expected values come from three sources: a slow reference
 * evaluation made straight from the pixels, numbers worked out by hand, and a second run of the
 * same function on a picture that must give the same result. Each test builds its own thumbnail
 * records, so the tests share no records and do not depend on their order. Within a test the order
 * matters: a descriptor has to be computed before a distance can use it, and failing input must
 * leave the record without a valid descriptor.
 */
#include "features/features.h"
#include "imaging/imageerror.h"

#include "referencedescriptor.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Sets nothing but the picture, so the features are not yet valid and the block colour pairs are
// absent. QImage shares its pixels on assignment, so the record points at the caller's pixel data
// until one side writes.
thumbnail recordWith(const QImage &picture)
{
    thumbnail t;
    t.image = picture;
    return t;
}

QImage uniform(QRgb colour, int width = 60, int height = 40)
{
    QImage picture(width, height, QImage::Format_RGB32);
    // A new QImage has undefined contents, so the fill is what makes the picture uniform.
    picture.fill(colour);
    return picture;
}

// Squared chroma magnitude of a colour after the limit.
double squaredChroma(QRgb colour)
{
    // o[0] is the intensity and stays out of the sum. As the limit caps the magnitude at 220, the
    // result is at most 48400, which is what pure red and pure blue give.
    double o[3];
    opponentColour(qRed(colour), qGreen(colour), qBlue(colour), o);
    return o[1] * o[1] + o[2] * o[2];
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the test of the same name, which then runs once for each
// row.
class tst_features : public QObject
{
    Q_OBJECT
private slots:
    void featuresMatchDefinition_data();
    void featuresMatchDefinition();
    void opaquePictureSameOnBothLayouts_data();
    void opaquePictureSameOnBothLayouts();
    void transparencyCountsOnlyFromPicture();
    void unusualFormatsAreConverted();
    void nullPictureThrows();
    void measureFailsWhereComputeThrows_data();
    void measureFailsWhereComputeThrows();
    void featureDistanceRules();
    void opponentColourValues_data();
    void opponentColourValues();
    void penaltyTable();
    void blockColorPairsPickTheMostDifferentPair();
    void blockColorPairsAreKept();
    void blockDistanceWithItself_data();
    void blockDistanceWithItself();
    void blockDistanceWeighsExampleThreeTimes();
    void blockDistanceTriesSwappedColours();
    void blockDistanceNeedsDescriptors();
};

void tst_features::featuresMatchDefinition_data()
{
    QTest::addColumn<QImage>("picture");

    QTest::newRow("kite photo") << reference::photoThumbnail(QStringLiteral("kite.jpg"));
    QTest::newRow("grey photo") << reference::photoThumbnail(QStringLiteral("grey.jpg"));
    // The two sides take different branches of the cell division: 100 = 8 x 12 + 4 gives four
    // cells of 12 and four of 13, while 103 = 8 x 12 + 7 gives seven cells of 13 and one of 12.
    QTest::newRow("gradient 100 x 103") << reference::gradient(100, 103);
    // The smallest size without an empty cell: every cell is a single pixel.
    QTest::newRow("gradient 8 x 8") << reference::gradient(8, 8);
}

void tst_features::featuresMatchDefinition()
{
    QFETCH(QImage, picture);
    thumbnail t = recordWith(picture);
    computeFeatures(t);
    QVERIFY(t.testFlag(thumbnail::FeaturesValid));
    // The reference returns 64 values, 21 triples of Y, Cb and Cr and one last Y. The loop below
    // indexes it up to FeatureCount, which therefore must not exceed 64.
    const std::vector<double> expected = reference::descriptor(picture);
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        QVERIFY2(std::abs(t.features[i] - expected[size_t(i)]) < 1e-9, qPrintable(QString::number(i)));
    // The picture is only read: no detach, no change.
    QCOMPARE(t.image.constBits(), picture.constBits());
}

void tst_features::opaquePictureSameOnBothLayouts_data()
{
    QTest::addColumn<QImage>("picture");

    QTest::newRow("32-bit RGB photo") << reference::photoThumbnail(QStringLiteral("kite.jpg"));
    QTest::newRow("ARGB photo, all opaque")
        << reference::photoThumbnail(QStringLiteral("flow.jpg")).convertToFormat(QImage::Format_ARGB32);
}

// An opaque picture has no alpha to take into account, so both modes must agree. QCOMPARE compares
// doubles with a relative tolerance, and a zero matches only an exact zero.
void tst_features::opaquePictureSameOnBothLayouts()
{
    QFETCH(QImage, picture);
    thumbnail worker = recordWith(picture);
    thumbnail download = recordWith(picture);
    computeFeatures(worker, featureAlpha::FromPicture);
    computeFeatures(download, featureAlpha::Ignore);
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        QCOMPARE(worker.features[i], download.features[i]);
}

void tst_features::transparencyCountsOnlyFromPicture()
{
    // Left half opaque blue, right half invisible (its colour bytes are red).
    QImage picture(64, 48, QImage::Format_ARGB32);
    // The edge at x = 32 falls on a cell boundary, since 64 / 8 makes cells 8 pixels wide. Cell
    // columns 4 to 7 are thus wholly invisible and have no visible pixel of their own to average.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, x < 32 ? qRgba(0, 0, 255, 255) : qRgba(255, 0, 0, 0));
    thumbnail worker = recordWith(picture);
    thumbnail download = recordWith(picture);
    computeFeatures(worker, featureAlpha::FromPicture);
    computeFeatures(download, featureAlpha::Ignore);

    // With alpha the invisible half takes the blue of its neighbours: a uniform picture.
    thumbnail blue = recordWith(uniform(qRgb(0, 0, 255), 64, 48));
    computeFeatures(blue);
    // Without alpha the colour bytes of the invisible half count as they are.
    QImage bytes(picture.size(), QImage::Format_RGB32);
    // QImage::pixel returns the colour bytes of an ARGB32 pixel unchanged even at alpha 0, so the
    // right half becomes solid red here. The copy is needed because the reference knows only
    // opaque pictures.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            bytes.setPixel(
                x, y, qRgb(qRed(picture.pixel(x, y)), qGreen(picture.pixel(x, y)), qBlue(picture.pixel(x, y))));
    const std::vector<double> opaque = reference::descriptor(bytes);
    for (int i = 0; i < thumbnail::FeatureCount; ++i) {
        QVERIFY(std::abs(worker.features[i] - blue.features[i]) < 1e-9);
        QVERIFY(std::abs(download.features[i] - opaque[size_t(i)]) < 1e-9);
    }
    // Shows that the two modes really differ on this picture; the checks above compare each mode
    // only with its own expectation.
    QVERIFY(featureDistance(worker, download) > 100.0);
}

void tst_features::unusualFormatsAreConverted()
{
    const QImage picture = reference::photoThumbnail(QStringLiteral("coffee.jpg"));
    thumbnail expected = recordWith(picture);
    computeFeatures(expected);
    // The picture is opaque, so none of these conversions loses colour, premultiplying included,
    // and the features must come out the same.
    const QList<QImage::Format> formats
        = { QImage::Format_RGB888, QImage::Format_RGBA8888, QImage::Format_ARGB32_Premultiplied };
    for (QImage::Format format : formats) {
        thumbnail t = recordWith(picture.convertToFormat(format));
        computeFeatures(t);
        for (int i = 0; i < thumbnail::FeatureCount; ++i)
            QVERIFY2(std::abs(t.features[i] - expected.features[i]) < 1e-9, qPrintable(QString::number(format)));
    }
    // Rows padded at the end (a picture over foreign memory).
    std::vector<uchar> memory(size_t(picture.width() * 4 + 12) * size_t(picture.height()));
    // Each row has 12 bytes more than its pixels need, so code that steps by width x 4 instead of
    // bytesPerLine would drift further off with every row. The image does not own the buffer, so
    // `memory` has to outlive it and the record that shares it.
    QImage foreign(memory.data(), picture.width(), picture.height(), picture.width() * 4 + 12, QImage::Format_RGB32);
    // The rows are filled before the record takes its copy. While nothing else shares the image,
    // scanLine writes into `memory` itself; once shared, it would detach to a separate buffer.
    for (int y = 0; y < picture.height(); ++y)
        memcpy(foreign.scanLine(y), picture.constScanLine(y), size_t(picture.width()) * 4);
    thumbnail t = recordWith(foreign);
    computeFeatures(t);
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        QVERIFY(std::abs(t.features[i] - expected.features[i]) < 1e-9);
}

void tst_features::nullPictureThrows()
{
    thumbnail t;
    try {
        computeFeatures(t);
        // Reached only when nothing was thrown. QFAIL records the failure and returns from the
        // test function.
        QFAIL("no exception");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), int(imageError::BadParameter));
        QCOMPARE(e.file(), QByteArray("features"));
    }
    // A failed computation must leave no mark of success, or later distances would use features
    // that were never computed.
    QVERIFY(!t.testFlag(thumbnail::FeaturesValid));
    QVERIFY_THROWS_EXCEPTION(imageError, computeBlockColorPairs(t));
    QVERIFY(!t.hasBlockColorPairs());
}

void tst_features::measureFailsWhereComputeThrows_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<bool>("measured");
    QTest::newRow("null picture") << QImage() << false;
    // Seven pixels cannot fill eight columns: by the rule of the reference, size 7 gives seven
    // cells of 1 and one of 0, which has no mean.
    QTest::newRow("narrower than the grid") << uniform(qRgb(200, 30, 30), 7, 40) << false;
    QTest::newRow("lower than the grid") << uniform(qRgb(200, 30, 30), 40, 7) << false;
    QTest::newRow("one pixel per cell") << uniform(qRgb(200, 30, 30), 8, 8) << true;
    QTest::newRow("photo") << reference::photoThumbnail(QStringLiteral("coffee.jpg")) << true;
}

void tst_features::measureFailsWhereComputeThrows()
{
    QFETCH(QImage, picture);
    QFETCH(bool, measured);
    // Features of an earlier picture must not pass for this one's.
    thumbnail t = recordWith(picture);
    std::fill(std::begin(t.features), std::end(t.features), 99.0);
    t.setFlag(thumbnail::FeaturesValid);

    // The return value and the flag must agree. On failure the flag set above has to be cleared,
    // or the 99.0 values would pass as features of this picture.
    QCOMPARE(measureFeatures(t), measured);
    QCOMPARE(t.testFlag(thumbnail::FeaturesValid), measured);
    thumbnail computed = recordWith(picture);
    if (!measured) {
        QVERIFY_THROWS_EXCEPTION(imageError, computeFeatures(computed));
        return;
    }
    computeFeatures(computed);
    for (int i = 0; i < thumbnail::FeatureCount; ++i)
        QCOMPARE(t.features[i], computed.features[i]);
}

void tst_features::featureDistanceRules()
{
    thumbnail a;
    thumbnail b;
    // A record is at distance 0 from itself even without valid features. Two different records
    // without them are as far apart as a double can express, and one valid side alone does not
    // change that.
    QCOMPARE(featureDistance(a, a), 0.0);
    QCOMPARE(featureDistance(a, b), 1.7976931348623157e308);

    a.setFlag(thumbnail::FeaturesValid);
    QCOMPARE(featureDistance(a, b), std::numeric_limits<double>::max());
    QCOMPARE(featureDistance(b, a), std::numeric_limits<double>::max());

    b.setFlag(thumbnail::FeaturesValid);
    QCOMPARE(featureDistance(a, b), 0.0);
    // The differences are 3 - 0 = 3 and -1 - 3 = -4, so the distance is sqrt(9 + 16) = 5. The
    // other features contribute nothing, as the distance of 0 just before shows.
    a.features[0] = 3.0;
    a.features[23] = -1.0;
    b.features[23] = 3.0;
    QCOMPARE(featureDistance(a, b), 5.0);
    QCOMPARE(featureDistance(b, a), 5.0);
    thumbnail copy = a;
    QCOMPARE(featureDistance(a, copy), 0.0);
}

void tst_features::opponentColourValues_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<double>("yellowBlue");
    QTest::addColumn<double>("redGreen");

    // Red: 242.25 and 484.5 before the limit, magnitude 541.7.
    const double redScale = 220.0 / std::sqrt(242.25 * 242.25 + 484.5 * 484.5);
    QTest::newRow("pure red, limited") << QColor(255, 0, 0) << 85.0 << 242.25 * redScale << 484.5 * redScale;
    QTest::newRow("grey") << QColor(100, 100, 100) << 100.0 << 0.0 << 0.0;
    // The magnitude is sqrt(57^2 + 38^2), about 68.5 and below 220, so the values stay unscaled.
    // Pure red is scaled by 220 / 541.7, about 0.406, which keeps the ratio of its two components.
    QTest::newRow("pale, not limited") << QColor(120, 100, 80) << 100.0 << 57.0 << 38.0;
    QTest::newRow("pure blue, limited") << QColor(0, 0, 255) << 85.0 << -220.0 << 0.0;
}

void tst_features::opponentColourValues()
{
    QFETCH(QColor, colour);
    QFETCH(double, intensity);
    QFETCH(double, yellowBlue);
    QFETCH(double, redGreen);

    double o[3];
    opponentColour(colour.red(), colour.green(), colour.blue(), o);
    QVERIFY(std::abs(o[0] - intensity) < 1e-9);
    QVERIFY(std::abs(o[1] - yellowBlue) < 1e-9);
    QVERIFY(std::abs(o[2] - redGreen) < 1e-9);
    // Rounded literals check red once more, independently of the redScale expression that produced
    // the row.
    if (colour == QColor(255, 0, 0)) {
        QVERIFY(std::abs(o[1] - 98.4) < 0.05);
        QVERIFY(std::abs(o[2] - 196.8) < 0.05);
    }
}

void tst_features::penaltyTable()
{
    // The table is 81 x 81 for a grid of 9 x 9 blocks, with block number = row x 9 + column and
    // entry = i x 81 + j. An entry is 3000 times the distance between the two blocks in grid
    // steps: block 80 is at (8, 8), so from block 0 it is sqrt(64 + 64) steps away.
    const double *penalty = blockPenalty();
    // Compares the pointers: repeated calls must return the same table.
    QCOMPARE(penalty, blockPenalty());
    QCOMPARE(penalty[0], 0.0);
    QCOMPARE(penalty[1], 3000.0); // next column
    QCOMPARE(penalty[9], 3000.0); // next row
    QCOMPARE(penalty[10], 3000.0 * std::sqrt(2.0));
    QCOMPARE(penalty[80], 3000.0 * std::sqrt(128.0)); // corner to corner
    QCOMPARE(penalty[40 * 81 + 40], 0.0);
    QCOMPARE(penalty[8 * 81 + 72], 3000.0 * std::sqrt(128.0)); // top right to bottom left
    for (int i = 0; i < 81; ++i)
        for (int j = 0; j < 81; ++j)
            QCOMPARE(penalty[i * 81 + j], penalty[j * 81 + i]);
}

void tst_features::blockColorPairsPickTheMostDifferentPair()
{
    // Exactly 44 x 44, so the picture is taken as it is. Block (0, 0) covers
    // pixels 4 to 7; the 4-pixel margin must not count.
    const QRgb grey = qRgb(128, 128, 128);
    // 44 = 4 + 9 x 4 + 4: nine blocks of 4 pixels between two margins. Pixels in a block are
    // numbered row by row, so (6, 5) is 1 x 4 + 2 = 6.
    QImage picture = uniform(grey, 44, 44);
    picture.setPixel(5, 4, qRgb(255, 255, 255)); // number 1 in the block
    picture.setPixel(6, 5, qRgb(0, 0, 0)); // number 6
    picture.setPixel(7, 7, qRgb(255, 255, 255)); // number 15: (6, 15) ties with (1, 6), the first pair wins
    // Columns 3 and 40 touch the blocks from outside, so a grid shifted by one pixel would pick up
    // their strong colours.
    for (int i = 0; i < 44; ++i) {
        picture.setPixel(i, 0, qRgb(255, 0, 0));
        picture.setPixel(3, i, qRgb(255, 0, 0));
        picture.setPixel(40, i, qRgb(0, 255, 0));
        picture.setPixel(i, 43, qRgb(0, 0, 255));
    }
    thumbnail t = recordWith(picture);
    computeBlockColorPairs(t);
    QVERIFY(t.hasBlockColorPairs());

    double white[3], black[3], g[3];
    opponentColour(255, 255, 255, white);
    opponentColour(0, 0, 0, black);
    opponentColour(128, 128, 128, g);
    const double *pairs = t.blockColorPairs();
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(pairs[k], white[k]);
        QCOMPARE(pairs[3 + k], black[k]);
    }
    // The other 80 blocks are plain grey, so both colours of each pair are grey: 80 x 6 values
    // from index 6 to 485.
    for (int v = 6; v < 486; ++v)
        QCOMPARE(pairs[v], g[v % 3]);
}

void tst_features::blockColorPairsAreKept()
{
    thumbnail t = recordWith(reference::photoThumbnail(QStringLiteral("kite.jpg")));
    computeBlockColorPairs(t);
    const std::vector<double> first(t.blockColorPairs(), t.blockColorPairs() + 486);
    const double *address = t.blockColorPairs();

    // Pairs that exist are not computed again, even after the picture has changed. Code that gives
    // a record a new picture cannot rely on this call to refresh them.
    t.image = uniform(qRgb(0, 255, 0));
    computeBlockColorPairs(t);
    QCOMPARE(t.blockColorPairs(), address);
    QCOMPARE(std::vector<double>(t.blockColorPairs(), t.blockColorPairs() + 486), first);
}

void tst_features::blockDistanceWithItself_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<double>("expected");

    // Per block with itself: -0.2 x 2 x the squared chroma; 81 blocks, 3 + 1 times.
    const QList<QRgb> colours = { qRgb(255, 0, 0), qRgb(30, 160, 90), qRgb(120, 100, 80) };
    // For qRgb(120, 100, 80) the squared chroma is 57^2 + 38^2 = 4693, so the expected distance is
    // 324 x -1877.2 = -608212.8. Equal colours lower the distance, so it can be negative and a
    // picture's distance to itself need not be 0.
    for (QRgb c : colours) {
        QTest::addRow("uniform %s", qPrintable(QColor(c).name()))
            << uniform(c, 70, 50) << 4.0 * 81.0 * (-0.4 * squaredChroma(c));
    }
    QTest::newRow("uniform grey") << uniform(qRgb(90, 90, 90)) << 0.0;
}

void tst_features::blockDistanceWithItself()
{
    QFETCH(QImage, picture);
    QFETCH(double, expected);

    thumbnail t = recordWith(picture);
    computeBlockColorPairs(t);
    // The tolerance is relative for large expectations and 1e-6 for the grey row, where the
    // expected value is 0.
    const double d = blockDistance(t, t);
    QVERIFY2(std::abs(d - expected) < 1e-6 * std::max(1.0, std::abs(expected)),
        qPrintable(QStringLiteral("%1, expected %2").arg(d).arg(expected)));
    if (expected != 0.0)
        QVERIFY(d < 0.0);
}

void tst_features::blockDistanceWeighsExampleThreeTimes()
{
    // Zero everywhere, against zero except for one far-off block 0: the side
    // that holds the odd block finds a neighbour at penalty 3000, the other
    // side must pay the colour difference of 2 x 1000^2.
    double zero[486] = {};
    double odd[486] = {};
    // Sets the intensity of both colours of block 0 (indices 0 and 3) and leaves the chroma at 0,
    // so no chroma term enters the sums.
    for (int k = 0; k < 6; k += 3)
        odd[k] = 1000.0;
    // The second argument is the example, whose blocks count three times. Its block 0 finds an
    // equal block next door in `odd` for 3000, while the far-off block finds only zeros in `zero`
    // and costs 2 x 1000^2. Exchanging the arguments exchanges the weights, so the distance is not
    // symmetric.
    QCOMPARE(blockDistance(odd, zero), 3.0 * 3000.0 + 2.0e6);
    QCOMPARE(blockDistance(zero, odd), 3.0 * 2.0e6 + 3000.0);

    // Uniform difference of intensity a: 2a^2 per block on both sides.
    double bright[486] = {};
    for (int k = 0; k < 486; k += 3)
        bright[k] = 5.0;
    QCOMPARE(blockDistance(bright, zero), 4.0 * 81.0 * 50.0);
}

void tst_features::blockDistanceTriesSwappedColours()
{
    thumbnail example = recordWith(reference::photoThumbnail(QStringLiteral("kite.jpg")));
    computeBlockColorPairs(example);
    // The copy must have pairs of its own: the check after the swap would fail if both records
    // shared one array.
    thumbnail swapped = example;
    double *pairs = swapped.blockColorPairs();
    for (int b = 0; b < 81; ++b)
        std::swap_ranges(pairs + 6 * b, pairs + 6 * b + 3, pairs + 6 * b + 3);
    QVERIFY(std::vector<double>(pairs, pairs + 486)
        != std::vector<double>(example.blockColorPairs(), example.blockColorPairs() + 486));
    QCOMPARE(blockDistance(swapped, example), blockDistance(example, example));

    // Another photo is farther away than the picture itself.
    thumbnail other = recordWith(reference::photoThumbnail(QStringLiteral("grass.jpg")));
    computeBlockColorPairs(other);
    QVERIFY(blockDistance(other, example) > blockDistance(example, example));
}

void tst_features::blockDistanceNeedsDescriptors()
{
    thumbnail with = recordWith(uniform(qRgb(1, 2, 3)));
    computeBlockColorPairs(with);
    thumbnail without = recordWith(uniform(qRgb(1, 2, 3)));
    // Tried in both positions, because either argument may be the one without pairs.
    QVERIFY_THROWS_EXCEPTION(imageError, blockDistance(with, without));
    QVERIFY_THROWS_EXCEPTION(imageError, blockDistance(without, with));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_features)
#include "tst_features.moc"
