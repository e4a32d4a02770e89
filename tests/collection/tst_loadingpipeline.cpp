/*
 * Drives the collection loader end to end on folders of pictures made in a temporary directory,
 * then checks the working set, the two caches on disk and the counters of decoded files. Many
 * tests run one workerHarness through selectFolders and loadAll, let it go out of scope, and start
 * a second on the same folder to see what the caches give back. The working set is shared with the
 * worker, so a test that walks its records holds listMutex while it does. Other tests call
 * imageLoader or loadingPipeline directly, with files that are missing, broken, replaced by a FIFO
 * or rewritten in mid-read.
 */
#include "workerharness.h"

#include "collection/collectionorder.h"
#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "collection/loadingpipeline.h"
#include "collection/mastercache.h"
#include "collection/rawconverter.h"
#include "collection/thumbnaildatabase.h"
#include "testsupport.h"

#include "../imaging/craftedjpeg.h"
#include "../imaging/fifoguard.h"

#include <QPainter>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// The red to blue gradient runs from corner to corner, so the colours vary even in a picture one
// pixel high or wide. The filter rows need this to be a colour picture, and the thin-image test
// needs features that are not all zero.
QImage colourPicture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, QColor(220, 40, 30));
    gradient.setColorAt(1, QColor(30, 60, 200));
    p.fillRect(image.rect(), gradient);
    return image;
}

// ReadWrite keeps the content; WriteOnly alone would empty the file. A failing QVERIFY leaves just
// this helper: the test is marked as failed, but the caller runs on.
void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// A short write counts as a failure. The file is closed on return, so a caller can scan it or read
// it back at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that can't be opened gives the same result as an empty one, so a comparison with the
// result can't tell the two apart.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file whose reads the observer below disturbs.
QString disturbedFile;

// Another program rewriting the file in place while it is read: garbage
// first, then the old bytes with the old modification time again, so that it
// ends byte-, size- and time-identical to what the folder scan saw.
void rewriteWhileRead(const QString &path, bool beforeRead)
{
    // Other files of the same load are left alone. The paths are compared as plain strings, so
    // disturbedFile must be spelled just as the loader spells the path.
    if (path != disturbedFile)
        return;
    // Static because they carry the content and time from the call before the read to the call
    // after it. The calls must therefore come in pairs, for one file at a time.
    static QByteArray original;
    static QDateTime modified;
    QFile f(path);
    // Content and time are saved before the garbage goes in. The garbage has the length of the
    // original and the file is not truncated, so its size never gives the rewrite away.
    if (beforeRead) {
        original = readFile(path);
        modified = QFileInfo(path).lastModified();
        if (f.open(QIODevice::ReadWrite))
            f.write(QByteArray(original.size(), 'x'));
    } else if (f.open(QIODevice::ReadWrite)) {
        f.write(original);
        f.setFileTime(modified, QFileDevice::FileModificationTime);
    }
}

// The folder's stored records by file name.
QMap<QString, thumbnail> storedRecords(const QString &folder)
{
    QMap<QString, thumbnail> byName;
    masterCache thumbsDb;
    thumbnailDatabase database;
    // A cache that does not open and a folder with no stored database both give an empty map, so a
    // caller's value() then returns a default record.
    if (!thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"))
        || !thumbsDb.read(folder, database))
        return byName;
    for (auto it = database.records.cbegin(); it != database.records.cend(); ++it) {
        // The key starts with the path and goes on with the time.
        const QString name = it.key().mid(folder.size() + 1).section(QLatin1Char('.'), 0, 0);
        // For the folder "/t/photos", mid(10) turns "/t/photos/victim.jpg..." into
        // "victim.jpg...", and the part before the first dot is "victim". Two files that differ
        // only in extension would share one entry, the later replacing the earlier.
        byName.insert(name, it.value());
    }
    return byName;
}

// The values travel through the test table as int. The switch in everyReaderRefusesAFifo names the
// first four and leaves OrientationReader to its default branch.
enum fifoReader { ThumbnailReader, ReducedJpegReader, QtReader, UprightReader, OrientationReader };

// Compares the bare file name, so with several folders it would return the first match. The
// pointer leads into the set's own list: keep listMutex locked for as long as it is used. Null
// means that the list has no such file.
const thumbnail *findRecord(const workingSet &set, const QString &fileName)
{
    for (const thumbnail &record : set.allThumbs) {
        if (record.fileInfo.fileName() == fileName)
            return &record;
    }
    return nullptr;
}

} // namespace

// Loading folders of real photos through the worker: the thumbnail database,
// the sort cache, load failures and the search filters.
class tst_loadingpipeline : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and also before each row of a test with a _data
    // function, so rows do not share a cache either.
    void init();
    void secondLoadComesFromTheCaches();
    void touchingOneFileMakesOneNewRecord();
    void corruptFileInLoadAndSearch();
    void emptiedFolderLosesItsDatabase();
    void reducedJpegSize();
    void filters_data();
    void filters();
    void unwritableCacheRoot();
    void failuresAreStoredOnlyForTheFilesBytes_data();
    void failuresAreStoredOnlyForTheFilesBytes();
    void veryThinImagesStayLoadable_data();
    void veryThinImagesStayLoadable();
    void storedRecordWithoutPictureIsMadeAgain();
    void keyOfTheReadFileMatchesTheScan_data();
    void keyOfTheReadFileMatchesTheScan();
    void everyReaderRefusesAFifo_data();
    void everyReaderRefusesAFifo();
    void loadTellsWhyAFileGaveNoPicture_data();
    void loadTellsWhyAFileGaveNoPicture();
    void loadPreparesTheFileOrders();

