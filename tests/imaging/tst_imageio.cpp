/*
 * Exercises JPEG decoding into imagev2 images, from opening a file through choosing a reduction to
 * the pixels that come out. The test case writes two pictures to a temporary folder once, and many
 * tests decode the smaller one for a 128-pixel target, which gives 160 x 120. Control runs in a
 * fixed order: openJpeg makes a reader, the reader is configured, and decodeInto takes ownership
 * of it and fills the image. Results are held against djpeg, a plain reference decode, or the
 * numeric cause of an imageError. Failure tests also count open descriptors, and memory use is
 * measured in a forked child.
 */
#include "imaging/imageio.h"

#include "craftedjpeg.h"
#include "fifoguard.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>

using image8 = imagev2<unsigned char>;

namespace
{

// A picture with structure: gradients, a radial blob, sharp-edged shapes.
QImage testPicture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // The pixels start uninitialised; the background fill below covers the whole rectangle, so the
    // content depends on the size and format alone.
    QImage picture(width, height, format);
    QPainter painter(&picture);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, QColor(20, 40, 200));
    background.setColorAt(0.5, QColor(240, 200, 30));
    background.setColorAt(1, QColor(200, 20, 60));
    painter.fillRect(picture.rect(), background);
    // The gradient radius follows the shorter side while the ellipse follows both. At 640 x 480
    // the radius is 144 and the ellipse has half axes of 160 and 120, so its ends take the last
    // gradient colour.
    QRadialGradient blob(width * 0.3, height * 0.6, std::min(width, height) * 0.3);
    blob.setColorAt(0, Qt::white);
    blob.setColorAt(1, QColor(0, 120, 0));
    painter.setBrush(blob);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(width * 0.3, height * 0.6), width * 0.25, height * 0.25);
    painter.setBrush(QColor(10, 10, 10));
    painter.drawRect(QRectF(width * 0.6, height * 0.1, width * 0.3, height * 0.2));
    painter.setBrush(QColor(250, 0, 250));
    painter.drawRect(QRectF(width * 0.7, height * 0.5, width * 0.05, height * 0.4));
    return picture;
}

QByteArray local8(const QString &path)
{
    // Callers use constData() on the returned temporary, so the pointer is valid only until the
    // end of the statement that calls openJpeg.
    return QFile::encodeName(path);
}

// Open, reduce and set up the output the way thumbnails are decoded.
std::unique_ptr<jpegReader> openForThumbnail(const QString &path, unsigned targetSize)
{
    // A refused reduction gives a null pointer. Callers here pass it straight to decodeInto, which
    // reports null as cause 2, so a refusal still surfaces as an error.
    std::unique_ptr<jpegReader> reader = openJpeg(local8(path).constData());
    if (!reader->chooseReduction(targetSize, 8))
        return nullptr;
    reader->setOutputColorSpace(JpegRgb);
    // These decoder settings belong with the -nosmooth and -dct options given to djpeg in
    // matchesPeerDecoder. Changing one side alone would make the two decoders compute different
    // samples.
    reader->setFancyUpsampling(false);
    reader->setBlockSmoothing(false);
    reader->setDctMethod(2);
    return reader;
}

int openFileCount()
{
    // Listing the folder opens a descriptor of its own, which is in the count each time, so only
    // the difference between two calls means something. QDir::System is needed because links to
    // pipes and sockets have no real path behind them and would otherwise be left out.
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// Element c of the active channels of pixel (x, y) of the ROI.
unsigned char roiAt(const image8 &image, unsigned x, unsigned y, unsigned c)
{
    // Steps are in elements, and channels() includes the inactive ones. With 163 padded pixels of
    // 6 channels and a channel start of 2, element 0 of pixel (1, 1) is at 978 + 6 + 2 = 986.
    // Nothing is range checked, so x and y must lie inside the ROI.
    return image.roiOrigin()[y * image.rowStride() + x * image.channels() + image.channelStart() + c];
}

} // namespace

