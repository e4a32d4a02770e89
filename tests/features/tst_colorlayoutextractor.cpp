/*
 * Checks the colour layout extractor against a second, plain evaluation of the same descriptor and
 * against values worked out by hand, mostly to within 1e-9. A test picture goes through wrap(),
 * which lays an image over the picture's memory or fills an image of its own, then to setImage(),
 * and on to getDescriptor() for the finished values or to extract() for the cells and
 * coefficients. The picture has to stay alive while a wrapped image points into it, and setImage()
 * has to succeed before anything is extracted.
 */
#include "features/colorlayoutextractor.h"
#include "imaging/imageerror.h"
#include "imaging/imagev2.h"

#include "referencedescriptor.h"

#include <QtTest>

#include <vector>

using namespace colorlayout;
using extractor = colorLayoutExtractor<unsigned char, double>;

namespace
{

// How a test picture is handed to the extractor.
enum wrapMode {
    WrapBgr, // 32-bit RGB, fourth byte skipped
    WrapBgra, // 32-bit ARGB, alpha honoured
    WrapRgb, // packed 24-bit RGB
    WrapRgba, // byte-ordered RGBA
    WrapArgb, // an image of its own, filled with alpha, red, green, blue
};

// Wraps `picture` (converted to the format the mode needs; it must outlive
// `image`) or, for WrapArgb, copies it into `image`'s own memory.
void wrap(imagev2<unsigned char> &image, QImage &picture, wrapMode mode)
{
    // Read before the conversions below, which keep width and height. Each conversion is stored
    // back into the caller's picture, because the image made from it points into that memory.
    const unsigned w = unsigned(picture.width());
    const unsigned h = unsigned(picture.height());
    switch (mode) {
    case WrapBgr:
        picture = picture.convertToFormat(QImage::Format_RGB32);
        image.create(w, h, 4, 0, 0, 0, true, picture.bits());
        // Takes the filler byte of RGB32 out of the active channels. LayoutBgr needs exactly that:
        // four active channels under this layout are refused, as the BadColorspace row of errors()
        // shows.
        image.setChannelEnd(1);
        image.setLayout(LayoutBgr);
        break;
    case WrapBgra:
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        image.create(w, h, 4, 0, 0, 0, true, picture.bits());
        image.setLayout(LayoutBgra);
        break;
    case WrapRgb:
        picture = picture.convertToFormat(QImage::Format_RGB888);
        // QImage rounds rows up to a multiple of 4 bytes, so packed 24-bit rows stay unpadded only
        // when width * 3 divides by 4: a width of 100 gives 300 bytes, but 85 gives 255, padded to
        // 256.
        QVERIFY2(picture.bytesPerLine() == int(w) * 3, "rows must not be padded");
        image.create(w, h, 3, 0, 0, 0, true, picture.bits());
        image.setLayout(LayoutRgb);
        break;
    case WrapRgba:
        picture = picture.convertToFormat(QImage::Format_RGBA8888);
        image.create(w, h, 4, 0, 0, 0, true, picture.bits());
        image.setLayout(LayoutRgba);
        break;
    case WrapArgb:
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        image.create(w, h, 4);
        image.setLayout(LayoutArgb);
        // Bytes are written one by one, so the channel order does not depend on the byte order of
        // the machine. Rows are packed: in a picture 21 pixels wide, pixel (2, 1) starts at byte
        // (21 + 2) * 4 = 92.
        for (unsigned y = 0; y < h; ++y) {
            for (unsigned x = 0; x < w; ++x) {
                const QRgb px = picture.pixel(int(x), int(y));
                unsigned char *p = image.origin() + (size_t(y) * w + x) * 4;
                p[0] = uchar(qAlpha(px));
                p[1] = uchar(qRed(px));
                p[2] = uchar(qGreen(px));
                p[3] = uchar(qBlue(px));
            }
        }
        break;
    }
}

// Runs one picture through wrap(), setImage() and getDescriptor(). The picture is taken by value,
// so the conversion inside wrap() leaves the caller's copy alone and the pixels outlive the local
// image that points to them.
std::vector<double> descriptorOf(QImage picture, wrapMode mode)
{
    imagev2<unsigned char> image;
    wrap(image, picture, mode);
    extractor ex;
    ex.setImage(image);
    // 64 values are 21 triples of Y, Cb and Cr plus one last Y, the same order as
    // reference::descriptor().
    std::vector<double> out(64);
    ex.getDescriptor(out.data(), 64);
    return out;
}

// Compares value by value and reports the first one that is off by more than 1e-9, with its index.
// The length check comes first so that the index is valid in both vectors. QCOMPARE and QFAIL
// return from this helper only; the calling test is marked as failed but goes on.
void compareDescriptors(const std::vector<double> &actual, const std::vector<double> &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > 1e-9)
            QFAIL(qPrintable(QStringLiteral("value %1: %2, expected %3").arg(i).arg(actual[i]).arg(expected[i])));
    }
}