private:
    QString photoFolder(const QString &name);

    // Replacing the directory deletes the previous one with all its files, so nothing may still be
    // working in it when init runs.
    std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_loadingpipeline::init()
{
    // A fresh cache for every test: each starts from a first run.
    m_tmp = std::make_unique<QTemporaryDir>();
    testsupport::useCacheDir(m_tmp->filePath(QStringLiteral("cache")));
}

// Copies the sample photos, so a test can touch, add or delete files without changing the samples
// that the other tests use.
QString tst_loadingpipeline::photoFolder(const QString &name)
{
    const QString folder = m_tmp->filePath(name);
    testsupport::copyFiles(testsupport::photosDir(), folder);
    return folder;
}

// The first harness ends with its scope, so the second has only the photos and the files in the
// cache directory to work from.
void tst_loadingpipeline::secondLoadComesFromTheCaches()
{
    const QString folder = photoFolder(QStringLiteral("photos"));
    const int files = QDir(folder).entryList(QDir::Files).size();
    QMap<QString, QPoint> arranged;
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        // The counter belongs to the process and runs on from test to test, so only the difference
        // across a load means anything.
        const quint64 before = imageLoader::decodeCount();
        QVERIFY(h.loadAll());
        QCOMPARE(imageLoader::decodeCount() - before, quint64(files));
        QCOMPARE(int(h.set.allThumbs.size()), files);
        // With a new cache there is no saved arrangement to find. The one that sortAndSave makes
        // is what the second harness must show again below.
        QVERIFY(!h.set.arrangementPresent);
        QVERIFY(h.signals_.contains(QStringLiteral("loadingThumbsDBStarted")));
        QVERIFY(h.sortAndSave());
        arranged = h.positions();

        // The same folders again: nothing to do.
        const int started = h.signals_.count(QStringLiteral("loadingStarted"));
        QVERIFY(h.loadAll());
        QCOMPARE(h.signals_.count(QStringLiteral("loadingStarted")), started);
    }

    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    // No decode at all means that every picture came out of the thumbnail database. The
    // arrangement comes from the sort cache, and each file must stand where the first run put it.
    QCOMPARE(imageLoader::decodeCount() - before, quint64(0));
    QVERIFY(h.set.arrangementPresent);
    QCOMPARE(h.positions(), arranged);
    QMutexLocker lock(&h.set.listMutex);
    // Records restored from the database must be as complete as decoded ones: usable features, a
    // file that is there, and a picture.
    for (const thumbnail &record : h.set.allThumbs) {
        QVERIFY(record.testFlag(thumbnail::FeaturesValid));
        QVERIFY(record.testFlag(thumbnail::Present));
        QVERIFY(!record.picture().isNull());
    }
}

// The modification time is part of a record's key. Moving it by 100 seconds makes the old record
// unreachable, which must cost one decode, drop the saved arrangement and replace the old record
// instead of adding a second one.
void tst_loadingpipeline::touchingOneFileMakesOneNewRecord()
{
    const QString folder = photoFolder(QStringLiteral("photos"));
    const QString touched = folder + QStringLiteral("/kite.jpg");
    const QFileInfo oldInfo(touched);
    QString folderKey;
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
        QVERIFY(h.sortAndSave());
        // Asked for while the harness still lives, since the file list belongs to its worker. It
        // names the arrangement saved for the folder as it was before the touch.
        folderKey = h.worker.files().folderKey();
    }
    // This must come before setModified: QFileInfo reads the file's data when first asked and then
    // keeps it, so a later first use could see the new time and give the new key.
    const QString oldKey = loadingPipeline::databaseKey(oldInfo, false, {});
    setModified(touched, oldInfo.lastModified().addSecs(100));
    const QString newKey = loadingPipeline::databaseKey(QFileInfo(touched), false, {});
    QVERIFY(oldKey != newKey);

    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    QCOMPARE(imageLoader::decodeCount() - before, quint64(1));
    QVERIFY(!h.set.arrangementPresent);
    // The worker is stopped before the test opens the same two caches itself.
    h.worker.stop();

    masterCache sortCache;
    QVERIFY(sortCache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls")));
    // The arrangement saved for the old state must be gone from the cache, not merely passed over
    // by the load.
    QVERIFY(!sortCache.contains(folderKey));

    masterCache thumbsDb;
    QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    thumbnailDatabase database;
    QVERIFY(thumbsDb.read(folder, database));
    // One record for each file shows that the new record took the old one's place; had both
    // stayed, there would be one too many.
    QCOMPARE(database.records.size(), QDir(folder).entryList(QDir::Files).size());
    QVERIFY(database.records.contains(newKey));
    QVERIFY(!database.records.contains(oldKey));
}