// Qt Test runs initTestCase first and then the slots in the order declared, pairing each with its
// _data function where there is one. The tests share the two pictures below and only read them.
class tst_imageio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reduction_data();
    void reduction();
    void matchesPeerDecoder();
    void bgrTargetSwapsRedAndBlue();
    void decodePaths_data();
    void decodePaths();
    void greyJpeg();
    void badArguments();
    void unusableFiles_data();
    void unusableFiles();
    void harmlessWarningsDecode();
    void fifoIsRefusedAtOnce();
    void memoryBound_data();
    void memoryBound();

private:
    QString writeJpeg(const QImage &picture, const QString &name);

    // Owns the folder with the generated files and removes it, contents included, when the test
    // object is destroyed.
    QTemporaryDir m_dir;
    // At a target of 128 this decodes at 1/8, to 500 x 375.
    QString m_large; // 4000 x 3000
    // At a target of 128 this decodes at 1/4, to 160 x 120, the size hard-coded in the tests that
    // use it.
    QString m_medium; // 640 x 480
};

QString tst_imageio::writeJpeg(const QImage &picture, const QString &name)
{
    // An existing file of the same name is overwritten, which reduction() relies on when it writes
    // r.jpg for row after row. A failed save returns an empty string.
    const QString path = m_dir.filePath(name);
    if (!picture.save(path, "JPEG", 90))
        return {};
    return path;
}

void tst_imageio::initTestCase()
{
    // A failed check here stops Qt Test from running the test functions, so they may take both
    // paths as valid.
    QVERIFY(m_dir.isValid());
    m_large = writeJpeg(testPicture(4000, 3000), QStringLiteral("large.jpg"));
    m_medium = writeJpeg(testPicture(640, 480), QStringLiteral("medium.jpg"));
    QVERIFY(!m_large.isEmpty());
    QVERIFY(!m_medium.isEmpty());
}

void tst_imageio::reduction_data()
{
    // Values are streamed in column order and their types must match the columns exactly, hence
    // the u suffixes.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<unsigned>("targetSize");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<unsigned>("factor");

    // The factor is a power of two that does not exceed long side / target: 4000 / 128 = 31.25
    // stops at 8, and 500 / 128 = 3.9 gives 2.
    QTest::newRow("4000x3000 S=128: ratio 31.25 gives 8") << 4000 << 3000 << 128u << true << 8u;
    QTest::newRow("500x400 S=128: ratio 3.9 gives 2") << 500 << 400 << 128u << true << 2u;
    // The ratio of 10 would allow 8, but 60 / 8 is only 7.5 rows while 60 / 4 is 15. In the next
    // row 20 / 4 is 5 and 20 / 2 is 10, so the factor drops once more.
    QTest::newRow("1000x60 S=100: 8 lowered to 4 for the short side") << 1000 << 60 << 100u << true << 4u;
    QTest::newRow("1000x20 S=100: 8 lowered to 2 for the short side") << 1000 << 20 << 100u << true << 2u;
    QTest::newRow("100x80 S=128: small enough, no reduction") << 100 << 80 << 128u << true << 1u;
    // The ratio of 3 would allow 2, which leaves 12 / 2 = 6 rows. The test returns once the
    // refusal is confirmed, so the factor in this row is not compared.
    QTest::newRow("300x12 S=100: 2 lowered to 1, refused") << 300 << 12 << 100u << false << 1u;
}