// A transparent ARGB picture whose cells of `opaqueCells` (index row x 8 +
// column on a 64 x 64 picture, 8 x 8 cells) hold `colour`.
QImage transparentPicture(const QList<int> &opaqueCells, QRgb colour)
{
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(qRgba(10, 200, 30, 0)); // colour of the invisible pixels must not count
    // Cell 10, for example, is column 2 and row 1, so it fills x 16 to 23 and y 8 to 15. The alpha
    // comes from `colour` itself, so the caller decides whether these cells are visible.
    for (int cell : opaqueCells) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixel((cell % 8) * 8 + x, (cell / 8) * 8 + y, colour);
    }
    return picture;
}

} // namespace

// Qt Test runs the private slots and pairs a test with the slot of the same name ending in _data,
// calling the test once for each row. Extractors and images are local to the tests, so no state
// passes from one test to the next.
class tst_colorlayoutextractor : public QObject
{
    Q_OBJECT
private slots:
    void gridRule_data();
    void gridRule();
    void descriptorMatchesDefinition_data();
    void descriptorMatchesDefinition();
    void uniformGrey_data();
    void uniformGrey();
    void saturatedRedCellIsLimited();
    void transparentPixelsDoNotCount();
    void fullyTransparentPicture();
    void onlyBottomRightCellOpaque();
    void errors_data();
    void errors();
    void descriptorLengthIsCapped();
    void oneExtractorForSeveralSizes();
    void regionOfInterestIsThePicture();
};

// Rows on both sides of the point where the rule turns from enlarging odd cells to shrinking them.
// For 84 = 8 * 10 + 4 the four odd cells grow to 11. For 13 = 8 * 1 + 5 the cells start at 2 and 8
// - 5 = 3 odd ones drop to 1, giving 2 + 1 + 2 + 1 + 2 + 1 + 2 + 2 = 13.
void tst_colorlayoutextractor::gridRule_data()
{
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<QList<unsigned>>("cells");

    QTest::newRow("100: four larger odd cells") << 100u << QList<unsigned> { 12, 13, 12, 13, 12, 13, 12, 13 };
    QTest::newRow("103: one smaller odd cell") << 103u << QList<unsigned> { 13, 12, 13, 13, 13, 13, 13, 13 };
    QTest::newRow("8: one pixel each") << 8u << QList<unsigned> { 1, 1, 1, 1, 1, 1, 1, 1 };
    QTest::newRow("9: remainder 1") << 9u << QList<unsigned> { 1, 2, 1, 1, 1, 1, 1, 1 };
    QTest::newRow("13: remainder 5 rounds up") << 13u << QList<unsigned> { 2, 1, 2, 1, 2, 1, 2, 2 };
    QTest::newRow("14: remainder 6") << 14u << QList<unsigned> { 2, 1, 2, 1, 2, 2, 2, 2 };
    QTest::newRow("128: even") << 128u << QList<unsigned> { 16, 16, 16, 16, 16, 16, 16, 16 };
    QTest::newRow("127: remainder 7") << 127u << QList<unsigned> { 16, 15, 16, 16, 16, 16, 16, 16 };
    QTest::newRow("84: remainder 4 stays down") << 84u << QList<unsigned> { 10, 11, 10, 11, 10, 11, 10, 11 };
}