void tst_loadingpipeline::corruptFileInLoadAndSearch()
{
    const QString folder = m_tmp->filePath(QStringLiteral("mixed"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("k*.jpg") });
    {
        // The scope closes the file, so all 4000 bytes are on disk before the folder is scanned.
        // The name says JPEG, but the content is no picture.
        QFile broken(folder + QStringLiteral("/broken.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4000, 'x'));
    }
    const int files = QDir(folder).entryList(QDir::Files).size();

    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    QVERIFY(h.loadAll());
    {
        QMutexLocker lock(&h.set.listMutex);
        // A broken file keeps its place in the list, marked LoadFailed and showing the failure
        // picture; it does not vanish, and it does not end the load for the others.
        QCOMPARE(int(h.set.allThumbs.size()), files);
        int failed = 0;
        for (const thumbnail &record : h.set.allThumbs) {
            if (record.fileInfo.fileName() == QLatin1String("broken.jpg")) {
                QVERIFY(record.testFlag(thumbnail::LoadFailed));
                QCOMPARE(record.image, QImage(QStringLiteral(":/loadFailureImage")));
                ++failed;
            } else {
                QVERIFY(!record.testFlag(thumbnail::LoadFailed));
            }
        }
        QCOMPARE(failed, 1);
    }

    // A search by example leaves it out.
    h.worker.setResultCounts(150, 450, 100);
    h.worker.load(true);
    QVERIFY(h.waitFor(QStringLiteral("loadSimilarCompleted")));
    std::list<thumbnail> results;
    QList<thumbnail *> ranked;
    QMutexLocker lock(&h.set.listMutex);
    h.set.similarityResults.takeResults(results, ranked);
    // All the good files must come back. With one broken file among them that makes files - 1; a
    // lower count would mean that a good picture was lost as well.
    QCOMPARE(int(results.size()), files - 1);
    for (const thumbnail &record : results)
        QVERIFY(record.fileInfo.fileName() != QLatin1String("broken.jpg"));
}

void tst_loadingpipeline::emptiedFolderLosesItsDatabase()
{
    const QString kept = m_tmp->filePath(QStringLiteral("kept"));
    const QString emptied = m_tmp->filePath(QStringLiteral("emptied"));
    testsupport::copyFiles(testsupport::photosDir(), kept, { QStringLiteral("a*.jpg") });
    testsupport::copyFiles(testsupport::photosDir(), emptied, { QStringLiteral("k*.jpg") });
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ kept, emptied }));
        QVERIFY(h.loadAll());
    }
    // Only the files go. The folder itself stays, so it can be selected again and is then scanned
    // as an empty one.
    for (const QString &name : QDir(emptied).entryList(QDir::Files))
        QVERIFY(QFile::remove(emptied + QLatin1Char('/') + name));
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ kept, emptied }));
        QVERIFY(h.loadAll());
    }
    masterCache thumbsDb;
    QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    // Both folders were loaded in both runs, so the clean-up must tell them apart: the database of
    // the folder that still has pictures has to survive.
    QVERIFY(thumbsDb.contains(kept));
    QVERIFY(!thumbsDb.contains(emptied));
}

void tst_loadingpipeline::reducedJpegSize()
{
    const QString dir = m_tmp->filePath(QStringLiteral("sizes"));
    QDir().mkpath(dir);
    QVERIFY(colourPicture(4000, 3000).save(dir + QStringLiteral("/large.jpg"), "JPEG", 90));
    QVERIFY(colourPicture(100, 80).save(dir + QStringLiteral("/small.jpg"), "JPEG", 90));
    // An eighth of 4000 x 3000 is 500 x 375. The reader returns this reduced size as it is, still
    // larger than the 128 asked for, and does not scale it down further.
    QCOMPARE(imageLoader::loadReducedJpeg(dir + QStringLiteral("/large.jpg"), 128).size(), QSize(500, 375));
    // Not larger than the thumbnail: the Qt reader takes it, at its own size.
    QVERIFY(imageLoader::loadReducedJpeg(dir + QStringLiteral("/small.jpg"), 128).isNull());
    thumbnail record;
    rawConverter raw;
    QCOMPARE(imageLoader::loadImage(dir + QStringLiteral("/small.jpg"), false, 128, raw, record),
        imageLoader::status::Decoded);
    // A small picture is enlarged until its longer side is 128: 100 becomes 128, and 80 * 1.28 =
    // 102.4 is rounded to 102.
    QCOMPARE(record.image.size(), QSize(128, 102));
}

void tst_loadingpipeline::filters_data()
{
    // In the three number columns 0 turns the filter off. Orientation 1 is portrait and 2
    // landscape; size 1, 2 and 3 are small, medium and large; colour 1 keeps colour pictures and 2
    // grey ones. The sizes that count are those after loading: wide.jpg is saved as 1000 x 800 and
    // read at a quarter, 250 x 200, while tall.png grows from 60 x 100 to 77 x 128.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("colour");
    // Written in sorted order, because the test sorts the loaded names before it compares them.
    QTest::addColumn<QStringList>("expected");

    // tall.png 77 x 128 (sum 205), wide.jpg 250 x 200 (450), strip.jpg 1500 x 8 (1508), grey.png 128 x 128 (256).
    QTest::newRow("name as pattern") << "^wi"
                                     << "" << 0 << 0 << 0 << QStringList { "wide.jpg" };
    QTest::newRow("name ignores case") << "TALL"
                                       << "" << 0 << 0 << 0 << QStringList { "tall.png" };
    QTest::newRow("type jpeg") << ""
                               << "jpeg" << 0 << 0 << 0 << QStringList { "strip.jpg", "wide.jpg" };
    QTest::newRow("type png") << ""
                              << "png" << 0 << 0 << 0 << QStringList { "grey.png", "tall.png" };
    // grey.png is square, so it belongs to neither orientation and is missing from this row and
    // the next.
    QTest::newRow("portrait") << ""
                              << "" << 1 << 0 << 0 << QStringList { "tall.png" };
    QTest::newRow("landscape") << ""
                               << "" << 2 << 0 << 0 << QStringList { "strip.jpg", "wide.jpg" };
    // The size filter goes by width plus height: 205 and 256 count as small, 450 as medium and
    // 1508 as large. The exact limits between them are not pinned down here.
    QTest::newRow("small") << ""
                           << "" << 0 << 1 << 0 << QStringList { "grey.png", "tall.png" };
    QTest::newRow("medium") << ""
                            << "" << 0 << 2 << 0 << QStringList { "wide.jpg" };
    QTest::newRow("large") << ""
                           << "" << 0 << 3 << 0 << QStringList { "strip.jpg" };
    QTest::newRow("colour only") << ""
                                 << "" << 0 << 0 << 1 << QStringList { "strip.jpg", "tall.png", "wide.jpg" };
    QTest::newRow("grey only") << ""
                               << "" << 0 << 0 << 2 << QStringList { "grey.png" };
    // The filters must all hold at once: jpeg leaves strip.jpg and wide.jpg, landscape and colour
    // keep both, and medium drops strip.jpg.
    QTest::newRow("combined") << ""
                              << "jpeg" << 2 << 2 << 1 << QStringList { "wide.jpg" };
}

