/*
 * Writes JPEGs of four coloured quadrants under a chosen EXIF orientation and checks that whatever
 * reads them yields an upright picture. The expected colours come from a mapping of upright to
 * stored pixels kept apart from the loader, so the two can disagree. The same files then go
 * through the image loader directly, through a worker with a filter, and through a thumbnail
 * database rewritten in an older format. Untagged sample photos are measured by the command line
 * tool and compared with a golden file. The tests share one temporary directory and cache, and
 * those that load or measure whole folders use a folder of their own.
 */
#include "workerharness.h"

#include "collection/imageloader.h"
#include "collection/mastercache.h"
#include "record/searchoptions.h"
#include "collection/thumbnaildatabase.h"
#include "imageedits.h"
#include "testsupport.h"

#include <QBuffer>
#include <QPainter>
#include <QProcess>
#include <QtTest>
#include <functional>

using namespace imageedits;

namespace
{

// A 400 x 300 picture in four quadrants of clearly different colours.
const QColor TopLeft(220, 30, 30), TopRight(30, 200, 40), BottomLeft(30, 40, 220), BottomRight(240, 230, 30);
// The sides differ so that a quarter turn shows in the shape alone: 400 x 300 becomes 300 x 400.
constexpr int StoredWidth = 400, StoredHeight = 300;

QImage quadrants()
{
    // A new QImage has undefined pixels; the four rectangles cover it completely because both
    // sides halve evenly.
    QImage image(StoredWidth, StoredHeight, QImage::Format_RGB32);
    QPainter p(&image);
    const int w = StoredWidth / 2, h = StoredHeight / 2;
    p.fillRect(0, 0, w, h, TopLeft);
    p.fillRect(w, 0, w, h, TopRight);
    p.fillRect(0, h, w, h, BottomLeft);
    p.fillRect(w, h, w, h, BottomRight);
    return image;
}

QColor storedColourAt(int x, int y)
{
    // Uses the same halves as the painting: x = 199 is still left, x = 200 already right.
    const bool left = x < StoredWidth / 2, top = y < StoredHeight / 2;
    return top ? (left ? TopLeft : TopRight) : (left ? BottomLeft : BottomRight);
}

// The quadrant picture as a JPEG whose EXIF says `orientation` (0: no tag).
void writeTaggedJpeg(const QString &path, int orientation, const QImage &picture = quadrants())
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // A failing QVERIFY leaves only this helper. The test is marked as failed, but its caller
    // carries on.
    QVERIFY(picture.save(&buffer, "JPEG", 95));
    if (orientation > 0)
        jpeg.insert(2, exifOrientation(orientation)); // right after SOI
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
}

// Where the upright picture's pixel (x, y) lies in the stored picture, for
// each EXIF orientation, written out from the EXIF definitions.
QPoint storedPoint(int orientation, int x, int y)
{
    const int W = StoredWidth, H = StoredHeight;
    switch (orientation) {
    case 2:
        return { W - 1 - x, y };
    case 3:
        return { W - 1 - x, H - 1 - y };
    case 4:
        return { x, H - 1 - y };
    case 5:
        return { y, x };
    // Example: upright (75, 100) lies at stored (100, 299 - 75 = 224), the bottom left quadrant,
    // so a picture tagged 6 must show that colour at its top left.
    case 6:
        return { y, H - 1 - x };
    case 7:
        return { W - 1 - y, H - 1 - x };
    case 8:
        return { W - 1 - y, x };
    default:
        return { x, y };
    }
}

bool near(const QColor &a, const QColor &b)
{
    // Leaves room for JPEG loss and scaling. Any two quadrant colours differ by at least 180 in
    // some channel, so a pixel can't be near two of them.
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40
        && std::abs(a.blue() - b.blue()) < 40;
}