void tst_colorlayoutextractor::gridRule()
{
    QFETCH(unsigned, size);
    QFETCH(QList<unsigned>, cells);

    unsigned sizes[8];
    // The rule is checked on its own first, so a wrong size list shows up before the placing of
    // the cells is involved.
    gridSizes(size, sizes);
    QCOMPARE(QList<unsigned>(sizes, sizes + 8), cells);

    // The extractor places the cells without gaps over both sides.
    QImage picture(int(size), 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    imagev2<unsigned char> image;
    wrap(image, picture, WrapBgr);
    extractor ex;
    ex.setImage(image);
    unsigned x = 0;
    for (unsigned column = 0; column < 8; ++column) {
        // Cells are numbered row by row, so 7 * 8 + column walks the bottom row. The picture is 8
        // pixels high, which makes each row one pixel high and puts this one at y = 7.
        const roiRect cell = ex.cellRect(7 * 8 + column);
        QCOMPARE(cell, (roiRect { x, 7, cells[column], 1 }));
        x += cells[column];
    }
    // The widths must add up to the whole side, so no pixel column is left out on the right.
    QCOMPARE(x, size);
}

void tst_colorlayoutextractor::descriptorMatchesDefinition_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<int>("mode");

    // An unreadable photo file gives a null image; the check below then ends this slot before rows
    // are added that could not be compared.
    const QImage kite = reference::photoThumbnail(QStringLiteral("kite.jpg"));
    QVERIFY(!kite.isNull());
    QVERIFY(kite.width() <= 128 && kite.height() <= 128);
    QTest::newRow("kite photo thumbnail") << kite << int(WrapBgr);
    QTest::newRow("kite photo thumbnail, packed RGB") << kite << int(WrapRgb);
    QTest::newRow("portrait photo thumbnail")
        << reference::photoThumbnail(QStringLiteral("altai-portrait.jpg")) << int(WrapBgr);
    // 100 leaves remainder 4 and 103 leaves 7, so this picture uses enlarged odd cells across and
    // a shrunken one down. The next row swaps the two sides.
    QTest::newRow("gradient 100 x 103") << reference::gradient(100, 103) << int(WrapBgr);
    QTest::newRow("gradient 103 x 100, opaque alpha") << reference::gradient(103, 100) << int(WrapBgra);
    QTest::newRow("gradient 8 x 8") << reference::gradient(8, 8) << int(WrapBgr);
    QTest::newRow("gradient 13 x 31, RGBA bytes") << reference::gradient(13, 31) << int(WrapRgba);
    QTest::newRow("gradient 21 x 9, ARGB image of its own") << reference::gradient(21, 9) << int(WrapArgb);
    QTest::newRow("gradient 128 x 85") << reference::gradient(128, 85) << int(WrapBgr);
}

void tst_colorlayoutextractor::descriptorMatchesDefinition()
{
    QFETCH(QImage, picture);
    QFETCH(int, mode);

    // The reference reads pixels through QImage::pixel(), so it does not depend on the byte layout
    // that `mode` selects.
    const std::vector<double> expected = reference::descriptor(picture);
    compareDescriptors(descriptorOf(picture, wrapMode(mode)), expected);
}

void tst_colorlayoutextractor::uniformGrey_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<QSize>("size");

    QTest::newRow("black 8 x 8") << 0 << QSize(8, 8);
    QTest::newRow("grey 77, 100 x 103") << 77 << QSize(100, 103);
    QTest::newRow("white 128 x 96") << 255 << QSize(128, 96);
}

void tst_colorlayoutextractor::uniformGrey()
{
    QFETCH(int, grey);
    QFETCH(QSize, size);

    QImage picture(size, QImage::Format_RGB32);
    picture.fill(qRgb(grey, grey, grey));
    // A flat picture has only the first Y coefficient: 1/4 * 1/2 * 64 * grey = 8 * grey, so grey
    // 77 gives 616. The other cosine sums cancel, and the Cb and Cr weights each add up to 0, so
    // grey has no chroma.
    const std::vector<double> d = descriptorOf(picture, WrapBgr);
    // 0.299 + 0.587 + 0.114 is 1 only up to rounding.
    QVERIFY(std::abs(d[0] - 8.0 * grey) < 1e-9);
    for (size_t i = 1; i < d.size(); ++i)
        QVERIFY2(std::abs(d[i]) < 1e-9, qPrintable(QString::number(i)));
}