void tst_imageio::reduction()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(unsigned, targetSize);
    QFETCH(bool, usable);
    QFETCH(unsigned, factor);

    // The 4000-pixel row reuses the picture from initTestCase, which saves painting and encoding
    // twelve megapixels again.
    const QString path = width == 4000 ? m_large : writeJpeg(testPicture(width, height), QStringLiteral("r.jpg"));
    std::unique_ptr<jpegReader> reader = openJpeg(local8(path).constData());
    QCOMPARE(reader->imageWidth(), unsigned(width));
    QCOMPARE(reader->imageHeight(), unsigned(height));
    QCOMPARE(reader->chooseReduction(targetSize, 8), usable);
    if (!usable)
        return;
    // The expected size rounds up, so a partial block at the edge still yields a pixel. For 60
    // rows at factor 4 this is 63 / 4 = 15, and 1001 columns at 8 would give 126.
    QCOMPARE(reader->outputWidth(), (unsigned(width) + factor - 1) / factor);
    QCOMPARE(reader->outputHeight(), (unsigned(height) + factor - 1) / factor);

    image8 image;
    // The image has not been created, so decodeInto has to create it at the output size. The
    // reader is moved in, and the null check after it confirms that ownership was handed over.
    decodeInto(std::move(reader), &image);
    QVERIFY(!reader);
    QCOMPARE(image.width(), (unsigned(width) + factor - 1) / factor);
    QCOMPARE(image.height(), (unsigned(height) + factor - 1) / factor);
}

void tst_imageio::matchesPeerDecoder()
{
    // The comparison needs an external program, so the test is skipped rather than failed on
    // machines without it.
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty())
        QSKIP("djpeg (libjpeg-turbo-progs) is not installed");

    image8 image;
    decodeInto(openForThumbnail(m_large, 128), &image);
    QCOMPARE(image.width(), 500u);
    QCOMPARE(image.height(), 375u);
    QCOMPARE(image.activeChannels(), 3u);
    QCOMPARE(int(image.layout()), int(LayoutRgb));

    QProcess peer;
    // The options repeat what openForThumbnail sets up, and 1/8 is the reduction that a 128-pixel
    // target gives for 4000 x 3000. A different target size would need a different scale here.
    peer.start(djpeg,
        { QStringLiteral("-scale"), QStringLiteral("1/8"), QStringLiteral("-dct"), QStringLiteral("float"),
            QStringLiteral("-nosmooth"), QStringLiteral("-rgb"), m_large });
    QVERIFY(peer.waitForFinished(60000));
    QCOMPARE(peer.exitCode(), 0);
    const QByteArray ppm = peer.readAllStandardOutput();
    // A binary PPM has this short text header and then three bytes per pixel without row padding.
    // That makes 500 * 375 * 3 = 562500 bytes after the header, so the length check guards the
    // reads in the loop below.
    const QByteArray header("P6\n500 375\n255\n");
    QVERIFY(ppm.startsWith(header));
    QCOMPARE(ppm.size(), header.size() + 500 * 375 * 3);

    // Read as unsigned, because samples above 127 could come out negative through plain char and
    // spoil the differences.
    const auto *expected = reinterpret_cast<const unsigned char *>(ppm.constData() + header.size());
    int worst = 0;
    // One running index serves both buffers, which works only because the image made by decodeInto
    // has no border and no inactive channels: its rows are 1500 elements long and follow each
    // other directly.
    for (size_t i = 0; i < size_t(500) * 375 * 3; ++i)
        worst = std::max(worst, std::abs(int(image.origin()[i]) - int(expected[i])));
    // Samples may differ by one step. The largest difference is collected first, so a failure
    // reports how far apart the decoders are and not just the first mismatch.
    QVERIFY2(worst <= 1, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
}