void tst_loadingpipeline::filters()
{
    QFETCH(QString, query);
    QFETCH(QString, fileType);
    QFETCH(int, orientation);
    QFETCH(int, size);
    QFETCH(int, colour);
    QFETCH(QStringList, expected);

    const QString dir = m_tmp->filePath(QStringLiteral("filtered"));
    QDir().mkpath(dir);
    QVERIFY(colourPicture(60, 100).save(dir + QStringLiteral("/tall.png")));
    QVERIFY(colourPicture(1000, 800).save(dir + QStringLiteral("/wide.jpg"), "JPEG", 90));
    QVERIFY(colourPicture(12000, 64).save(dir + QStringLiteral("/strip.jpg"), "JPEG", 90));
    QImage grey(100, 100, QImage::Format_Grayscale8);
    grey.fill(140);
    QVERIFY(grey.save(dir + QStringLiteral("/grey.png")));

    workerHarness h;
    QVERIFY(h.selectFolders({ dir }));
    searchOptions options;
    options.query = query;
    options.fileType = fileType;
    options.orientationFilter = orientation;
    options.sizeFilter = size;
    options.colorFilter = colour;
    h.worker.setSearchOptions(options);
    // Filtering decides which records the load puts into the list, so the options and this switch
    // are both set before loadAll.
    h.worker.setFilterActive(true);
    QVERIFY(h.loadAll());

    QStringList loaded;
    QMutexLocker lock(&h.set.listMutex);
    for (const thumbnail &record : h.set.allThumbs)
        loaded << record.fileInfo.fileName();
    loaded.sort();
    QCOMPARE(loaded, expected);
    // The map is sized for what the filters let through.
    QVERIFY(h.set.mapSide * h.set.mapSide >= h.set.allThumbs.size());
}

void tst_loadingpipeline::unwritableCacheRoot()
{
    // A cache root below a plain file can never be created (not even by root).
    const QString blocker = m_tmp->filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    qputenv("VORLANE_CACHE_DIR", QFile::encodeName(blocker + QStringLiteral("/cache")));
    const QString folder = m_tmp->filePath(QStringLiteral("photos"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("k*.jpg") });

    // The second run must behave like the first. Nothing could be stored, so there is again no
    // arrangement to find, yet loading and sorting have to succeed without a cache.
    for (int run = 0; run < 2; ++run) {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
        QCOMPARE(int(h.set.allThumbs.size()), QDir(folder).entryList(QDir::Files).size());
        QVERIFY(!h.set.arrangementPresent);
        QVERIFY(h.sortAndSave());
    }
}

// A load failure is remembered (stored in the thumbnail database) only when
// the file was read whole and its bytes make no picture. Anything else may
// pass: the next load tries again.
void tst_loadingpipeline::failuresAreStoredOnlyForTheFilesBytes_data()
{
    // The last column decides both halves of the test: whether the database holds a failure for
    // the file, and whether the next load trusts that record (no decode) or reads the file again
    // (one decode).
    QTest::addColumn<QString>("victim");
    QTest::addColumn<QByteArray>("bytes"); // the file's content; empty: a copy of kite.jpg
    QTest::addColumn<QString>("fault"); // "fifo", "rewrite" or "" (the bytes are the fault)
    QTest::addColumn<bool>("stored");

    // Swapped in under the file's name after the folder scan.
    QTest::newRow("FIFO in place of a JPEG") << "victim.jpg" << QByteArray() << "fifo" << false;
    QTest::newRow("FIFO in place of a PNG") << "victim.png" << QByteArray() << "fifo" << false;
    QTest::newRow("rewritten in place while read") << "victim.jpg" << QByteArray() << "rewrite" << false;
    QTest::newRow("garbage") << "victim.jpg" << QByteArray(4000, 'x') << "" << true;
    // Neither our reader nor Qt's may take the memory it asks for.
    QTest::newRow("progressive JPEG declaring 65000x65000")
        << "victim.jpg" << craftedJpeg::make(65000, 65000, true, craftedJpeg::sampling::Half, 1600) << "" << true;
}

