/*
 * Checks the imagev2 image class: creation limits, region of interest, channel ranges and layouts,
 * filling, copying, ownership of pixel memory and the errors it raises. Many tests wrap a
 * caller-owned block of known bytes as an image, run one operation and then look at the block
 * directly, so writes outside the intended area are seen too. Regions and channel settings apply
 * only after create and are dropped by release, which gives the tests their order of calls.
 * Expected errors are written as cause numbers.
 */
#include "imaging/imagev2.h"

#include <QTest>

#include <climits>
#include <functional>
#include <thread>
#include <vector>

using image8 = imagev2<unsigned char>;
using imageStep = std::function<void(image8 &)>;
// Allows a callable to be stored as a test data column, so each row can carry its own code.
Q_DECLARE_METATYPE(imageStep)

char *toString(const roiRect &r)
{
    // QCOMPARE finds this overload through the argument type and prints regions with it when they
    // differ. It takes over the returned string and frees it.
    return QTest::toString(QStringLiteral("{%1, %2, %3, %4}").arg(r.x).arg(r.y).arg(r.width).arg(r.height));
}

namespace
{

// A caller-owned pixel block with a recognisable value in every element.
struct pixelBlock {
    // Images wrap this storage without owning it, so it must neither be resized nor destroyed
    // while one of them is using it.
    std::vector<unsigned char> bytes;

    // The channel count here is the full step per pixel, inactive channels included, unlike the
    // active count given to create.
    pixelBlock(unsigned width, unsigned height, unsigned channels, unsigned border = 0, unsigned char seed = 0)
        : bytes(size_t(width + 2 * border) * (height + 2 * border) * channels)
    {
        // The values wrap at 256. Since 7 is odd, any 256 neighbouring elements all differ, so
        // data shifted by a few elements is noticed. With seed 1 they run 1, 8, 15 and element 37
        // is 260 - 256 = 4.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<unsigned char>(seed + i * 7);
    }
};

// Element c of the active channels of pixel (x, y).
unsigned char at(const image8 &image, unsigned x, unsigned y, unsigned c)
{
    // Counts from the image origin, which lies past the border, and ignores the ROI. Coordinates
    // taken relative to a region need the region's offset added first.
    return image.origin()[y * image.rowStride() + x * image.channels() + image.channelStart() + c];
}

} // namespace

// The tests share no state; each makes its own images and blocks and can run alone.
class tst_imagev2 : public QObject
{
    Q_OBJECT

private slots:
    void errorCauses_data();
    void errorCauses();
    void createDefaults_data();
    void createDefaults();
    void roiGeometry();
    void roiStack();
    void channelRanges();
    void layoutIndices_data();
    void layoutIndices();
    void fillTouchesOnlyRoi();
    void copyFrom_data();
    void copyFrom();
    void copyOntoItself();
    void releaseExternalKeepsMemory();
    void liveImagesCountsObjects();
    void causeText_data();
    void causeText();
    void errorLocation();
};