// Thumbnails are decoded straight into a 32-bit QImage, whose memory order is
// blue, green, red, alpha.
void tst_imageio::bgrTargetSwapsRedAndBlue()
{
    image8 reference;
    decodeInto(openForThumbnail(m_medium, 128), &reference);

    // A row of 160 pixels takes 640 bytes, already a multiple of four, so QImage adds no padding
    // and its rows line up with the wrapper's.
    QImage picture(160, 120, QImage::Format_RGB32);
    picture.fill(Qt::black);
    image8 wrapper;
    // Wraps the picture's own memory as four channels without border; the flag before the pointer
    // marks the memory as the caller's. The picture must therefore outlive the wrapper's use of
    // it.
    wrapper.create(160, 120, 4, 0, 0, 0, true, picture.bits());
    // Takes the fourth byte out of the active range. That leaves the three active channels
    // decodeInto asks for, while the pixel step stays at four bytes.
    wrapper.setChannelEnd(1);
    wrapper.setLayout(LayoutBgr);
    decodeInto(openForThumbnail(m_medium, 128), &wrapper);
    // Detaches the wrapper from the memory without freeing it; the QImage remains the owner.
    wrapper.release();

    bool coloured = false;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            QCOMPARE(qRed(pixel), int(roiAt(reference, x, y, 0)));
            QCOMPARE(qGreen(pixel), int(roiAt(reference, x, y, 1)));
            QCOMPARE(qBlue(pixel), int(roiAt(reference, x, y, 2)));
            QCOMPARE(qAlpha(pixel), 255);
            // In a picture where red equals blue everywhere, swapped channels would go unnoticed.
            // At least one pixel must tell them apart for the comparison to prove anything.
            coloured = coloured || qRed(pixel) != qBlue(pixel);
        }
    }
    QVERIFY(coloured);
}

// Describes a target in caller memory. Width and height leave out the border, the channel counts
// are the inactive ones before and after the three active ones, and the ROI must be 160 x 120 to
// match the decoded size.
struct targetShape {
    unsigned width, height, border, channelStart, channelEnd;
    roiRect roi;
};
// Lets the struct be used as a test data column.
Q_DECLARE_METATYPE(targetShape)

void tst_imageio::decodePaths_data()
{
    QTest::addColumn<targetShape>("shape");

    // The rows go from contiguous memory to ever more gaps. The second has 166 * 3 = 498 bytes per
    // row of which 480 are written; the last steps six bytes per pixel for three samples, and its
    // ROI ends exactly at the right and bottom edges.
    QTest::newRow("direct, whole image") << targetShape { 160, 120, 0, 0, 0, { 0, 0, 160, 120 } };
    QTest::newRow("rows, border") << targetShape { 160, 120, 3, 0, 0, { 0, 0, 160, 120 } };
    QTest::newRow("rows, roi in a larger image") << targetShape { 170, 125, 0, 0, 0, { 4, 5, 160, 120 } };
    QTest::newRow("pixels, channel offsets and roi") << targetShape { 161, 122, 1, 2, 1, { 1, 2, 160, 120 } };
}

void tst_imageio::decodePaths()
{
    QFETCH(targetShape, shape);

    image8 reference;
    decodeInto(openForThumbnail(m_medium, 128), &reference);

    // Bytes from one pixel to the next, active and inactive together: 3 + 2 + 1 = 6 for the last
    // data row.
    const unsigned stride = 3 + shape.channelStart + shape.channelEnd;
    const unsigned rowPixels = shape.width + 2 * shape.border;
    // Every byte starts as the marker 77, so a write in the border, outside the ROI or in an
    // inactive channel shows up. The last data row needs 163 * 124 * 6 = 121272 bytes.
    std::vector<unsigned char> block(size_t(rowPixels) * (shape.height + 2 * shape.border) * stride, 77);
    image8 target;
    target.create(shape.width, shape.height, 3, shape.border, shape.channelStart, shape.channelEnd, true, block.data());
    // This has to follow create, which sets the ROI to the whole image.
    target.setRoi(shape.roi);
    decodeInto(openForThumbnail(m_medium, 128), &target);

    unsigned changed = 0;
    // Counts the bytes that no longer hold the marker. The loop below takes off those found in the
    // ROI's active channels, so anything left over was written elsewhere. A decoded sample that
    // happens to be 77 is skipped in both counts, which keeps them balanced.
    for (unsigned char byte : block)
        changed += byte != 77;
    for (unsigned y = 0; y < 120; ++y) {
        for (unsigned x = 0; x < 160; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                QCOMPARE(roiAt(target, x, y, c), roiAt(reference, x, y, c));
                changed -= roiAt(target, x, y, c) != 77;
            }
        }
    }
    QCOMPARE(changed, 0u); // nothing outside the ROI's active channels
}

