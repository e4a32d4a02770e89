#include "workerharness.h"

#include "collection/imageloader.h"
#include "collection/loadingpipeline.h"
#include "collection/mastercache.h"
#include "collection/thumbnaildatabase.h"
#include "testsupport.h"

#include <QPainter>
#include <QtTest>

namespace
{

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

void setModified(const QString &path, const QDateTime &when)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// Loading folders of real photos through the worker: the thumbnail database,
// the sort cache, load failures and the search filters.
class tst_loadingpipeline : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void secondLoadComesFromTheCaches();
    void touchingOneFileMakesOneNewRecord();
    void corruptFileInLoadAndSearch();
    void emptiedFolderLosesItsDatabase();
    void reducedJpegSize();
    void filters_data();
    void filters();
    void unwritableCacheRoot();

private:
    QString photoFolder(const QString &name);

    std::unique_ptr<QTemporaryDir> m_tmp;
};

void tst_loadingpipeline::init()
{
    // A fresh cache for every test: each starts from a first run.
    m_tmp = std::make_unique<QTemporaryDir>();
    testsupport::useCacheDir(m_tmp->filePath(QStringLiteral("cache")));
}

QString tst_loadingpipeline::photoFolder(const QString &name)
{
    const QString folder = m_tmp->filePath(name);
    testsupport::copyFiles(testsupport::photosDir(), folder);
    return folder;
}

void tst_loadingpipeline::secondLoadComesFromTheCaches()
{
    const QString folder = photoFolder(QStringLiteral("photos"));
    const int files = QDir(folder).entryList(QDir::Files).size();
    QMap<QString, QPoint> arranged;
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        const quint64 before = imageLoader::decodeCount();
        QVERIFY(h.loadAll());
        QCOMPARE(imageLoader::decodeCount() - before, quint64(files));
        QCOMPARE(int(h.set.allThumbs.size()), files);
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
    QCOMPARE(imageLoader::decodeCount() - before, quint64(0));
    QVERIFY(h.set.arrangementPresent);
    QCOMPARE(h.positions(), arranged);
    QMutexLocker lock(&h.set.listMutex);
    for (const thumbnail &record : h.set.allThumbs) {
        QVERIFY(record.testFlag(thumbnail::FeaturesValid));
        QVERIFY(record.testFlag(thumbnail::Present));
        QVERIFY(!record.picture().isNull());
    }
}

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
        folderKey = h.worker.files().folderKey();
    }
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
    h.worker.stop();

    masterCache sortCache;
    QVERIFY(sortCache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls")));
    QVERIFY(!sortCache.contains(folderKey));

    masterCache thumbsDb;
    QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    thumbnailDatabase database;
    QVERIFY(thumbsDb.read(folder, database));
    QCOMPARE(database.records.size(), QDir(folder).entryList(QDir::Files).size());
    QVERIFY(database.records.contains(newKey));
    QVERIFY(!database.records.contains(oldKey));
}

void tst_loadingpipeline::corruptFileInLoadAndSearch()
{
    const QString folder = m_tmp->filePath(QStringLiteral("mixed"));
    testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("k*.jpg") });
    {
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
    for (const QString &name : QDir(emptied).entryList(QDir::Files))
        QVERIFY(QFile::remove(emptied + QLatin1Char('/') + name));
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ kept, emptied }));
        QVERIFY(h.loadAll());
    }
    masterCache thumbsDb;
    QVERIFY(thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt")));
    QVERIFY(thumbsDb.contains(kept));
    QVERIFY(!thumbsDb.contains(emptied));
}

void tst_loadingpipeline::reducedJpegSize()
{
    const QString dir = m_tmp->filePath(QStringLiteral("sizes"));
    QDir().mkpath(dir);
    QVERIFY(colourPicture(4000, 3000).save(dir + QStringLiteral("/large.jpg"), "JPEG", 90));
    QVERIFY(colourPicture(100, 80).save(dir + QStringLiteral("/small.jpg"), "JPEG", 90));
    QCOMPARE(imageLoader::loadReducedJpeg(dir + QStringLiteral("/large.jpg"), 128).size(), QSize(500, 375));
    // Not larger than the thumbnail: the Qt reader takes it, at its own size.
    QVERIFY(imageLoader::loadReducedJpeg(dir + QStringLiteral("/small.jpg"), 128).isNull());
    thumbnail record;
    rawConverter raw;
    QVERIFY(loadingPipeline::decodeImage(dir + QStringLiteral("/small.jpg"), false, 128, raw, record));
    QCOMPARE(record.image.size(), QSize(128, 102));
}

void tst_loadingpipeline::filters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("colour");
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
    QTest::newRow("portrait") << ""
                              << "" << 1 << 0 << 0 << QStringList { "tall.png" };
    QTest::newRow("landscape") << ""
                               << "" << 2 << 0 << 0 << QStringList { "strip.jpg", "wide.jpg" };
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

    for (int run = 0; run < 2; ++run) {
        workerHarness h;
        QVERIFY(h.selectFolders({ folder }));
        QVERIFY(h.loadAll());
        QCOMPARE(int(h.set.allThumbs.size()), QDir(folder).entryList(QDir::Files).size());
        QVERIFY(!h.set.arrangementPresent);
        QVERIFY(h.sortAndSave());
    }
}

QTEST_MAIN(tst_loadingpipeline)
#include "tst_loadingpipeline.moc"