void tst_imagev2::errorCauses_data()
{
    QTest::addColumn<imageStep>("step");
    QTest::addColumn<int>("cause");

    // Builds a step that first creates an image and then runs the code under test on it. The
    // lambda captures by value because the rows run after this function has returned.
    auto created = [](unsigned w, unsigned h, unsigned channels, const imageStep &then) {
        return imageStep([=](image8 &img) {
            img.create(w, h, channels);
            then(img);
        });
    };
    // The lambda that uses this copies the whole array, so fill gets a valid pointer and can only
    // object to the missing image.
    const unsigned char value[4] = {};

    QTest::newRow("create width 0") << imageStep([](image8 &i) { i.create(0, 10, 3); }) << 2;
    QTest::newRow("create height 0") << imageStep([](image8 &i) { i.create(10, 0, 3); }) << 2;
    QTest::newRow("create channels 0") << imageStep([](image8 &i) { i.create(10, 10, 0); }) << 2;
    QTest::newRow("create external without data")
        << imageStep([](image8 &i) { i.create(10, 10, 3, 0, 0, 0, true, nullptr); }) << 2;
    // The step per pixel is 1 + UINT_MAX + 0, which wraps to 0 in unsigned arithmetic. It has to
    // be refused before a buffer size is worked out from it.
    QTest::newRow("create stride wraps around")
        << imageStep([](image8 &i) { i.create(10, 10, 1, 0, UINT_MAX, 0); }) << 2;
    // One more than the largest side accepted; createDefaults shows that 16384 still works.
    QTest::newRow("create width 16385") << imageStep([](image8 &i) { i.create(16385, 1, 3); }) << 24;
    QTest::newRow("create height 16385") << imageStep([](image8 &i) { i.create(1, 16385, 3); }) << 24;
    // The widest border accepted is 10, as createDefaults uses.
    QTest::newRow("create border 11") << imageStep([](image8 &i) { i.create(10, 10, 3, 11); }) << 31;
    QTest::newRow("create twice") << created(10, 10, 3, [](image8 &i) { i.create(10, 10, 3); }) << 1;

    QTest::newRow("setRoi not created") << imageStep([](image8 &i) { i.setRoi({ 0, 0, 1, 1 }); }) << 4;
    QTest::newRow("setRoi wider than image") << created(10, 8, 3, [](image8 &i) { i.setRoi({ 0, 0, 11, 1 }); }) << 21;
    QTest::newRow("setRoi width 0") << created(10, 8, 3, [](image8 &i) { i.setRoi({ 0, 0, 0, 1 }); }) << 21;
    QTest::newRow("setRoi height 0") << created(10, 8, 3, [](image8 &i) { i.setRoi({ 0, 0, 1, 0 }); }) << 21;
    QTest::newRow("setRoi x at width") << created(10, 8, 3, [](image8 &i) { i.setRoi({ 10, 0, 1, 1 }); }) << 21;
    // Rows 5 to 8 are asked of an image whose last row is 7: 5 + 4 = 9 exceeds 8, although each
    // number alone would fit.
    QTest::newRow("setRoi below image") << created(10, 8, 3, [](image8 &i) { i.setRoi({ 0, 5, 1, 4 }); }) << 21;
    // 2 + UINT_MAX wraps to 1, which would look as if it fitted into a width of 10. The range
    // check must hold without trusting that sum.
    QTest::newRow("setRoi sum wraps around") << created(10, 8, 3, [](image8 &i) {
        i.setRoi({ 2, 0, UINT_MAX, 1 });
    }) << 21;

    QTest::newRow("popRoi after construction") << imageStep([](image8 &i) { i.popRoi(); }) << 29;
    QTest::newRow("popRoi after create") << created(10, 8, 3, [](image8 &i) { i.popRoi(); }) << 29;

    QTest::newRow("setChannelStart not created") << imageStep([](image8 &i) { i.setChannelStart(0); }) << 4;
    QTest::newRow("setChannelEnd not created") << imageStep([](image8 &i) { i.setChannelEnd(0); }) << 4;
    // At least one channel must stay active, so of four channels at most three can be excluded.
    QTest::newRow("setChannelStart 4 of 4") << created(4, 4, 4, [](image8 &i) { i.setChannelStart(4); }) << 2;
    QTest::newRow("setChannelEnd 4 of 4") << created(4, 4, 4, [](image8 &i) { i.setChannelEnd(4); }) << 2;
    // Each value is allowed alone, but 1 at the end and 3 at the start use up all four channels.
    // The second call is the one refused.
    QTest::newRow("setChannelStart leaves no channel") << created(4, 4, 4, [](image8 &i) {
        i.setChannelEnd(1);
        i.setChannelStart(3);
    }) << 2;

    QTest::newRow("fill not created") << imageStep([value](image8 &i) { i.fill(value); }) << 4;
    QTest::newRow("fill without value") << created(4, 4, 3, [](image8 &i) { i.fill(nullptr); }) << 2;

    // The two rows swap the roles: here the source has no pixels, in the next one the target has
    // none. Both report the same cause.
    QTest::newRow("copyFrom not created") << created(4, 4, 3, [](image8 &i) {
        image8 other;
        i.copyFrom(other);
    }) << 4;
    QTest::newRow("copyFrom into not created") << imageStep([](image8 &i) {
        image8 other;
        other.create(4, 4, 3);
        i.copyFrom(other);
    }) << 4;
    // The regions must agree in height as well as width; this row is one line short, and the next
    // has 4 active channels against 3.
    QTest::newRow("copyFrom 10x9 into 10x10") << created(10, 10, 3, [](image8 &i) {
        image8 other;
        other.create(10, 9, 3);
        i.copyFrom(other);
    }) << 9;
    QTest::newRow("copyFrom other active channels") << created(10, 10, 3, [](image8 &i) {
        image8 other;
        other.create(10, 10, 4);
        i.copyFrom(other);
    }) << 9;
}