void tst_imageio::greyJpeg()
{
    // At 256 x 64 and a target of 64 the factor is 4, giving 64 x 16. The one-channel source makes
    // Qt write a JPEG with a single component.
    const QString path
        = writeJpeg(testPicture(256, 64).convertToFormat(QImage::Format_Grayscale8), QStringLiteral("grey.jpg"));
    std::unique_ptr<jpegReader> reader = openJpeg(local8(path).constData());
    QCOMPARE(reader->components(), 1u);
    QVERIFY(reader->chooseReduction(64, 8));
    image8 grey;
    // No output colour space was requested, so the decode keeps the single grey channel.
    decodeInto(std::move(reader), &grey);
    QCOMPARE(grey.activeChannels(), 1u);
    QCOMPARE(int(grey.layout()), int(LayoutGrey));

    // Asking for RGB after chooseReduction still gives three channels.
    image8 rgb;
    decodeInto(openForThumbnail(path, 64), &rgb);
    QCOMPARE(rgb.width(), 64u);
    QCOMPARE(rgb.activeChannels(), 3u);
    for (unsigned y = 0; y < rgb.height(); ++y) {
        for (unsigned x = 0; x < rgb.width(); ++x) {
            // Grey turned into RGB repeats one value three times, so the channels must agree at
            // each pixel.
            QCOMPARE(roiAt(rgb, x, y, 0), roiAt(rgb, x, y, 1));
            QCOMPARE(roiAt(rgb, x, y, 2), roiAt(rgb, x, y, 1));
        }
    }
}

void tst_imageio::badArguments()
{
    // Turns the outcome of a step into a number: the cause if imageio raised the error, -1 if an
    // imageError came from elsewhere, 0 if nothing was thrown. The file check keeps an imagev2
    // error with the same cause number from passing as the expected one.
    auto causeOf = [](const std::function<void()> &step) {
        try {
            step();
        } catch (const imageError &e) {
            return e.file() == "imageio" ? e.cause() : -1;
        }
        return 0;
    };
    // Taken before the first reader exists, so the check at the end covers each one that is opened
    // below.
    const int filesBefore = openFileCount();

    QCOMPARE(causeOf([] { openJpeg(nullptr); }), 2);
    image8 image;
    QCOMPARE(causeOf([&] { decodeInto(nullptr, &image); }), 2);
    // The reader is valid and already handed over when the null target is refused, so it must be
    // destroyed on the error path for the descriptor count to come out even.
    QCOMPARE(causeOf([&] { decodeInto(openForThumbnail(m_medium, 128), nullptr); }), 2);
    QCOMPARE(causeOf([&] { openJpeg(local8(m_medium).constData())->chooseReduction(0, 8); }), 2);

    // A created target must have the output size and three RGB or BGR channels.
    auto intoCreated = [&](unsigned width, unsigned height, unsigned channels, channelLayout layout) {
        // Each call opens a new reader and makes a new target, because a reader is used up by
        // decodeInto even when the decode is refused.
        return causeOf([=] {
            image8 target;
            target.create(width, height, channels);
            target.setLayout(layout);
            decodeInto(openForThumbnail(m_medium, 128), &target);
        });
    };
    // The accepted combination comes first. The calls after it are refused for one pixel in width,
    // one in height, a fourth active channel, a missing layout and too few channels for RGB.
    QCOMPARE(intoCreated(160, 120, 3, LayoutRgb), 0);
    QCOMPARE(intoCreated(159, 120, 3, LayoutRgb), 2);
    QCOMPARE(intoCreated(160, 121, 3, LayoutBgr), 2);
    QCOMPARE(intoCreated(160, 120, 4, LayoutBgra), 2);
    QCOMPARE(intoCreated(160, 120, 3, LayoutNone), 2);
    QCOMPARE(intoCreated(160, 120, 1, LayoutRgb), 2);

    // Every reader given up on closed its file.
    QCOMPARE(openFileCount(), filesBefore);
}