// The centre of each quadrant of `picture` holds the colour the orientation puts there.
void verifyUpright(const QImage &picture, int orientation)
{
    QVERIFY(!picture.isNull());
    // Orientations 5 to 8 swap the axes; 0 to 4 keep the stored shape.
    const bool turned = orientation >= 5;
    QCOMPARE(picture.width() > picture.height(), !turned);
    const int uprightWidth = turned ? StoredHeight : StoredWidth;
    const int uprightHeight = turned ? StoredWidth : StoredHeight;
    // Quadrant centres lie far from the edges, where scaling and compression blend colours.
    for (const QPointF share : { QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75) }) {
        // The expected point is worked out at full size and the seen one at the picture's own
        // size, so one check serves every reduction. For 0.25, 0.25 of a turned picture these are
        // (75, 100) at full size and (37, 50) at 150 x 200.
        const QPoint upright(int(share.x() * uprightWidth), int(share.y() * uprightHeight));
        const QPoint stored = storedPoint(orientation, upright.x(), upright.y());
        const QColor expected = storedColourAt(stored.x(), stored.y());
        const QColor seen = picture.pixelColor(int(share.x() * picture.width()), int(share.y() * picture.height()));
        QVERIFY2(near(seen, expected),
            qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                           .arg(share.x())
                           .arg(share.y())
                           .arg(seen.name(), expected.name())));
    }
}

} // namespace

// Photos whose EXIF orientation says they must be turned stand upright in
// thumbnails, features, filters and pictures for display; untagged files are
// measured exactly as before.
class tst_orientation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void uprightThroughEveryReader_data();
    void uprightThroughEveryReader();
    void orientationFilterSeesUprightPictures();
    void untaggedPhotosMeasureAsBefore();
    void olderDatabaseRedoesOnlyTurnedPhotos();

private:
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_orientation::initTestCase()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    testsupport::useCacheDir(m_tmp->filePath(QStringLiteral("cache")));
}

void tst_orientation::uprightThroughEveryReader_data()
{
    QTest::addColumn<int>("orientation");
    QTest::newRow("no tag") << 0;
    // The index is the EXIF value; the empty entry only fills place 0, since the untagged row is
    // added above.
    const char *names[] = { "", "1 normal", "2 mirrored", "3 turned 180", "4 flipped", "5 transposed",
        "6 turned 90 clockwise", "7 transversed", "8 turned 90 anticlockwise" };
    for (int value = 1; value <= 8; ++value)
        QTest::newRow(names[value]) << value;
}

void tst_orientation::uprightThroughEveryReader()
{
    QFETCH(int, orientation);
    const QString path = m_tmp->filePath(QStringLiteral("tagged%1.jpg").arg(orientation));
    writeTaggedJpeg(path, orientation);

    // 400 x 300 at thumbnail size 128: libjpeg decodes at 1/2.
    const QImage reduced = imageLoader::loadReducedJpeg(path, 128);
    // The longer side is compared because a turn makes it the height. A decode at 1/4 would leave
    // 100, less than the 128 asked for.
    QCOMPARE(std::max(reduced.width(), reduced.height()), 200);
    verifyUpright(reduced, orientation);

    const QImage viaQt = imageLoader::loadWithQt(path, 128);
    QCOMPARE(std::max(viaQt.width(), viaQt.height()), 128);
    verifyUpright(viaQt, orientation);

    const QImage whole = imageLoader::loadUpright(path);
    QCOMPARE(std::max(whole.width(), whole.height()), StoredWidth);
    verifyUpright(whole, orientation);
}

void tst_orientation::orientationFilterSeesUprightPictures()
{
    const QString folder = m_tmp->filePath(QStringLiteral("filter"));
    QDir().mkpath(folder);
    // All four files store the same landscape pixels; only 6 and 8 become portrait, so a filter
    // judging the stored size would find none.
    for (int value : { 1, 3, 6, 8 })
        writeTaggedJpeg(folder + QStringLiteral("/o%1.jpg").arg(value), value);

    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    searchOptions options;
    options.orientationFilter = 1; // portrait
    h.worker.setSearchOptions(options);
    h.worker.setFilterActive(true);
    QVERIFY(h.loadAll());

    QStringList loaded;
    // Declared after the harness, so the mutex is released before the harness that owns it is
    // destroyed.
    QMutexLocker lock(&h.set.listMutex);
    for (const thumbnail &record : h.set.allThumbs)
        loaded << record.fileInfo.fileName();
    loaded.sort();
    QCOMPARE(loaded, (QStringList { QStringLiteral("o6.jpg"), QStringLiteral("o8.jpg") }));
}