void tst_imagev2::errorCauses()
{
    QFETCH(imageStep, step);
    QFETCH(int, cause);

    image8 image;
    try {
        step(image);
        // Reached only if the step did not throw; QFAIL records the failure and leaves the
        // function.
        QFAIL("no imageError thrown");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), cause);
        QCOMPARE(e.file(), QByteArray("imagev2"));
        QVERIFY(e.line() > 0);
    }
    // A failed create leaves nothing behind; the image is usable afterwards.
    if (!image.isCreated()) {
        QCOMPARE(image.width(), 0u);
        QVERIFY(!image.origin());
        image.create(2, 2, 3);
        QVERIFY(image.isCreated());
    }
}

void tst_imagev2::createDefaults_data()
{
    QTest::addColumn<unsigned>("channels");
    QTest::addColumn<int>("layout");

    QTest::newRow("one channel is grey") << 1u << int(LayoutGrey);
    QTest::newRow("three channels are RGB") << 3u << int(LayoutRgb);
    QTest::newRow("four channels have no layout") << 4u << int(LayoutNone);
}

void tst_imagev2::createDefaults()
{
    QFETCH(unsigned, channels);
    QFETCH(int, layout);

    image8 image;
    QCOMPARE(image.xResolution(), 300.0);
    // Uses the largest width and border allowed, with one inactive channel before and two after
    // the active ones.
    image.create(16384, 2, channels, 10, 1, 2);
    QCOMPARE(int(image.layout()), layout);
    QCOMPARE(image.width(), 16384u);
    QCOMPARE(image.height(), 2u);
    QCOMPARE(image.activeChannels(), channels);
    // create is given the active count, and the total adds the 1 + 2 inactive channels. The layout
    // above depends on the active count alone.
    QCOMPARE(image.channels(), channels + 3);
    QCOMPARE(image.border(), 10u);
    QCOMPARE(image.roi(), (roiRect { 0, 0, 16384, 2 }));
    QCOMPARE(image.roiOrigin(), image.origin());
    // The gap is what separates the end of a ROI row from the start of the next, counted in
    // elements. With the whole image selected it is the two 10-pixel margins.
    QCOMPARE(image.rowGap(), ptrdiff_t(20 * image.channels()));
    // A full row in memory is 16384 + 2 * 10 = 16404 pixels, whatever the ROI.
    QCOMPARE(image.rowStride(), size_t(16404 * image.channels()));
}