void tst_colorlayoutextractor::saturatedRedCellIsLimited()
{
    // 16 x 16 pixels make cells of 2 x 2, so the red square below fills cell 0 exactly and no grey
    // is mixed into its mean.
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(qRgb(128, 128, 128));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    imagev2<unsigned char> image;
    wrap(image, picture, WrapBgr);
    extractor ex;
    ex.setImage(image);
    ex.extract();

    const double cb = ex.cells(PlaneCb)[0];
    const double cr = ex.cells(PlaneCr)[0];
    // Unlimited: -0.168736 * 255 * 5 and 0.5 * 255 * 5, magnitude about 676.
    QVERIFY(std::abs(std::sqrt(cb * cb + cr * cr) - 220.0) < 1e-9);
    // The limit multiplies Cb and Cr by the same factor, so their ratio, and with it the hue,
    // survives. Clipping each one on its own would change it. Y is not limited, as the next check
    // shows.
    QVERIFY(std::abs(cr / cb - 0.5 / -0.168736) < 1e-9);
    QVERIFY(std::abs(ex.cells(PlaneY)[0] - 0.299 * 255) < 1e-9);
    // The grey cells keep no chroma.
    QVERIFY(std::abs(ex.cells(PlaneCb)[1]) < 1e-9);
    QVERIFY(std::abs(ex.cells(PlaneCr)[63]) < 1e-9);
}

void tst_colorlayoutextractor::transparentPixelsDoNotCount()
{
    // Cell 0 is half invisible red, half opaque green; alpha 1 counts as visible.
    QImage picture = transparentPicture({}, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixel(x, y, x < 4 ? qRgba(255, 0, 0, 0) : qRgba(0, 200, 0, y == 0 ? 1 : 255));
    // One visible pixel is enough for cells 1 to 63, because the mean is taken over visible pixels
    // only. Divided by all 64 pixels, the green of 200 would sink to about 3.
    for (int i = 1; i < 64; ++i)
        picture.setPixel((i % 8) * 8, (i / 8) * 8, qRgba(0, 200, 0, 255));
    imagev2<unsigned char> image;
    wrap(image, picture, WrapBgra);
    extractor ex;
    ex.setImage(image);
    QVERIFY(ex.hasAlpha());
    ex.extract();

    double y, cb, cr;
    cellColour(0, 200, 0, y, cb, cr);
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(ex.cells(PlaneY)[i], y);
        QCOMPARE(ex.cells(PlaneCb)[i], cb);
        QCOMPARE(ex.cells(PlaneCr)[i], cr);
    }
}

void tst_colorlayoutextractor::fullyTransparentPicture()
{
    // No cell has a visible pixel, so there is no neighbour to take a colour from. The expected
    // 1760 is 8 * 220: cells of Y 220 without chroma, untouched by the hidden colour of the
    // picture.
    const QImage picture = transparentPicture({}, 0);
    const std::vector<double> d = descriptorOf(picture, WrapBgra);
    QVERIFY(std::abs(d[0] - 1760.0) < 1e-9);
    for (size_t i = 1; i < d.size(); ++i)
        QVERIFY2(std::abs(d[i]) < 1e-9, qPrintable(QString::number(i)));
}

