/*
 * Decodes fixture pictures and measures how far they lie from the photos they were made from, then
 * checks damaged files, folder scans, type filters and the command line program. Qt Test calls a
 * slot ending in _data first to fill a table, and then runs the slot of the same name once for
 * each row, which it reads with QFETCH. The slots share only m_tmp: the cache and the files they
 * write lie below it, under names that differ from slot to slot, so the slots do not build on one
 * another.
 */
#include "collection/filetypefilter.h"
#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "collection/rawconverter.h"
#include "imaging/formatdecoders.h"
#include "record/thumbnail.h"

#include "testsupport.h"

#include <QProcess>
#include <QtTest>

// WebP, HEIC/HEIF, AVIF and JPEG XL through the one image loader: the
// fixtures in tests/data/formats were made from the test photos by the
// formats' own encoders (make-formats.sh).
class tst_formats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decodesLikeTheSourcePhoto_data();
    void decodesLikeTheSourcePhoto();
    void alphaIsKept_data();
    void alphaIsKept();
    void rejectedFilesFailCleanly_data();
    void rejectedFilesFailCleanly();
    void folderScanFindsAnyCase();
    void typeFilter_data();
    void typeFilter();
    void cliLoadsAndFiltersEveryFormat();

private:
    // Removed with all its contents when the test object goes, so copies made by a slot need no
    // clearing up.
    QTemporaryDir m_tmp;
};

namespace
{

QString fixture(const QString &name)
{
    return testsupport::dataFile(QStringLiteral("formats/") + name);
}

// A file that cannot be opened gives the same empty array as an empty file, so a caller has to
// check for emptiness before it draws conclusions from the bytes.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Mean difference per channel (0..255) between two pictures of one size.
double meanDifference(const QImage &a, const QImage &b)
{
    // With both pictures in one 32-bit layout the scan lines can be read as QRgb, whatever format
    // the decoder chose. The alpha channel plays no part in the result.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    // The bounds come from the first picture alone, so the second must be no smaller; the callers
    // see to that by scaling the photo to the size of the decoded picture.
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // Two pictures of one pixel that differ by 10 in red and 20 in blue give 30 / 3 = 10. An empty
    // first picture gives 0 / 0, which is not a number and fails any "less than" check.
    return sum / (3.0 * x.width() * x.height());
}

// The committed photo the fixture was made from, at the given size.
QImage sourcePhoto(const QString &name, const QSize &size)
{
    // The aspect ratio is ignored so that the result has exactly the size asked for. Keeping it
    // could leave the picture a row short, and meanDifference() would read past its end.
    return QImage(testsupport::photosDir() + QLatin1Char('/') + name)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Creates an empty file, or empties one that is there. A failed QVERIFY leaves only this helper:
// the failure is recorded, but the calling slot goes on.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

// Runs before the other slots, and Qt Test skips them when it fails. The cache has to be moved
// below m_tmp before the first picture is loaded.
void tst_formats::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    testsupport::useCacheDir(m_tmp.filePath(QStringLiteral("cache")));
}

void tst_formats::decodesLikeTheSourcePhoto_data()
{
    // The cells of a row are streamed in the order of these columns, and QFETCH needs the same
    // names and types. The size is that of the upright picture, after any turn.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QSize>("size");

    const QSize kay(240, 135);
    const QSize chelsea(240, 160);
    QTest::newRow("webp (Qt's reader)") << "photo.webp"
                                        << "kay.jpg" << kay;
    QTest::newRow("heic") << "photo.heic"
                          << "kay.jpg" << kay;
    // Stored 135 x 240 and turned upright by the file's irot box.
    QTest::newRow("heic turned by the file") << "rotated.heic"
                                             << "kay.jpg" << kay;
    QTest::newRow("heif") << "chelsea.heif"
                          << "chelsea.jpg" << chelsea;
    QTest::newRow("avif") << "photo.avif"
                          << "kay.jpg" << kay;
    QTest::newRow("avif, 10 bits") << "deep.avif"
                                   << "chelsea.jpg" << chelsea;
    QTest::newRow("jxl") << "photo.jxl"
                         << "kay.jpg" << kay;
    QTest::newRow("jxl from a JPEG's coefficients") << "recompressed.jxl"
                                                    << "kay.jpg" << kay;
}

void tst_formats::decodesLikeTheSourcePhoto()
{
    QFETCH(QString, file);
    QFETCH(QString, photo);
    QFETCH(QSize, size);

    // The whole picture, as the preview, the picture layer and the clipboard get it.
    const QImage whole = imageLoader::loadUpright(fixture(file));
    // This also guards the comparison below: QCOMPARE leaves the slot on a mismatch, so
    // meanDifference() is not reached with pictures of different sizes.
    QCOMPARE(whole.size(), size);
    // Wrong channel order or a missed turn show far above lossy coding's few levels.
    const double difference = meanDifference(whole, sourcePhoto(photo, size));
    // On the scale of 0 to 255 the limit of 12 is a little under five percent.
    QVERIFY2(difference < 12, qPrintable(QStringLiteral("mean difference %1").arg(difference)));

    // The thumbnail, through the loading pipeline, whatever the file is called.
    const QString renamed = m_tmp.filePath(QStringLiteral("named-as-jpeg-") + file + QStringLiteral(".jpg"));
    // QFile::copy() does not overwrite, so a file of this name has to go first.
    QFile::remove(renamed);
    QVERIFY(QFile::copy(fixture(file), renamed));
    // Both names must give the same result. The second one ends in .jpg whatever the content is,
    // so a loader that trusted the suffix would fail here.
    for (const QString &path : { fixture(file), renamed }) {
        // A new record and converter for each path, so that the second load cannot pass on what
        // the first one left behind.
        thumbnail record;
        rawConverter raw;
        QVERIFY2(
            imageLoader::loadImage(path, false, 128, raw, record) == imageLoader::status::Decoded, qPrintable(path));
        QCOMPARE(record.image.size(), thumbnailTargetSize(size, 128));
        // The reference is the photo scaled straight to the thumbnail's size, while the thumbnail
        // was decoded and scaled by the loader; the limit is therefore slightly wider than for the
        // whole picture.
        QVERIFY(meanDifference(record.image, sourcePhoto(photo, record.image.size())) < 14);
    }
}

void tst_formats::alphaIsKept_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("avif") << "alpha.avif";
    QTest::newRow("jxl") << "alpha.jxl";
}