void tst_imagev2::roiGeometry()
{
    pixelBlock block(10, 8, 3, 2);
    image8 image;
    image.create(10, 8, 3, 2, 0, 0, true, block.bytes.data());
    // Two margin rows and two margin pixels before pixel (0, 0).
    QCOMPARE(image.origin(), block.bytes.data() + (14 * 2 + 2) * 3);
    QCOMPARE(image.rowStride(), size_t(14 * 3));

    // The last column on its own is the boundary case: 9 + 1 equals the width and is accepted.
    image.setRoi({ 9, 0, 1, 1 });
    QCOMPARE(image.roi(), (roiRect { 9, 0, 1, 1 }));
    image.setRoi({ 2, 3, 4, 5 });
    // Pixel (2, 3) is three padded rows and two pixels on, (42 + 2) * 3 = 132 elements. The ROI's
    // height is also at its limit, as 3 + 5 equals 8.
    QCOMPARE(image.roiOrigin(), image.origin() + (14 * 3 + 2) * 3);
    // Ten of the 14 pixels per row lie outside the four selected, so 30 elements are skipped
    // between rows.
    QCOMPARE(image.rowGap(), ptrdiff_t((14 - 4) * 3));

    // A refused ROI keeps the current one.
    QVERIFY_THROWS_EXCEPTION(imageError, image.setRoi({ 0, 0, 11, 1 }));
    QCOMPARE(image.roi(), (roiRect { 2, 3, 4, 5 }));
    QCOMPARE(image.roiOrigin(), image.origin() + (14 * 3 + 2) * 3);
}

void tst_imagev2::roiStack()
{
    image8 image;
    image.create(20, 10, 3);
    const roiRect whole = image.roi();
    const roiRect middle { 3, 2, 10, 5 };
    const roiRect small { 4, 4, 2, 1 };

    // pushRoi saves the current region and leaves it in force; setRoi then replaces it. Two saves
    // make it possible to check that regions come back in reverse order.
    image.pushRoi();
    image.setRoi(middle);
    image.pushRoi();
    image.setRoi(small);
    // The origin of the image does not move with the ROI, so this can be worked out while the
    // small region is set: (40 + 3) * 3 = 129 elements.
    unsigned char *const middleOrigin = image.origin() + (20 * 2 + 3) * 3;

    image.popRoi();
    QCOMPARE(image.roi(), middle);
    QCOMPARE(image.roiOrigin(), middleOrigin);
    // The row gap has to be restored along with the rectangle: 20 - 10 pixels of 3 channels. A
    // stale gap would send row-wise loops to the wrong place.
    QCOMPARE(image.rowGap(), ptrdiff_t(10 * 3));
    image.popRoi();
    QCOMPARE(image.roi(), whole);
    QCOMPARE(image.roiOrigin(), image.origin());
    QCOMPARE(image.rowGap(), ptrdiff_t(0));
    try {
        image.popRoi();
        QFAIL("popRoi on an empty stack");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), int(imageError::RoiStackUnderflow));
    }
    // A failed pop must leave the current region as it was.
    QCOMPARE(image.roi(), whole);

    // release forgets saved regions.
    image.pushRoi();
    image.release();
    image.create(20, 10, 3);
    QVERIFY_THROWS_EXCEPTION(imageError, image.popRoi());
}

void tst_imagev2::channelRanges()
{
    // Four interleaved channels over caller memory, as a 32-bit picture is wrapped.
    pixelBlock block(5, 3, 4);
    // Keeps the original bytes to show later that the inactive channels were not written.
    const std::vector<unsigned char> before = block.bytes;
    image8 image;
    image.create(5, 3, 4, 0, 0, 0, true, block.bytes.data());
    QCOMPARE(image.activeChannels(), 4u);

    // Only the active range shrinks; the step per pixel stays at 4, so pixels are still found in
    // the caller's memory.
    image.setChannelEnd(1);
    QCOMPARE(image.activeChannels(), 3u);
    QCOMPARE(image.channels(), 4u);
    image.setLayout(LayoutBgr);
    QVERIFY(image.isBgr());
    // In blue, green, red order red comes third and blue first.
    QCOMPARE(image.redIndex(), 2);
    QCOMPARE(image.blueIndex(), 0);

    // The end has to be reset first. With one channel still excluded there, a start of 3 would
    // leave none active and be refused.
    image.setChannelEnd(0);
    image.setChannelStart(3);
    QCOMPARE(image.activeChannels(), 1u);
    // The layout is still set to BGR, but one active channel cannot be a BGR pixel, so the
    // predicate looks at the active count as well.
    QVERIFY(!image.isBgr());

    const unsigned char white = 255;
    // fill reads one value per active channel, so a single byte is enough here. Only each fourth
    // byte of the block may change.
    image.fill(&white);
    for (size_t i = 0; i < block.bytes.size(); ++i)
        QCOMPARE(int(block.bytes[i]), i % 4 == 3 ? 255 : int(before[i]));
}