void tst_orientation::untaggedPhotosMeasureAsBefore()
{
    // Thumbnail sizes and features of the untagged sample photos as measured
    // before orientation was read.
    QFile golden(testsupport::dataFile(QStringLiteral("golden/photos-features.tsv")));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray expected = golden.readAll();

    const QString folder = m_tmp->filePath(QStringLiteral("untagged"));
    const QStringList photos = testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("*.jpg") });
    QCOMPARE(photos.size(), 37);
    // The comparison below means something only if no sample carries a turning tag.
    for (const QString &photo : photos)
        QCOMPARE(imageLoader::orientationOf(photo), QImageIOHandler::TransformationNone);

    QProcess cli;
    // Lets the bare file names in the arguments resolve.
    cli.setWorkingDirectory(folder);
    QStringList arguments { QStringLiteral("features") };
    for (const QString &photo : photos)
        arguments << QFileInfo(photo).fileName();
    cli.start(testsupport::binDir() + QStringLiteral("/vorlane-cli"), arguments);
    QVERIFY(cli.waitForFinished(120000));
    QCOMPARE(cli.exitCode(), 0);
    const QList<QByteArray> seen = cli.readAllStandardOutput().split('\n');
    const QList<QByteArray> wanted = expected.split('\n');
    // Checked before the loop, which indexes both lists by the same i. A final newline gives an
    // empty last entry, which counts too.
    QCOMPARE(seen.size(), wanted.size());
    for (int i = 0; i < wanted.size(); ++i) {
        // The tool prints the path as given; the golden file holds names.
        QCOMPARE(QString::fromUtf8(seen.at(i)).section(QLatin1Char('/'), -1), QString::fromUtf8(wanted.at(i)));
    }
}

namespace
{

// A thumbnail database payload as the previous format wrote it.
struct versionOneDatabase {
    // Borrowed: the database must outlive the write.
    const thumbnailDatabase *database;
};

QDataStream &operator<<(QDataStream &out, const versionOneDatabase &old)
{
    out << thumbnailDatabase::Magic << quint32(1);
    // Set before the records, because it decides how Qt types are laid out from here on.
    out.setVersion(thumbnailDatabase::RecordStreamVersion);
    out << quint32(old.database->records.size());
    for (auto it = old.database->records.constBegin(); it != old.database->records.constEnd(); ++it)
        out << it.key() << it.value();
    return out;
}

} // namespace

void tst_orientation::olderDatabaseRedoesOnlyTurnedPhotos()
{
    const QString folder = m_tmp->filePath(QStringLiteral("upgrade"));
    QDir().mkpath(folder);
    writeTaggedJpeg(folder + QStringLiteral("/turned.jpg"), 6);
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("k*.jpg") });
    const int files = QDir(folder).entryList(QDir::Files).size();

    {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
    }

    // Rewrite the database as the previous version stored it: the turned
    // photo's record lying on its side.
    {
        masterCache thumbsDb;
        QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
        thumbnailDatabase database;
        QVERIFY(thumbsDb.read(folder, database));
        QCOMPARE(database.formatVersion, thumbnailDatabase::FormatVersion);
        QCOMPARE(int(database.records.size()), files);
        for (thumbnail &record : database.records) {
            if (record.fileInfo.fileName() == QLatin1String("turned.jpg")) {
                QVERIFY(record.picture().height() > record.picture().width());
                // Undoes the clockwise quarter turn of orientation 6, so the upright record
                // becomes wider than high again.
                record.image = record.picture().transformed(QTransform().rotate(-90));
            }
        }
        // The wrapper type selects the version 1 operator above instead of the database's own.
        QVERIFY(thumbsDb.write(folder, versionOneDatabase { &database }));
    }

    // The counter keeps running across loads, so only the difference tells what this load decoded.
    const quint64 before = imageLoader::decodeCount();
    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    QVERIFY(h.loadAll());
    // Exactly the turned photo: 0 would mean its sideways record was kept, more that untagged
    // photos were decoded again.
    QCOMPARE(imageLoader::decodeCount() - before, quint64(1));
    {
        QMutexLocker lock(&h.set.listMutex);
        QCOMPARE(int(h.set.allThumbs.size()), files);
        for (const thumbnail &record : h.set.allThumbs) {
            if (record.fileInfo.fileName() == QLatin1String("turned.jpg"))
                QVERIFY(record.picture().height() > record.picture().width());
        }
    }
    // The worker is stopped before the test opens the same cache itself.
    h.worker.stop();

    masterCache thumbsDb;
    QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    thumbnailDatabase database;
    QVERIFY(thumbsDb.read(folder, database));
    // The load has replaced the version 1 payload, and the records it didn't need to redo are
    // still in it.
    QCOMPARE(database.formatVersion, thumbnailDatabase::FormatVersion);
    QCOMPARE(int(database.records.size()), files);
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(tst_orientation)
#include "tst_orientation.moc"