void tst_loadingpipeline::failuresAreStoredOnlyForTheFilesBytes()
{
    QFETCH(QString, victim);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QFETCH(bool, stored);

    const QString folder = m_tmp->filePath(QStringLiteral("photos"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("a*.jpg") });
    const QString path = folder + QLatin1Char('/') + victim;
    // No given bytes means a good picture, saved in the format that the name asks for, so that
    // only the fault can make it fail. Its bytes are kept for the comparison and the repair below.
    if (bytes.isEmpty()) {
        const QImage kite(testsupport::photosDir() + QStringLiteral("/kite.jpg"));
        QVERIFY(victim.endsWith(QLatin1String(".png")) ? kite.save(path, "PNG") : kite.save(path, "JPEG", 90));
        bytes = readFile(path);
    } else {
        QVERIFY(writeFile(path, bytes));
    }

    {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        if (fault == QLatin1String("fifo"))
            QVERIFY(fifoGuard::make(path));
        if (fault == QLatin1String("rewrite")) {
            // Set before the observer is installed, and both before the load starts, because the
            // worker may begin to read at once.
            disturbedFile = path;
            imageFile::setReadObserver(rewriteWhileRead);
        }
        // Started by hand with a limit of 30 seconds, since a load that hangs on the FIFO is one
        // of the results this test must be able to report.
        h.worker.load(false);
        const bool finished = h.waitFor(QStringLiteral("loadCompleted"), 1, 30000);
        // Removed before any check that could leave the function early; otherwise a failure here
        // would go on disturbing reads in later tests.
        imageFile::setReadObserver(nullptr);
        if (!finished) {
            // Stuck on the FIFO, say: let it go, so that the test ends.
            while (!h.worker.isIdle())
                fifoGuard::release(path);
            QFAIL("the load did not end");
        }
        QMutexLocker lock(&h.set.listMutex);
        const thumbnail *record = findRecord(h.set, victim);
        QVERIFY(record);
        QVERIFY(record->testFlag(thumbnail::LoadFailed));
        // QDir::Files alone passes over a FIFO; QDir::System adds it, so the swapped file is
        // counted as well.
        QCOMPARE(int(h.set.allThumbs.size()), QDir(folder).entryList(QDir::Files | QDir::System).size());
    }
    QCOMPARE(storedRecords(folder).value(QFileInfo(victim).completeBaseName()).testFlag(thumbnail::LoadFailed), stored);
    // A FIFO is skipped, as reading it here would wait for a writer. In the other rows the file
    // must hold its first bytes again, which also shows that the rewrite was undone.
    QVERIFY(!QFileInfo(path).isFile() || readFile(path) == bytes);

    // The fault has passed; what was not remembered is read again.
    if (fault == QLatin1String("fifo")) {
        // The FIFO has to go first: writeFile would otherwise open the FIFO instead of making a
        // regular file.
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, bytes));
    }
    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    QMutexLocker lock(&h.set.listMutex);
    const thumbnail *record = findRecord(h.set, victim);
    QVERIFY(record);
    QCOMPARE(record->testFlag(thumbnail::LoadFailed), stored);
    // The other photos come from the database in either case, so any decode here is the victim's.
    // A remembered failure costs none and still shows as failed; a passing one costs exactly one
    // and gives the picture.
    QCOMPARE(imageLoader::decodeCount() - before, quint64(stored ? 0 : 1));
}

// Pictures thousands of times longer than wide: the thumbnail rule's minimum
// of 8 pixels across would make them longer than a JPEG or the feature code
// can take; they are squeezed, stored and loaded again like any other.
void tst_loadingpipeline::veryThinImagesStayLoadable_data()
{
    // Scaled to 8 pixels across, 65500 x 1 would become 524000 long and 16000 x 1 would become
    // 128000. At the other end, 4096 x 2 needs only a factor of 4 and gives 16384 x 8, which must
    // be left alone.
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("name");

    QTest::newRow("65500 x 1 PNG") << QSize(65500, 1) << "strip.png";
    QTest::newRow("16000 x 1 PNG") << QSize(16000, 1) << "strip.png";
    QTest::newRow("1 x 16000 PNG") << QSize(1, 16000) << "strip.png";
    QTest::newRow("16000 x 1 JPEG (read by Qt)") << QSize(16000, 1) << "strip.jpg";
    QTest::newRow("65500 x 16 JPEG (reduced by half)") << QSize(65500, 16) << "strip.jpg";
    QTest::newRow("4096 x 2 PNG, not squeezed") << QSize(4096, 2) << "strip.png";
}