void tst_imagev2::layoutIndices_data()
{
    QTest::addColumn<int>("layout");
    // The total per pixel; the test subtracts channelEnd from it to get the active count.
    QTest::addColumn<unsigned>("channels");
    QTest::addColumn<unsigned>("channelEnd");
    QTest::addColumn<QList<int>>("indices"); // red, green, blue, alpha
    QTest::addColumn<QString>("predicate");

    QTest::newRow("none") << int(LayoutNone) << 3u << 0u << QList<int> { -1, -1, -1, -1 } << "";
    QTest::newRow("grey") << int(LayoutGrey) << 3u << 0u << QList<int> { -1, -1, -1, -1 } << "";
    QTest::newRow("rgb") << int(LayoutRgb) << 3u << 0u << QList<int> { 0, 1, 2, -1 } << "rgb";
    QTest::newRow("bgr") << int(LayoutBgr) << 3u << 0u << QList<int> { 2, 1, 0, -1 } << "bgr";
    QTest::newRow("argb") << int(LayoutArgb) << 4u << 0u << QList<int> { 1, 2, 3, 0 } << "argb";
    QTest::newRow("rgba") << int(LayoutRgba) << 4u << 0u << QList<int> { 0, 1, 2, 3 } << "rgba";
    QTest::newRow("abgr") << int(LayoutAbgr) << 4u << 0u << QList<int> { 3, 2, 1, 0 } << "abgr";
    QTest::newRow("bgra") << int(LayoutBgra) << 4u << 0u << QList<int> { 2, 1, 0, 3 } << "bgra";
    // Indices depend on the layout and the total number of channels, while a predicate also needs
    // the exact active count. Here three of four are active, so BGR holds.
    QTest::newRow("bgr in four channels") << int(LayoutBgr) << 4u << 1u << QList<int> { 2, 1, 0, -1 } << "bgr";
    // The alpha index remains 3 because the pixel does have a fourth channel, yet the predicate
    // fails because only three are active.
    QTest::newRow("bgra with three active") << int(LayoutBgra) << 4u << 1u << QList<int> { 2, 1, 0, 3 } << "";
    QTest::newRow("rgb with four active") << int(LayoutRgb) << 4u << 0u << QList<int> { 0, 1, 2, -1 } << "";
    // Index 3 does not exist in three channels, so alpha becomes -1 while the colours keep their
    // places.
    QTest::newRow("rgba in three channels") << int(LayoutRgba) << 3u << 0u << QList<int> { 0, 1, 2, -1 } << "";
    // Colour indices are given all together or not at all: red and green would fit into two
    // channels, blue would not, so all are -1.
    QTest::newRow("rgb in two channels") << int(LayoutRgb) << 2u << 0u << QList<int> { -1, -1, -1, -1 } << "";
}