void tst_colorlayoutextractor::onlyBottomRightCellOpaque()
{
    // The forward pass alone reaches only the neighbours that follow a filled cell.
    double y[64] = {}, cb[64] = {}, cr[64] = {};
    bool empty[64];
    std::fill(empty, empty + 64, true);
    empty[63] = false;
    y[63] = 100.0;
    cb[63] = -20.0;
    cr[63] = 30.0;
    // The result is true here, with 59 cells still empty, and false after the backward pass has
    // filled the rest.
    QVERIFY(fillPass(y, cb, cr, empty, false));
    QList<int> filled;
    for (int i = 0; i < 63; ++i) {
        if (!empty[i])
            filled << i;
    }
    // Cells 54, 55 and 62 touch cell 63. Cell 61 does not; it touches 54, which was filled earlier
    // in the same pass, so a filled cell has to count at once for those after it. Cell 60 has no
    // filled neighbour when its turn comes.
    QCOMPARE(filled, (QList<int> { 6 * 8 + 6, 6 * 8 + 7, 7 * 8 + 5, 7 * 8 + 6 }));
    QVERIFY(!fillPass(y, cb, cr, empty, true));

    // Both passes through the extractor: every cell ends with the opaque colour.
    const QImage picture = transparentPicture({ 63 }, qRgba(200, 50, 30, 255));
    imagev2<unsigned char> image;
    QImage wrapped = picture;
    wrap(image, wrapped, WrapBgra);
    extractor ex;
    ex.setImage(image);
    ex.extract();
    double ey, ecb, ecr;
    cellColour(200, 50, 30, ey, ecb, ecr);
    for (int i = 0; i < 64; ++i) {
        QVERIFY(std::abs(ex.cells(PlaneY)[i] - ey) < 1e-9);
        QVERIFY(std::abs(ex.cells(PlaneCb)[i] - ecb) < 1e-9);
        QVERIFY(std::abs(ex.cells(PlaneCr)[i] - ecr) < 1e-9);
    }
    QVERIFY(std::abs(ex.coefficients(PlaneY)[0] - 8.0 * ey) < 1e-9);
    QVERIFY(std::abs(ex.coefficients(PlaneCb)[1]) < 1e-9);
}

namespace
{
// One value for each way to provoke an exception. The test table carries them as int and errors()
// switches on them.
enum errorCase {
    NotCreatedImage,
    GreyLayout,
    FourChannelsCalledBgr,
    TooNarrow,
    TooLow,
    BeforeSetImage,
    ZeroValues,
    NullOut
};
}

void tst_colorlayoutextractor::errors_data()
{
    QTest::addColumn<int>("scenario");
    QTest::addColumn<int>("cause");

    QTest::newRow("image not created") << int(NotCreatedImage) << int(imageError::NotCreated);
    QTest::newRow("one-channel image") << int(GreyLayout) << int(imageError::BadColorspace);
    QTest::newRow("four active channels called BGR") << int(FourChannelsCalledBgr) << int(imageError::BadColorspace);
    QTest::newRow("7 x 100") << int(TooNarrow) << int(imageError::BadImageSize);
    QTest::newRow("100 x 7") << int(TooLow) << int(imageError::BadImageSize);
    QTest::newRow("descriptor before setImage") << int(BeforeSetImage) << int(imageError::NotInitialized);
    QTest::newRow("descriptor of 0 values") << int(ZeroValues) << int(imageError::BadParameter);
    QTest::newRow("descriptor into null") << int(NullOut) << int(imageError::BadParameter);
}

void tst_colorlayoutextractor::errors()
{
    QFETCH(int, scenario);
    QFETCH(int, cause);

    // Seven pixels are one too few for eight cells along a side; the other scenarios get a valid
    // 100 x 100 picture, so that size is not what fails.
    QImage picture = reference::gradient(scenario == TooNarrow ? 7 : 100, scenario == TooLow ? 7 : 100);
    imagev2<unsigned char> image;
    extractor ex;
    double out[24];
    try {
        switch (scenario) {
        case NotCreatedImage:
            ex.setImage(image);
            break;
        case GreyLayout:
            image.create(100, 100, 1);
            ex.setImage(image);
            break;
        case FourChannelsCalledBgr:
            // Wrapped without the setChannelEnd(1) that wrap() uses for BGR, so the fourth channel
            // stays active and contradicts the layout.
            image.create(100, 100, 4, 0, 0, 0, true, picture.bits());
            image.setLayout(LayoutBgr);
            ex.setImage(image);
            break;
        case TooNarrow:
        case TooLow:
            wrap(image, picture, WrapBgr);
            ex.setImage(image);
            break;
        case BeforeSetImage:
            ex.getDescriptor(out, 24);
            break;
        case ZeroValues:
        case NullOut:
            wrap(image, picture, WrapBgr);
            ex.setImage(image);
            // One argument is wrong at a time: a null target comes with a valid count of 24, a
            // count of 0 with a valid target.
            ex.getDescriptor(scenario == NullOut ? nullptr : out, scenario == NullOut ? 24 : 0);
            break;
        }
        QFAIL("no exception");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), cause);
        QCOMPARE(e.file(), QByteArray("colorlayoutextractor"));
    }
    // In the two excluded scenarios setImage() has already succeeded and the bad argument came
    // later. In the others no usable image was ever accepted, so the extractor must not claim to
    // be ready.
    if (scenario != ZeroValues && scenario != NullOut)
        QVERIFY(!ex.isReady());
}