void tst_formats::alphaIsKept()
{
    QFETCH(QString, file);
    // Left half opaque, right half clear.
    const QImage picture = imageLoader::loadUpright(fixture(file));
    QVERIFY(!picture.isNull());
    // pixel() reports alpha 255 for a picture without an alpha channel, so a lost channel is
    // caught here by name and not only by the clear half.
    QVERIFY(picture.hasAlphaChannel());
    const int y = picture.height() / 2;
    // The samples lie at an eighth and seven eighths of the width, in the middle row: in a picture
    // 240 wide at x = 30 and x = 210. That keeps them far from the border between the halves,
    // where lossy coding may mix the values.
    QCOMPARE(qAlpha(picture.pixel(picture.width() / 8, y)), 255);
    QCOMPARE(qAlpha(picture.pixel(picture.width() * 7 / 8, y)), 0);
}

void tst_formats::rejectedFilesFailCleanly_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("heic cut short") << "truncated.heic";
    QTest::newRow("avif cut short") << "truncated.avif";
    QTest::newRow("jxl cut short") << "truncated.jxl";
    QTest::newRow("heic damaged after its header") << "damaged.heic";
    QTest::newRow("jxl damaged after its header") << "damaged.jxl";
}

void tst_formats::rejectedFilesFailCleanly()
{
    QFETCH(QString, file);
    const QByteArray bytes = bytesOf(fixture(file));
    QVERIFY(!bytes.isEmpty());
    // The head of the file is enough to tell the format. As the kind must be known, the failure
    // below comes from decoding and not from a file nobody recognised.
    const formatDecoders::format kind = formatDecoders::recognise(bytes.left(formatDecoders::HeadSize));
    QVERIFY(kind != formatDecoders::format::Unknown);
    QString error;
    // A failed decode has to give both signs, a null picture and a text that says why.
    QVERIFY(formatDecoders::decode(kind, bytes, formatDecoders::purpose::Display, &error).isNull());
    QVERIFY(!error.isEmpty());

    // The loader reports a failure like a broken JPEG's: no picture, no crash.
    QVERIFY(imageLoader::loadUpright(fixture(file)).isNull());
    thumbnail record;
    rawConverter raw;
    // The same file through the thumbnail path: the failure arrives as a status of its own, so the
    // caller need not look at the record's picture.
    QCOMPARE(imageLoader::loadImage(fixture(file), false, 128, raw, record), imageLoader::status::NotAPicture);
}

void tst_formats::folderScanFindsAnyCase()
{
    const QString dir = m_tmp.filePath(QStringLiteral("scan"));
    QDir().mkpath(dir);
    // The last two names end in .lnk after an image suffix and must be found as well. All these
    // files are empty, so the scan has to go by the name alone.
    const QStringList images { "a.webp", "B.WEBP", "c.heic", "D.HEIC", "e.Heic", "f.heif", "G.HeIf", "h.hif", "I.HIF",
        "j.avif", "K.Avif", "l.jxl", "M.JXL", "n.jXl", "o.heic.lnk", "P.Jxl.lnk" };
    for (const QString &name : images)
        touch(dir + QLatin1Char('/') + name);
    // Older formats keep matching in lower or upper case only.
    for (const char *name : { "q.Jpg", "r.heic.txt", "s.avifx" })
        touch(dir + QLatin1Char('/') + QLatin1String(name));

    imageFileList list;
    // The three other names must stay out: "q.Jpg" for its mixed case, "r.heic.txt" and "s.avifx"
    // because the image suffix does not end the name.
    QVERIFY(list.addFolder(dir, false, true));
    QStringList found;
    for (const QFileInfo &file : list.folders().value(dir))
        found << file.fileName();
    // Both lists are sorted because the order of the scan is not under test. A file listed twice
    // would still show, as a longer list.
    found.sort();
    QStringList expected = images;
    expected.sort();
    QCOMPARE(found, expected);
    // removeDuplicates() returns how many entries it took out, so 0 means that no pattern stands
    // in the list twice.
    QCOMPARE(imageFileList::builtInNameFilters().removeDuplicates(), 0);
}