void tst_imagev2::layoutIndices()
{
    QFETCH(int, layout);
    QFETCH(unsigned, channels);
    QFETCH(unsigned, channelEnd);
    QFETCH(QList<int>, indices);
    QFETCH(QString, predicate);

    image8 image;
    // Active plus excluded channels add up to the total again, for example 3 + 1 = 4 for BGR in
    // four channels.
    image.create(2, 2, channels - channelEnd, 0, 0, channelEnd);
    // Replaces the default chosen by create. A layout that does not suit the channel count is
    // accepted here and shows only in the indices and predicates.
    image.setLayout(channelLayout(layout));
    QCOMPARE((QList<int> { image.redIndex(), image.greenIndex(), image.blueIndex(), image.alphaIndex() }), indices);

    // Collects the names of all predicates that hold. Comparing the joined text catches a second
    // one that is true by mistake, not just a missing one.
    QStringList holds;
    const std::pair<const char *, bool> predicates[]
        = { { "rgb", image.isRgb() }, { "bgr", image.isBgr() }, { "argb", image.isArgb() }, { "rgba", image.isRgba() },
              { "abgr", image.isAbgr() }, { "bgra", image.isBgra() } };
    for (const auto &[name, value] : predicates) {
        if (value)
            holds << QString::fromLatin1(name);
    }
    QCOMPARE(holds.join(QLatin1Char(',')), predicate);
}

void tst_imagev2::fillTouchesOnlyRoi()
{
    pixelBlock block(5, 4, 3, 1);
    const std::vector<unsigned char> before = block.bytes;
    image8 image;
    image.create(5, 4, 3, 1, 0, 0, true, block.bytes.data());
    // Covers columns 1 to 3 and rows 2 to 3, so there are unselected pixels on three sides inside
    // the image and a margin row right below.
    image.setRoi({ 1, 2, 3, 2 });
    const unsigned char value[3] = { 11, 22, 33 };
    image.fill(value);

    // Margin pixels are at -1 and 5 / 4; only the ROI changes.
    for (int y = -1; y <= 4; ++y) {
        for (int x = -1; x <= 5; ++x) {
            const bool inRoi = x >= 1 && x < 4 && y >= 2 && y < 4;
            // Adding one shifts the margin at -1 to index 0, and a padded row has 5 + 2 = 7
            // pixels. Pixel (1, 2), the first in the ROI, starts at (3 * 7 + 2) * 3 = 69.
            const size_t offset = ((y + 1) * 7 + (x + 1)) * 3;
            for (size_t c = 0; c < 3; ++c)
                QCOMPARE(block.bytes[offset + c], inRoi ? value[c] : before[offset + c]);
        }
    }
}

// Image shapes for copyFrom: a caller-owned block wrapped with these settings.
struct copySide {
    // active leaves out channelStart and channelEnd, and width and height leave out the border. A
    // source and its target must have ROIs of equal size and the same active count.
    unsigned width, height, active, border, channelStart, channelEnd;
    roiRect roi;
};
// Makes the struct usable as a test data column.
Q_DECLARE_METATYPE(copySide)

void tst_imagev2::copyFrom_data()
{
    QTest::addColumn<copySide>("source");
    QTest::addColumn<copySide>("target");

    // Neither side has gaps, so the pixels form a single run. The following rows add gaps between
    // image rows and then between pixels, on one side or both.
    QTest::newRow("whole block") << copySide { 6, 5, 3, 0, 0, 0, { 0, 0, 6, 5 } }
                                 << copySide { 6, 5, 3, 0, 0, 0, { 0, 0, 6, 5 } };
    QTest::newRow("rows, target with border")
        << copySide { 6, 5, 3, 0, 0, 0, { 0, 0, 6, 5 } } << copySide { 6, 5, 3, 2, 0, 0, { 0, 0, 6, 5 } };
    QTest::newRow("rows, source roi") << copySide { 9, 8, 3, 1, 0, 0, { 2, 1, 6, 5 } }
                                      << copySide { 6, 5, 3, 0, 0, 0, { 0, 0, 6, 5 } };
    // The regions match in size but not in position, 3, 3 against 1, 4, so confusing source and
    // target offsets changes the result.
    QTest::newRow("rows, both roi") << copySide { 9, 8, 4, 0, 0, 0, { 3, 3, 4, 2 } }
                                    << copySide { 7, 7, 4, 1, 0, 0, { 1, 4, 4, 2 } };
    QTest::newRow("pixels, source channel end")
        << copySide { 6, 5, 3, 0, 0, 1, { 0, 0, 6, 5 } } << copySide { 6, 5, 3, 0, 0, 0, { 0, 0, 6, 5 } };
    // The source steps by 2 elements per pixel and the target by 2 + 2 + 1 = 5, so each pixel has
    // to be placed separately.
    QTest::newRow("pixels, target channel start and roi")
        << copySide { 4, 3, 2, 0, 0, 0, { 0, 0, 4, 3 } } << copySide { 8, 6, 2, 1, 2, 1, { 3, 2, 4, 3 } };
}