void tst_loadingpipeline::veryThinImagesStayLoadable()
{
    QFETCH(QSize, size);
    QFETCH(QString, name);

    const QString folder = m_tmp->filePath(QStringLiteral("thin"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(colourPicture(size.width(), size.height()).save(folder + QLatin1Char('/') + name));

    QSize firstSize;
    QByteArray firstFeatures;
    // The first run decodes the picture and stores it, the second has to get the same result from
    // the database alone.
    for (int run = 0; run < 2; ++run) {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        const quint64 before = imageLoader::decodeCount();
        QVERIFY(h.loadAll());
        QCOMPARE(imageLoader::decodeCount() - before, quint64(run == 0 ? 1 : 0));
        QMutexLocker lock(&h.set.listMutex);
        QCOMPARE(int(h.set.allThumbs.size()), 1);
        const thumbnail &record = h.set.allThumbs.front();
        QVERIFY(!record.testFlag(thumbnail::LoadFailed));
        QVERIFY(record.testFlag(thumbnail::FeaturesValid));
        const QSize pictureSize = record.picture().size();
        QVERIFY(std::max(pictureSize.width(), pictureSize.height()) <= MaxThumbnailSide);
        // Squeezing shortens the long side only; the short side stays at exactly 8 pixels.
        QCOMPARE(std::min(pictureSize.width(), pictureSize.height()), 8);
        QVERIFY(std::any_of(std::begin(record.features), std::end(record.features), [](double v) { return v != 0; }));
        // Copies the raw bytes, so the values outlive the harness and the next run can be compared
        // bit for bit, with no tolerance for changes made by storing them.
        const QByteArray features(reinterpret_cast<const char *>(record.features), sizeof record.features);
        if (run == 0) {
            firstSize = pictureSize;
            firstFeatures = features;
        } else {
            QCOMPARE(pictureSize, firstSize);
            QCOMPARE(features, firstFeatures);
        }
    }
    // Not squeezed where the rule fits: 4096 x 2 becomes 16384 x 8 as ever.
    if (size == QSize(4096, 2))
        QCOMPARE(firstSize, QSize(16384, 8));
}

// Earlier versions stored an empty picture for a very thin image; such a
// record is made again, not shown as a failure.
void tst_loadingpipeline::storedRecordWithoutPictureIsMadeAgain()
{
    const QString folder = m_tmp->filePath(QStringLiteral("thin"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/strip.png");
    QVERIFY(colourPicture(16000, 1).save(path));
    {
        masterCache thumbsDb;
        QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
        thumbnailDatabase database;
        // Has no picture and no failure mark. With FeaturesValid set it passes for a finished
        // record, so only the missing picture can tell the loader to make it again.
        thumbnail empty;
        empty.setFlag(thumbnail::FeaturesValid);
        // The key must be just the one the scan makes. With any other key the file would be
        // decoded as a new one, and the test would pass without touching the empty record.
        database.records.insert(loadingPipeline::databaseKey(QFileInfo(path), false, {}), empty);
        QVERIFY(thumbsDb.write(folder, database));
    }
    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    const quint64 before = imageLoader::decodeCount();
    QVERIFY(h.loadAll());
    QCOMPARE(imageLoader::decodeCount() - before, quint64(1));
    QMutexLocker lock(&h.set.listMutex);
    QVERIFY(!h.set.allThumbs.front().testFlag(thumbnail::LoadFailed));
    QVERIFY(!h.set.allThumbs.front().picture().isNull());
}

// A record is stored under the key of the file as it was read, and found
// again under the key the next scan makes.
void tst_loadingpipeline::keyOfTheReadFileMatchesTheScan_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<long>("nanoseconds");
    QTest::newRow("an ordinary time") << qint64(1700000000) << 123456789L;
    // Second -1 plus 999999500 ns is 0.0000005 s before 1970. For such times rounding down and
    // rounding towards zero give different milliseconds, so both ways of making a key must round
    // alike.
    QTest::newRow("half a microsecond before 1970") << qint64(-1) << 999999500L;
    // Keys remember the times they spelled: the same second with other
    // milliseconds, and seconds that share a place among those remembered.
    QTest::newRow("the same second again") << qint64(1700000000) << 987654321L;
    // The order of the rows matters, as they run in one process and meet what earlier rows left
    // behind. 1700000064 lies 64 after the first second and -65 lies 64 before -1; the last row
    // then returns to the first second after another has been spelled.
    QTest::newRow("64 seconds later") << qint64(1700000064) << 5L;
    QTest::newRow("64 seconds before 1970") << qint64(-65) << 999999500L;
    QTest::newRow("the first second back") << qint64(1700000000) << 0L;
}

void tst_loadingpipeline::keyOfTheReadFileMatchesTheScan()
{
    QFETCH(qint64, seconds);
    QFETCH(long, nanoseconds);
    const QString path = m_tmp->filePath(QStringLiteral("picture.png"));
    QVERIFY(colourPicture(20, 10).save(path));
    const timespec times[2] = { { time_t(seconds), nanoseconds }, { time_t(seconds), nanoseconds } };
    // The system call sets whole nanoseconds, which setModified can't, as a QDateTime stops at
    // milliseconds. The array holds the access time first and then the modification time.
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0);

    QByteArray bytes;
    fileState state;
    // The state describes the file as it was read. The key made from it must equal the key made
    // from a fresh QFileInfo, for both values of the raw argument.
    QCOMPARE(imageFile::readAll(path, bytes, state), imageFile::status::Ok);
    for (bool raw : { false, true }) {
        QCOMPARE(
            loadingPipeline::databaseKey(path, state, raw, {}), loadingPipeline::databaseKey(QFileInfo(path), raw, {}));
    }
}

// Each way a picture file is read (the load, the preview, the orientation
// check of older databases) comes back at once from a FIFO.
void tst_loadingpipeline::everyReaderRefusesAFifo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reader");
    QTest::newRow("thumbnail of a JPEG") << "fifo.jpg" << int(ThumbnailReader);
    QTest::newRow("thumbnail of a PNG") << "fifo.png" << int(ThumbnailReader);
    QTest::newRow("reduced JPEG") << "fifo.jpg" << int(ReducedJpegReader);
    QTest::newRow("Qt's readers") << "fifo.png" << int(QtReader);
    QTest::newRow("whole picture for display") << "fifo.jpg" << int(UprightReader);
    QTest::newRow("orientation") << "fifo.jpg" << int(OrientationReader);
}

void tst_loadingpipeline::everyReaderRefusesAFifo()
{
    QFETCH(QString, name);
    QFETCH(int, reader);
    const QString fifo = m_tmp->filePath(name);
    QVERIFY(fifoGuard::make(fifo));
    // All three start at the value a refusal must not leave behind, so a reader that never sets
    // its result can't pass by accident.
    bool picture = true;
    imageLoader::status result = imageLoader::status::Decoded;
    bool turned = true;
    QVERIFY(fifoGuard::returnsWithoutWaiting(fifo, [&] {
        QImage image;
        fileState state;
        switch (reader) {
        case ThumbnailReader:
            result = imageLoader::loadThumbnail(fifo, 128, image, state);
            break;
        case ReducedJpegReader:
            image = imageLoader::loadReducedJpeg(fifo, 128);
            break;
        case QtReader:
            image = imageLoader::loadWithQt(fifo, 128);
            break;
        case UprightReader:
            image = imageLoader::loadUpright(fifo);
            break;
        // The orientation check returns no picture, so image stays null and the answer is carried
        // by turned.
        default:
            turned = imageLoader::orientationOf(fifo) != QImageIOHandler::TransformationNone;
            break;
        }
        picture = !image.isNull();
    }));
    QVERIFY(!picture);
    // Only loadThumbnail returns a status. For the readers that return an image, a null one is all
    // that can be checked.
    if (reader == ThumbnailReader)
        QCOMPARE(result, imageLoader::status::NotRegular);
    if (reader == OrientationReader)
        QVERIFY(!turned);
}

// Why a file gave no picture, and whether that says something about its bytes
// (Rejected: a failure worth storing) or not (Unavailable: try again).
void tst_loadingpipeline::loadTellsWhyAFileGaveNoPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // how the file stands
    QTest::addColumn<QByteArray>("bytes"); // for kind "bytes"
    QTest::addColumn<int>("expected"); // imageLoader::status

    using status = imageLoader::status;
    QTest::newRow("photo") << "kite.jpg"
                           << "photo" << QByteArray() << int(status::Decoded);
    QTest::newRow("missing") << "gone.jpg"
                             << "missing" << QByteArray() << int(status::Missing);
    QTest::newRow("folder") << "folder.jpg"
                            << "folder" << QByteArray() << int(status::NotRegular);
    QTest::newRow("FIFO") << "fifo.png"
                          << "fifo" << QByteArray() << int(status::NotRegular);
    QTest::newRow("name not valid UTF-8") << "bad"
                                          << "bad name" << QByteArray() << int(status::UnusableName);
    // The file ends with the same bytes, size and time as before, and still the read must be
    // reported as Changed, because garbage stood there in between.
    QTest::newRow("rewritten while read") << "kite.jpg"
                                          << "rewrite" << QByteArray() << int(status::Changed);
    QTest::newRow("garbage") << "garbage.jpg"
                             << "bytes" << QByteArray(4000, 'x') << int(status::NotAPicture);
    // Here empty bytes mean a file of length zero. It was read whole, so it counts as no picture
    // and not as something to try again.
    QTest::newRow("empty") << "empty.png"
                           << "bytes" << QByteArray() << int(status::NotAPicture);
    QTest::newRow("JPEG declaring 65000x65000")
        << "huge.jpg"
        << "bytes" << craftedJpeg::make(65000, 65000, true, craftedJpeg::sampling::Half, 1600) << int(status::TooLarge);
}