void tst_imageio::unusableFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opens"); // header readable, failure comes while decoding

    // For the rows marked false openJpeg itself must throw. The truncated and damaged files have
    // an intact header and fail only inside decodeInto.
    QTest::newRow("missing file") << testsupport::dataFile("imaging/no-such-file.jpg") << false;
    QTest::newRow("folder") << testsupport::dataFile("imaging") << false;
    QTest::newRow("empty file") << testsupport::dataFile("imaging/empty.jpg") << false;
    QTest::newRow("png named .jpg") << testsupport::dataFile("imaging/png-named.jpg") << false;
    QTest::newRow("truncated in the scan") << testsupport::dataFile("imaging/truncated.jpg") << true;
    QTest::newRow("garbage in the entropy data") << testsupport::dataFile("imaging/entropy-garbage.jpg") << true;
}

void tst_imageio::unusableFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, opens);

    const int filesBefore = openFileCount();
    // Declared outside the try block so that its state can be examined after the exception.
    image8 image;
    bool opened = false;
    try {
        std::unique_ptr<jpegReader> reader = openJpeg(local8(path).constData());
        // Reached only if openJpeg returned, which tells a failure on opening from one while
        // decoding.
        opened = true;
        reader->setOutputColorSpace(JpegRgb);
        decodeInto(std::move(reader), &image);
        QFAIL("decoded without error");
    } catch (const imageError &e) {
        QCOMPARE(e.cause(), int(imageError::JpegFailed));
        QCOMPARE(e.file(), QByteArray("imageio"));
    }
    QCOMPARE(opened, opens);
    // The image made for the decode is not left half filled.
    QVERIFY(!image.isCreated());
    // Unwinding has destroyed the reader by the time the handler ran, so its descriptor must
    // already be gone.
    QCOMPARE(openFileCount(), filesBefore);
}

// libjpeg warnings about harmless oddities must not stop a decode.
void tst_imageio::harmlessWarningsDecode()
{
    image8 good;
    decodeInto(openJpeg(local8(testsupport::dataFile("imaging/good.jpg")).constData()), &good);
    image8 odd;
    decodeInto(openJpeg(local8(testsupport::dataFile("imaging/jfif-version-2.jpg")).constData()), &odd);
    // The size is checked before the comparison, which reads 96 * 64 * 3 = 18432 samples from both
    // images. No reduction is chosen here, so the files decode at full size.
    QCOMPARE(odd.width(), 96u);
    QCOMPARE(odd.height(), 64u);
    QVERIFY(std::equal(good.origin(), good.origin() + 96 * 64 * 3, odd.origin()));
}

// A FIFO that replaced a photo must not hold the reader in open() until some
// writer comes along.
void tst_imageio::fifoIsRefusedAtOnce()
{
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.jpg"));
    QVERIFY(fifoGuard::make(fifo));
    // Stays 0 if openJpeg returns normally, so a FIFO that was accepted fails the last check.
    int cause = 0;
    QVERIFY(fifoGuard::returnsWithoutWaiting(fifo, [&] {
        // Catching inside the lambda keeps the exception from passing through fifoGuard and brings
        // the cause out by reference.
        try {
            openJpeg(local8(fifo).constData());
        } catch (const imageError &e) {
            cause = e.cause();
        }
    }));
    QCOMPARE(cause, int(imageError::JpegFailed));
}