void tst_imagev2::copyFrom()
{
    QFETCH(copySide, source);
    QFETCH(copySide, target);

    // create selects the whole image, so the region is set after it. The block must have been
    // sized with the same border and channel counts.
    auto wrap = [](image8 &image, pixelBlock &block, const copySide &s) {
        image.create(s.width, s.height, s.active, s.border, s.channelStart, s.channelEnd, true, block.bytes.data());
        image.setRoi(s.roi);
    };
    const unsigned sourceStride = source.active + source.channelStart + source.channelEnd;
    const unsigned targetStride = target.active + target.channelStart + target.channelEnd;
    // With seeds 1 and 100, equal positions in the two blocks differ by 99, so a sample that was
    // not copied cannot match by its position alone. Both blocks are declared before the images
    // that wrap them and so outlive them.
    pixelBlock sourceBlock(source.width, source.height, sourceStride, source.border, 1);
    pixelBlock targetBlock(target.width, target.height, targetStride, target.border, 100);
    const std::vector<unsigned char> sourceBefore = sourceBlock.bytes;
    const std::vector<unsigned char> targetBefore = targetBlock.bytes;
    image8 from, to;
    wrap(from, sourceBlock, source);
    wrap(to, targetBlock, target);

    to.copyFrom(from);

    QCOMPARE(sourceBlock.bytes, sourceBefore);
    const unsigned rowPixels = target.width + 2 * target.border;
    for (size_t i = 0; i < targetBlock.bytes.size(); ++i) {
        // Back from element index to image coordinates and active channel.
        const long px = long(i / targetStride % rowPixels) - target.border;
        const long py = long(i / targetStride / rowPixels) - target.border;
        const long c = long(i % targetStride) - target.channelStart;
        const bool copied = px >= long(target.roi.x) && px < long(target.roi.x + target.roi.width)
            && py >= long(target.roi.y) && py < long(target.roi.y + target.roi.height) && c >= 0
            && c < long(target.active);
        // Moves the position from the target's region to the source's, so (3, 2) above reads
        // source pixel (0, 0). This is evaluated only inside the copied area; any other byte must
        // keep its old value.
        const unsigned char expected = copied ? at(from, source.roi.x + unsigned(px) - target.roi.x,
                                           source.roi.y + unsigned(py) - target.roi.y, unsigned(c))
                                              : targetBefore[i];
        QCOMPARE(targetBlock.bytes[i], expected);
    }
}

void tst_imagev2::copyOntoItself()
{
    pixelBlock block(4, 4, 3);
    const std::vector<unsigned char> before = block.bytes;
    image8 image;
    image.create(4, 4, 3, 0, 0, 0, true, block.bytes.data());
    image.setRoi({ 1, 1, 2, 2 });
    // Source and target are the same object with the same region, so neither the pixels nor the
    // region may change.
    image.copyFrom(image);
    QCOMPARE(block.bytes, before);
    QCOMPARE(image.roi(), (roiRect { 1, 1, 2, 2 }));
}