void tst_loadingpipeline::loadTellsWhyAFileGaveNoPicture()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(int, expected);

    QString path = m_tmp->filePath(name);
    // The kind "missing" matches none of these branches, so nothing is created under the path.
    // "bad name" gets its path further down.
    if (kind == QLatin1String("photo") || kind == QLatin1String("rewrite"))
        QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), m_tmp->path(), { name }), QStringList { path });
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(fifoGuard::make(path));
    else if (kind == QLatin1String("bytes"))
        QVERIFY(writeFile(path, bytes));
    if (kind == QLatin1String("bad name")) {
        // As the folder scan spells the byte 0xff of a name: no file name gives it back.
        path = m_tmp->filePath(QStringLiteral("bad")) + QChar(0xDCFF) + QStringLiteral(".jpg");
        QVERIFY(!imageFileList::isUsablePath(path));
    }

    // Both counters run on for the whole process, so the test looks at how far each one moves
    // across a single load.
    const quint64 decodedBefore = imageLoader::filesDecoded();
    const quint64 failedBefore = imageLoader::filesFailed();
    thumbnail record;
    rawConverter raw;
    fileState state;
    imageLoader::status result = imageLoader::status::Decoded;
    if (kind == QLatin1String("rewrite")) {
        disturbedFile = path;
        imageFile::setReadObserver(rewriteWhileRead);
    }
    QVERIFY(fifoGuard::returnsWithoutWaiting(
        path, [&] { result = imageLoader::loadImage(path, false, 128, raw, record, &state); }));
    imageFile::setReadObserver(nullptr);

    // The texts are compared first, so a mismatch is reported in words; the numbers after them
    // catch two statuses that share a text.
    QCOMPARE(imageLoader::describe(result), imageLoader::describe(imageLoader::status(expected)));
    QCOMPARE(int(result), expected);
    const bool decoded = result == imageLoader::status::Decoded;
    QCOMPARE(imageLoader::describe(result).isEmpty(), decoded);
    // loadImage itself leaves the picture null when it fails. The failure picture that a loaded
    // collection shows is not put there by this call.
    QCOMPARE(record.image.isNull(), !decoded);
    QCOMPARE(imageLoader::filesDecoded() - decodedBefore, quint64(decoded ? 1 : 0));
    // Each load moves exactly one of the two counters, by one.
    QCOMPARE(imageLoader::filesFailed() - failedBefore, quint64(decoded ? 0 : 1));
    // Only bytes read whole say anything: then the state names them.
    const imageLoader::outcome outcome = imageLoader::outcomeOf(result);
    // True for the photo and for the "bytes" rows, where the file was read to its end undisturbed.
    // For a missing file, a folder, a FIFO, an unusable name or a rewrite it is false: the outcome
    // is then Unavailable and the state must stay invalid.
    const bool aboutTheBytes = decoded || kind == QLatin1String("bytes");
    QCOMPARE(outcome,
        decoded ? imageLoader::outcome::Decoded
                : (aboutTheBytes ? imageLoader::outcome::Rejected : imageLoader::outcome::Unavailable));
    QCOMPARE(state.isValid(), aboutTheBytes);
}