void tst_colorlayoutextractor::descriptorLengthIsCapped()
{
    QImage picture = reference::gradient(40, 30);
    imagev2<unsigned char> image;
    wrap(image, picture, WrapBgr);
    extractor ex;
    ex.setImage(image);
    // The filler value shows writes past the cap: 100 values are asked for, 64 exist, and places
    // 64 to 99 must keep it.
    std::vector<double> out(100, -12345.0);
    ex.getDescriptor(out.data(), 100);
    compareDescriptors(std::vector<double>(out.begin(), out.begin() + 64), reference::descriptor(picture));
    for (size_t i = 64; i < out.size(); ++i)
        QCOMPARE(out[i], -12345.0);

    // A short request writes the leading values only. Three values are the first Y, Cb and Cr, so
    // place 3 keeps its -1 and place 2 equals the full result.
    std::vector<double> few(5, -1.0);
    ex.getDescriptor(few.data(), 3);
    QCOMPARE(few[3], -1.0);
    QCOMPARE(few[2], out[2]);
}

void tst_colorlayoutextractor::oneExtractorForSeveralSizes()
{
    // The grid is kept for a picture of the same size and laid out anew for another.
    extractor ex;
    // The third picture returns to the first size with its pixels mirrored, after an 8 x 8 one in
    // between, so a grid or cell values left from an earlier picture would give a wrong
    // descriptor.
    const QList<QImage> pictures = { reference::gradient(100, 103), reference::gradient(8, 8),
        reference::gradient(100, 103).mirrored(true, false), reference::photoThumbnail(QStringLiteral("kite.jpg")) };
    for (QImage picture : pictures) {
        imagev2<unsigned char> image;
        wrap(image, picture, WrapBgr);
        ex.setImage(image);
        std::vector<double> out(64);
        ex.getDescriptor(out.data(), 64);
        compareDescriptors(out, reference::descriptor(picture));
    }
}

void tst_colorlayoutextractor::regionOfInterestIsThePicture()
{
    // The cells lie inside the region of interest, not at the image's corner.
    QImage picture = reference::gradient(120, 90);
    // 61 = 8 * 7 + 5 and 50 = 8 * 6 + 2, so the region has uneven cells in both directions, and it
    // starts away from 0 on both axes. The expected values come from a copy of just this part.
    const QRect part(17, 9, 61, 50);
    const std::vector<double> expected = reference::descriptor(picture.copy(part));

    imagev2<unsigned char> image;
    wrap(image, picture, WrapBgr);
    const roiRect roi { unsigned(part.x()), unsigned(part.y()), unsigned(part.width()), unsigned(part.height()) };
    image.setRoi(roi);
    extractor ex;
    ex.setImage(image);
    std::vector<double> out(64);
    ex.getDescriptor(out.data(), 64);
    compareDescriptors(out, expected);
    // Extraction must leave the caller's region as it was set.
    QCOMPARE(image.roi(), roi);
}

// Runs without a GUI application object; QImage does not need one.
QTEST_GUILESS_MAIN(tst_colorlayoutextractor)
#include "tst_colorlayoutextractor.moc"