void tst_imagev2::releaseExternalKeepsMemory()
{
    pixelBlock block(6, 4, 4);
    {
        image8 image;
        image.create(6, 4, 4, 0, 0, 0, true, block.bytes.data());
        const unsigned char value[4] = { 1, 2, 3, 4 };
        // Writes 1 to 4 into each pixel. The loop at the end looks for these values after release
        // and the destructor have both run.
        image.fill(value);
        image.release();
        // release resets the image to its state before create: no size, channels, pointers or
        // layout. That is what allows create to be called again below.
        QVERIFY(!image.isCreated());
        QCOMPARE(image.width(), 0u);
        QCOMPARE(image.channels(), 0u);
        QVERIFY(!image.origin());
        QVERIFY(!image.roiOrigin());
        QCOMPARE(int(image.layout()), int(LayoutNone));
        image.release(); // harmless on a released image
        // The destructor must not free the caller's memory either.
        image.create(6, 4, 4, 0, 0, 0, true, block.bytes.data());
    }
    // Runs after the inner scope has ended, so the second image over this memory has been
    // destroyed as well.
    for (size_t i = 0; i < block.bytes.size(); ++i)
        QCOMPARE(int(block.bytes[i]), int(i % 4) + 1);
}

void tst_imagev2::liveImagesCountsObjects()
{
    // Results are compared with this starting value, so other images that exist at the time do not
    // disturb the test.
    const uint32_t before = image8::liveImages();
    {
        image8 a, b;
        QCOMPARE(image8::liveImages(), before + 2);
        // The counter follows construction and destruction of the objects. Creating and releasing
        // pixels leaves it alone.
        b.create(2, 2, 3);
        b.release();
        QCOMPARE(image8::liveImages(), before + 2);
    }
    QCOMPARE(image8::liveImages(), before);

    // Worker and download threads make images at the same time.
    std::vector<std::thread> threads;
    // Four threads make and destroy 80000 images in total. If an increment or decrement were lost
    // between threads, the count would most likely not return to its starting value.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i) {
                image8 image;
                image.create(1, 1, 1);
            }
        });
    }
    // All threads must be joined before the count is read, and a thread still joinable when the
    // vector is destroyed would end the program.
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(image8::liveImages(), before);
}

void tst_imagev2::causeText_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<QByteArray>("text");

    // The shared fallback text. It serves numbers outside the table, such as -1 and 1000, and also
    // some within it: cause 31, raised for too wide a border, has no text of its own.
    const QByteArray none("no error description available");
    // Cause 0 has an entry of its own and does not use the fallback.
    QTest::newRow("0") << 0 << QByteArray("unknown cause");
    QTest::newRow("1") << 1 << QByteArray("instance already created");
    QTest::newRow("24") << 24 << QByteArray("image too big");
    QTest::newRow("26") << 26 << QByteArray("too many images (id exceed)");
    QTest::newRow("29") << 29 << QByteArray("roi stack underflow");
    QTest::newRow("31") << 31 << none;
    QTest::newRow("32") << 32 << none;
    QTest::newRow("34") << 34 << QByteArray("channel layout stack underflow");
    QTest::newRow("35") << 35 << none;
    QTest::newRow("36") << 36 << QByteArray("internal error: last cause");
    QTest::newRow("37") << 37 << none;
    QTest::newRow("1000") << 1000 << none;
    QTest::newRow("-1") << -1 << none;
}

void tst_imagev2::causeText()
{
    QFETCH(int, cause);
    QFETCH(QByteArray, text);
    // The text is available for a bare number and from an error object; both ways must agree.
    QCOMPARE(imageError::causeText(cause), text);
    QCOMPARE(imageError(cause).causeText(), text);
}

void tst_imagev2::errorLocation()
{
    // An error built from a cause alone has no location: the line is -1, which lineText gives as a
    // word instead of a number.
    const imageError bare(4);
    QCOMPARE(bare.file(), QByteArray("unknown"));
    QCOMPARE(bare.line(), -1);
    QCOMPARE(bare.lineText(), QByteArray("unknown"));
    QVERIFY(bare.description().isEmpty());

    const imageError placed(21, "imagev2", 1234);
    QCOMPARE(placed.file(), QByteArray("imagev2"));
    QCOMPARE(placed.lineText(), QByteArray("1234"));
}

// Runs without an application object, as nothing here needs an event loop or a display.
QTEST_APPLESS_MAIN(tst_imagev2)
#include "tst_imagev2.moc"