void tst_formats::typeFilter_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("matches");
    QTest::newRow("jpeg takes jpg") << "jpeg"
                                    << "JPG" << true;
    QTest::newRow("webp") << "webp"
                          << "WebP" << true;
    QTest::newRow("heic takes heic") << "heic"
                                     << "HEIC" << true;
    QTest::newRow("heic takes heif") << "heic"
                                     << "heif" << true;
    QTest::newRow("heic takes hif") << "heic"
                                    << "Hif" << true;
    // The row asks whether the type "heic" takes an avif file; it must not, though both are
    // handled by the same loader.
    QTest::newRow("avif is its own type") << "heic"
                                          << "avif" << false;
    QTest::newRow("avif") << "avif"
                          << "AVIF" << true;
    QTest::newRow("jxl") << "jxl"
                         << "jxl" << true;
    QTest::newRow("jxl is no jpeg") << "jpeg"
                                    << "jxl" << false;
}

void tst_formats::typeFilter()
{
    QFETCH(QString, type);
    QFETCH(QString, suffix);
    QFETCH(bool, matches);
    // Checked first, because a misspelt type name would otherwise let the rows that expect no
    // match pass for the wrong reason.
    QVERIFY(fileTypeFilter::diskTypes().contains(type));
    QCOMPARE(fileTypeFilter::matches(type, suffix), matches);
    // The image search service is asked only for what it knows.
    QCOMPARE(fileTypeFilter::internetTypes(), (QStringList { "jpeg", "png", "gif", "bmp" }));
}

void tst_formats::cliLoadsAndFiltersEveryFormat()
{
    const QString dir = m_tmp.filePath(QStringLiteral("mixed"));
    QDir().mkpath(dir);
    // The order matters: the width and height check further down takes index 1 as the plain HEIC
    // and index 2 as the turned one.
    const QStringList names { "photo.webp", "photo.heic", "rotated.heic", "chelsea.heif", "photo.avif", "deep.avif",
        "photo.jxl", "recompressed.jxl" };
    QStringList paths;
    for (const QString &name : names) {
        paths << dir + QLatin1Char('/') + name;
        QVERIFY(QFile::copy(fixture(name), paths.last()));
    }
    // A phone's name for a HEIC file, and one more JPEG.
    QVERIFY(QFile::copy(fixture(QStringLiteral("photo.heic")), dir + QStringLiteral("/IMG_0001.HIF")));
    QVERIFY(QFile::copy(testsupport::photosDir() + QStringLiteral("/kay.jpg"), dir + QStringLiteral("/kay.jpg")));

    // Gives the exit code, or -1 when the program cannot be started, crashes or runs longer than
    // two minutes. In the first and last case *out keeps its old content, so the code has to be
    // compared before the output is read.
    const auto run = [](const QStringList &arguments, QByteArray *out) {
        QProcess cli;
        cli.start(testsupport::binDir() + QStringLiteral("/vorlane-cli"), arguments);
        if (!cli.waitForFinished(120000))
            return -1;
        *out = cli.readAllStandardOutput();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    };

    QByteArray out;
    QCOMPARE(run(QStringList { QStringLiteral("features") } + paths, &out), 0);
    // The checks below rest on one line for each path, in the order of the arguments.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), paths.size());
    for (const QByteArray &line : lines)
        QCOMPARE(line.split('\t').size(), 3 + 24);
    // Upright: the turned HEIC measures as wide as the plain one.
    QVERIFY(lines.at(2).split('\t').mid(1, 2) == lines.at(1).split('\t').mid(1, 2));

    QCOMPARE(run({ QStringLiteral("search"), QStringLiteral("--type"), QStringLiteral("heic"), dir }, &out), 0);
    QStringList found;
    for (const QByteArray &line : out.trimmed().split('\n'))
        found << QFileInfo(QString::fromUtf8(line.split('\t').first())).fileName();
    // Sorting goes by character code, so the capital "IMG_0001.HIF" comes before the lower-case
    // names in the expected list.
    found.sort();
    QCOMPARE(found, (QStringList { "IMG_0001.HIF", "chelsea.heif", "photo.heic", "rotated.heic" }));

    QCOMPARE(run({ QStringLiteral("arrange"), dir }, &out), 0);
    // The folder holds the eight names plus the .HIF copy and the JPEG, so ten lines are expected.
    QCOMPARE(out.trimmed().split('\n').size(), names.size() + 2);
    QVERIFY(!out.contains("failed"));
}

// The Q_OBJECT class stands in a .cpp file, so its moc output has to be included after the class;
// without it the program does not link.
QTEST_MAIN(tst_formats)
#include "tst_formats.moc"