namespace
{

// Travels through a pipe as raw bytes, so it must stay trivially copyable, without strings or
// pointers. Besides the values noted below, width is 0 if no pipe could be made and -2 if the
// child did not deliver a result.
struct childDecode {
    int width = 0; // -1: the decode failed
    long grownKb = 0; // how much the peak resident set grew while decoding
};

// Decodes for a 128-pixel thumbnail in a child process, so that the memory
// it takes is measured on its own.
childDecode decodeInChild(const QByteArray &file)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    // The child starts with a copy of the parent's memory, so the file bytes are there without
    // being sent. If fork fails, the parent carries on, reads nothing from the pipe and returns
    // -2.
    const pid_t child = fork();
    if (child == 0) {
        ::close(channel[0]);
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        // ru_maxrss is a peak, in kilobytes on Linux, that never falls. The difference taken later
        // is thus the growth beyond this starting point.
        const long before = usage.ru_maxrss;
        childDecode result;
        try {
            std::unique_ptr<jpegReader> reader
                = openJpegData(reinterpret_cast<const unsigned char *>(file.constData()), size_t(file.size()));
            reader->chooseReduction(128, 8);
            reader->setOutputColorSpace(JpegRgb);
            image8 image;
            decodeInto(std::move(reader), &image);
            result.width = int(image.width());
        } catch (const imageError &) {
            result.width = -1;
        }
        // The image and reader are already destroyed here, but the peak still includes them.
        getrusage(RUSAGE_SELF, &usage);
        result.grownKb = usage.ru_maxrss - before;
        const ssize_t written = write(channel[1], &result, sizeof result);
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent, which could otherwise repeat test output.
        _exit(written == ssize_t(sizeof result) ? 0 : 1);
    }
    ::close(channel[1]);
    childDecode result;
    // The parent closed its own write end first; otherwise this read would wait forever if the
    // child died before writing. The result is small enough to fit in the pipe, so the child does
    // not have to wait for the reader.
    const ssize_t got = read(channel[0], &result, sizeof result);
    ::close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A crash or a short message becomes -2, distinct from the -1 of an orderly decode error, so a
    // killed child cannot pass for a refused file.
    if (got != ssize_t(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return { -2, 0 };
    return result;
}

} // namespace

void tst_imageio::memoryBound_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("width"); // of the 1/8 decode; -1 when refused or failed
    QTest::addColumn<bool>("withinBound");

    using craftedJpeg::sampling;
    // A progressive file makes libjpeg hold the whole image's coefficients:
    // 12.6 GB for these 1.7 KB.
    QTest::newRow("65000x65000 progressive, 1.7 KB")
        << craftedJpeg::make(65000, 65000, true, sampling::Half, 1600) << -1 << false;
    // Complete and valid, but 3.5 GB of coefficients.
    QTest::newRow("24000x24000 progressive 4:4:4, complete")
        << craftedJpeg::make(24000, 24000, true, sampling::Full) << -1 << false;
    // Large photographs still decode, at any reduction.
    QTest::newRow("16000x16000 progressive 4:2:0")
        << craftedJpeg::make(16000, 16000, true, sampling::Half) << 2000 << true;
    // Same picture size without progressive coding. 16000 / 128 = 125 allows the full factor of 8,
    // hence a width of 2000.
    QTest::newRow("16000x16000 baseline") << craftedJpeg::make(16000, 16000, false, sampling::Half) << 2000 << true;
    // Decoded a few rows at a time: the cut shows on the first rows.
    QTest::newRow("65000x65000 baseline, 1.7 KB")
        << craftedJpeg::make(65000, 65000, false, sampling::Half, 1600) << -1 << true;
}

void tst_imageio::memoryBound()
{
    QFETCH(QByteArray, file);
    QFETCH(int, width);
    QFETCH(bool, withinBound);

    // This reader is only asked for its verdict and does not decode, so the answer must be
    // available from opening alone.
    std::unique_ptr<jpegReader> reader
        = openJpegData(reinterpret_cast<const unsigned char *>(file.constData()), size_t(file.size()));
    QCOMPARE(reader->withinMemoryBound(), withinBound);

    const childDecode decoded = decodeInChild(file);
    QCOMPARE(decoded.width, width);
    // What is refused or cut short is given up before its buffers fill; a
    // progressive photo may take its coefficients (768 MB here).
    const long limitKb = withinBound && width > 0 ? 1024 * 1024 : 64 * 1024;
    QVERIFY2(decoded.grownKb < limitKb, qPrintable(QStringLiteral("grew by %1 kB").arg(decoded.grownKb)));
}

// Creates a QCoreApplication without a window system, which is enough for painting shapes into a
// QImage.
QTEST_GUILESS_MAIN(tst_imageio)
#include "tst_imageio.moc"