// The worker sorts the file orders after a load, so that the GUI does not sort
// a large collection; they are handed out only while they fit the list.
void tst_loadingpipeline::loadPreparesTheFileOrders()
{
    const QString folder = photoFolder(QStringLiteral("orders"));
    // Two files of one size.
    QVERIFY(QFile::copy(folder + QStringLiteral("/coffee.jpg"), folder + QStringLiteral("/Coffee copy.jpg")));
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Dates against the name order, two of them equal.
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 0));
    // Each file is a minute older than the one before it, and the last two share a time: five
    // files get 0, -60, -120, -180 and -180 seconds. Date order is thus nearly the reverse of name
    // order, with one tie to settle.
    for (qsizetype i = 0; i < names.size(); ++i)
        setModified(folder + QLatin1Char('/') + names.at(i), base.addSecs(-60 * std::min<qsizetype>(i, names.size() - 2)));

    workerHarness h;
    QVERIFY(h.selectFolders({ folder }));
    h.worker.load(false);
    QVERIFY(h.waitFor(QStringLiteral("loadCompleted")));
    h.settle();

    QMutexLocker lock(&h.set.listMutex);
    const workingSet::preparedOrders &prepared = h.set.prepared;
    QVERIFY(prepared.valid);
    // source is the list from which the orders were made. Comparing it with byName shows that they
    // belong to the list as it stands now.
    QCOMPARE(prepared.source, h.set.byName);
    QCOMPARE(prepared.byName.size(), names.size());
    // Checks neighbours only, which is enough to prove a whole list sorted: names and dates must
    // not fall, sizes must not rise.
    for (qsizetype i = 1; i < prepared.byName.size(); ++i) {
        QVERIFY(QString::localeAwareCompare(
                    prepared.byName.at(i - 1)->displayName(), prepared.byName.at(i)->displayName())
            <= 0);
        const QDateTime earlier = prepared.byDate.at(i - 1)->fileInfo.lastModified();
        const QDateTime later = prepared.byDate.at(i)->fileInfo.lastModified();
        QVERIFY(earlier <= later);
        // Equal dates keep the load order.
        if (earlier == later)
            QVERIFY(prepared.source.indexOf(prepared.byDate.at(i - 1)) < prepared.source.indexOf(prepared.byDate.at(i)));
        // Largest first. The two coffee files have the same size, so equal neighbours must be
        // allowed.
        QVERIFY(prepared.bySize.at(i - 1)->sortSize() >= prepared.bySize.at(i)->sortSize());
    }

    // The orders the GUI's thread made before, from the records themselves.
    QList<thumbnail *> byName = prepared.source, byDate = prepared.source, bySize = prepared.source;
    // The same lists sorted here must match element by element, so ties have to fall the same way
    // in both places.
    collectionOrder::sortByName(byName);
    collectionOrder::sortByDate(byDate);
    collectionOrder::sortBySize(bySize);
    QCOMPARE(prepared.byName, byName);
    QCOMPARE(prepared.byDate, byDate);
    QCOMPARE(prepared.bySize, bySize);

    // Any change of the list since makes them stale.
    const workingSet::preparedOrders kept = h.set.prepared;
    // The list's contents are untouched, but the orders were made before this call, so they must
    // no longer be handed out.
    h.set.listChanged();
    QVERIFY(!h.set.takePreparedOrders().valid);
    // Puts the saved copy back before the next attempt, since taking the orders can empty the
    // set's own.
    h.set.prepared = kept;
    h.set.byName.swapItemsAt(0, 1);
    QVERIFY(!h.set.takePreparedOrders().valid);
    h.set.byName.swapItemsAt(0, 1);
    h.set.prepared = kept;
    // byName is in its old order again and the version is brought up to date, so the orders fit
    // and are handed out. Taking them leaves the set with none, so they can be taken only once.
    h.set.prepared.version = h.set.listVersion;
    QVERIFY(h.set.takePreparedOrders().valid);
    QVERIFY(!h.set.prepared.valid);
}

// Supplies main() with the application object and runs the private slots as tests. The moc file
// has to be included below because a class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_MAIN(tst_loadingpipeline)
#include "tst_loadingpipeline.moc"
