#include "workerharness.h"

#include "collection/imageloader.h"
#include "record/picturecache.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace
{

// The bytes of every data file of one cache folder, in a stable order (the
// file names are drawn at random).
QList<QByteArray> cacheFiles(const QString &cacheRoot, const QString &folder, const QString &pattern)
{
    QList<QByteArray> contents;
    const QDir dir(cacheRoot + QLatin1Char('/') + folder);
    for (const QString &name : dir.entryList({ pattern }, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            contents << file.readAll();
    }
    std::sort(contents.begin(), contents.end());
    return contents;
}

struct loadedRecord {
    QString path;
    quint32 flags = 0;
    QList<double> features;
    QByteArray jpeg;

    bool operator==(const loadedRecord &other) const
    {
        return path == other.path && flags == other.flags && features == other.features && jpeg == other.jpeg;
    }
};

// The records in the order they were published.
QList<loadedRecord> publishedRecords(workerHarness &h)
{
    QMutexLocker lock(&h.set.listMutex);
    QList<loadedRecord> records;
    for (const thumbnail &t : h.set.allThumbs) {
        loadedRecord r;
        r.path = t.fileInfo.absoluteFilePath();
        r.flags = t.flags;
        r.features = QList<double>(std::begin(t.features), std::end(t.features));
        r.jpeg = t.jpegBytes();
        records << r;
    }
    return records;
}

} // namespace

// Loads spread over a pool of threads: the same records, database files and
// arrangement whatever the number of threads, aborts that publish nothing
// half-done, and the cache the full thumbnails are decoded into.
class tst_parallelload : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sameResultsForEveryThreadCount();
    void abortAtARandomMoment();
    void droppedPictureDecodesAsAWarmStart();
    void smallPictureIsMadeWhenFirstAsked();
    void storedBytesOutliveTheirFile();
    void bytesStayInMemoryWhenDescriptorsRunShort();
    void cacheStaysWithinItsBound();

private:
    QString cacheRoot(const QString &name) const { return m_tmp->filePath(QStringLiteral("cache-") + name); }

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_folder;
};

void tst_parallelload::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    // Three copies of every photo under other names plus a file that is no
    // picture: enough work for every thread, and a load failure among it.
    m_folder = m_tmp->filePath(QStringLiteral("photos"));
    for (const QString &prefix : { QStringLiteral("a-"), QStringLiteral("b-"), QStringLiteral("c-") }) {
        const QDir photos(testsupport::photosDir());
        QDir().mkpath(m_folder);
        for (const QString &name : photos.entryList(QDir::Files))
            QVERIFY(QFile::copy(photos.filePath(name), m_folder + QLatin1Char('/') + prefix + name));
    }
    QFile broken(m_folder + QStringLiteral("/b-broken.jpg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(3000, 'x'));
}

void tst_parallelload::cleanup()
{
    pictureCache::instance().setCapacity(pictureCache::DefaultCapacityMegabytes * 1024 * 1024);
}

void tst_parallelload::sameResultsForEveryThreadCount()
{
    QList<loadedRecord> reference;
    QList<loadedRecord> referenceWarm;
    QMap<QString, QPoint> referencePositions;
    QList<QByteArray> referenceDatabase;
    QList<QByteArray> referenceSort;
    for (int threads : { 1, 2, 4 }) {
        const QString root = cacheRoot(QString::number(threads));
        testsupport::useCacheDir(root);
        workerHarness h;
        h.worker.setLoadThreads(threads);
        QVERIFY(h.selectFolders({ m_folder }));
        QVERIFY(h.loadAll());
        const QList<loadedRecord> records = publishedRecords(h);
        QCOMPARE(records.size(), 3 * 37 + 1);
        QVERIFY(h.sortAndSave());
        const QMap<QString, QPoint> positions = h.positions();
        const QList<QByteArray> database = cacheFiles(root, QStringLiteral("thumbscache"), QStringLiteral("cs*"));
        const QList<QByteArray> sort = cacheFiles(root, QStringLiteral("sortcache"), QStringLiteral("cs*"));
        QCOMPARE(database.size(), 1);
        QCOMPARE(sort.size(), 1);

        if (threads == 1) {
            reference = records;
            referencePositions = positions;
            referenceDatabase = database;
            referenceSort = sort;
            continue;
        }
        QVERIFY2(records == reference, qPrintable(QStringLiteral("%1 threads").arg(threads)));
        QCOMPARE(positions, referencePositions);
        QVERIFY(database == referenceDatabase);
        QVERIFY(sort == referenceSort);

        // A warm start on as many threads restores the same records (its
        // flags are those of a record read back, the same for every count).
        QVERIFY(h.loadAll(true));
        QList<loadedRecord> warm = publishedRecords(h);
        if (threads == 2)
            referenceWarm = warm;
        QVERIFY(warm == referenceWarm);
        for (qsizetype i = 0; i < warm.size(); ++i) {
            warm[i].flags = reference.at(i).flags;
            // A failure's picture is encoded only when its database is written.
            if (reference.at(i).jpeg.isEmpty())
                warm[i].jpeg.clear();
            QVERIFY2(warm.at(i) == reference.at(i), qPrintable(warm.at(i).path));
        }
        QCOMPARE(h.positions(), referencePositions);
    }
}

void tst_parallelload::abortAtARandomMoment()
{
    // The complete load, for the order and contents an aborted one must keep to.
    testsupport::useCacheDir(cacheRoot(QStringLiteral("reference")));
    QList<loadedRecord> complete;
    qint64 duration = 0;
    {
        workerHarness h;
        h.worker.setLoadThreads(1);
        QVERIFY(h.selectFolders({ m_folder }));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(h.loadAll());
        duration = timer.elapsed();
        complete = publishedRecords(h);
    }

    for (int round = 0; round < 4; ++round) {
        testsupport::useCacheDir(cacheRoot(QStringLiteral("abort-%1").arg(round)));
        workerHarness h;
        h.worker.setLoadThreads(4);
        QVERIFY(h.selectFolders({ m_folder }));
        // The moment: any time in the first three quarters of a load.
        const int delay = int(QRandomGenerator::global()->bounded(std::max<qint64>(duration * 3 / 4, 1)));
        h.worker.load(false);
        QTest::qWait(delay);
        h.worker.abort();
        // A load quicker than the moment completes instead.
        QTRY_VERIFY_WITH_TIMEOUT(
            h.signals_.contains(QStringLiteral("loadAborted")) || h.signals_.contains(QStringLiteral("loadCompleted")),
            60000);
        h.settle();

        // What was published is a complete prefix of the complete load.
        const QList<loadedRecord> published = publishedRecords(h);
        QVERIFY2(published.size() <= complete.size(), qPrintable(QString::number(delay)));
        QVERIFY(published == complete.mid(0, published.size()));
        {
            QMutexLocker lock(&h.set.listMutex);
            for (const thumbnail &t : h.set.allThumbs) {
                QVERIFY(t.testFlag(thumbnail::Present));
                QVERIFY(t.hasPicture());
                QVERIFY(t.testFlag(thumbnail::LoadFailed) || !t.smallPicture().isNull());
            }
        }

        QVERIFY(h.loadAll());
        // An abort after the last record still lets the folder's database be
        // written; the load after it then reads the failed file's record back
        // with the stored bytes of its failure picture, which a decode leaves out.
        QList<loadedRecord> again = publishedRecords(h);
        QCOMPARE(again.size(), complete.size());
        for (int i = 0; i < again.size(); ++i) {
            if (again[i].flags & thumbnail::LoadFailed)
                again[i].jpeg = complete[i].jpeg;
        }
        QVERIFY(again == complete);
    }
}

void tst_parallelload::droppedPictureDecodesAsAWarmStart()
{
    testsupport::useCacheDir(cacheRoot(QStringLiteral("decode")));
    const QString coffee = m_folder + QStringLiteral("/a-coffee.jpg");
    thumbnail cold;
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ m_folder }));
        QVERIFY(h.loadAll());
        QMutexLocker lock(&h.set.listMutex);
        for (const thumbnail &t : h.set.allThumbs) {
            if (t.fileInfo.absoluteFilePath() == coffee)
                cold = t;
        }
    }
    // A cold load keeps the bytes it made in its scratch file, not in memory.
    QVERIFY(cold.jpegData.isEmpty());
    QVERIFY(cold.keepsBytesInFile());
    const QByteArray coldBytes = cold.jpegBytes();
    QVERIFY(!coldBytes.isEmpty());
    QVERIFY(cold.image.isNull());
    // Fresh from the file, the cache holds the picture the bytes were encoded from.
    QVERIFY(pictureCache::instance().contains(cold.storedBytes()));
    QCOMPARE(cold.pictureSize(), cold.picture().size());

    pictureCache::instance().remove(cold.storedBytes());
    QVERIFY(!pictureCache::instance().contains(cold.storedBytes()));
    const QImage redrawn = cold.pictureForSide(cold.pictureSize().width());

    pictureCache::instance().clear();
    workerHarness warm;
    QVERIFY(warm.selectFolders({ m_folder }));
    QVERIFY(warm.loadAll());
    QImage restored;
    {
        QMutexLocker lock(&warm.set.listMutex);
        for (const thumbnail &t : warm.set.allThumbs) {
            if (t.fileInfo.absoluteFilePath() == coffee) {
                QCOMPARE(t.jpegBytes(), coldBytes);
                QCOMPARE(t.smallPicture(), cold.smallPicture());
                restored = t.picture();
            }
        }
    }
    QVERIFY(!restored.isNull());
    QCOMPARE(redrawn.format(), QImage::Format_RGB32);
    QCOMPARE(redrawn, restored);
    QCOMPARE(redrawn, pictureCache::decode(coldBytes));
}

void tst_parallelload::smallPictureIsMadeWhenFirstAsked()
{
    testsupport::useCacheDir(cacheRoot(QStringLiteral("small")));
    {
        workerHarness cold;
        QVERIFY(cold.selectFolders({ m_folder }));
        QVERIFY(cold.loadAll());
    }
    // As vorlane-cli loads: nothing decodes the small pictures but the asking.
    workerHarness h;
    h.worker.setSmallPicturesAfterLoad(false);
    QVERIFY(h.selectFolders({ m_folder }));
    QVERIFY(h.loadAll());
    QMutexLocker lock(&h.set.listMutex);
    std::vector<const thumbnail *> records;
    for (const thumbnail &t : h.set.allThumbs) {
        if (t.testFlag(thumbnail::LoadFailed))
            continue;
        // The warm start read the size from the header and decoded nothing.
        QVERIFY(t.readySmallPicture().isNull());
        QSize size;
        const QImage expected = imageLoader::loadSmallPicture(t.jpegBytes(), thumbnail::SmallPictureSide, &size);
        QVERIFY(!expected.isNull());
        QCOMPARE(t.pictureSize(), size);
        QCOMPARE(t.smallPictureSide(), std::max(expected.width(), expected.height()));
        records.push_back(&t);
    }
    QCOMPARE(int(records.size()), 3 * 37);

    // Threads that ask for the same records at once all get the one picture.
    std::vector<std::vector<QImage>> seen(3);
    std::vector<std::thread> threads;
    for (std::vector<QImage> &pictures : seen) {
        threads.emplace_back([&records, &pictures] {
            for (const thumbnail *t : records)
                pictures.push_back(t->pictureForSide(t->smallPictureSide()));
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (size_t i = 0; i < records.size(); ++i) {
        const thumbnail &t = *records[i];
        const QImage expected = imageLoader::loadSmallPicture(t.jpegBytes(), thumbnail::SmallPictureSide, nullptr);
        QCOMPARE(t.readySmallPicture(), expected);
        for (const std::vector<QImage> &pictures : seen)
            QVERIFY(pictures[i].constBits() == t.readySmallPicture().constBits());
        // A copy keeps the decoded picture; larger cells draw the full one.
        QCOMPARE(thumbnail(t).readySmallPicture(), expected);
        QCOMPARE(t.pictureForSide(t.smallPictureSide() + 1), t.picture());
    }

    // As the program loads: once every record is shown, the load decodes
    // their small pictures on every thread.
    for (int threads : { 1, 3 }) {
        workerHarness shown;
        shown.worker.setLoadThreads(threads);
        QVERIFY(shown.selectFolders({ m_folder }));
        QVERIFY(shown.loadAll());
        QMutexLocker shownLock(&shown.set.listMutex);
        for (const thumbnail &t : shown.set.allThumbs) {
            if (!t.testFlag(thumbnail::LoadFailed)) {
                QCOMPARE(t.readySmallPicture(),
                    imageLoader::loadSmallPicture(t.jpegBytes(), thumbnail::SmallPictureSide, nullptr));
            }
        }
    }
}

void tst_parallelload::storedBytesOutliveTheirFile()
{
    // A cold load and a warm start in a cache of their own: the bytes the cold
    // load made by path, the database file, and the warm start's records.
    struct warmStart {
        QMap<QString, QByteArray> coldBytes;
        QString database;
        QList<thumbnail> records;
    };
    auto start = [this](const QString &name, warmStart &result) {
        const QString root = cacheRoot(name);
        testsupport::useCacheDir(root);
        {
            workerHarness cold;
            QVERIFY(cold.selectFolders({ m_folder }));
            QVERIFY(cold.loadAll());
            QMutexLocker lock(&cold.set.listMutex);
            for (const thumbnail &t : cold.set.allThumbs)
                result.coldBytes.insert(t.fileInfo.absoluteFilePath(), t.jpegBytes());
        }
        const QDir databases(root + QStringLiteral("/thumbscache"));
        const QStringList files = databases.entryList({ QStringLiteral("cs*") }, QDir::Files);
        QCOMPARE(files.size(), 1);
        result.database = databases.filePath(files.first());
        workerHarness warm;
        // Nothing read from the file before the test cuts it.
        warm.worker.setSmallPicturesAfterLoad(false);
        QVERIFY(warm.selectFolders({ m_folder }));
        QVERIFY(warm.loadAll());
        QMutexLocker lock(&warm.set.listMutex);
        for (const thumbnail &t : warm.set.allThumbs)
            result.records << t;
        QCOMPARE(result.records.size(), result.coldBytes.size());
    };

    // Another process replaces the database: the records read before keep
    // their own bytes, which were never in memory.
    warmStart replaced;
    start(QStringLiteral("replaced"), replaced);
    const QString other = replaced.database + QStringLiteral(".other");
    QFile garbage(other);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(100000, 'x'));
    garbage.close();
    QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(replaced.database).constData()) == 0);
    pictureCache::instance().clear();
    for (const thumbnail &t : std::as_const(replaced.records)) {
        // The failure's record keeps the bytes of its failure picture, which
        // the cold load left out.
        if (t.testFlag(thumbnail::LoadFailed))
            continue;
        const QByteArray cold = replaced.coldBytes.value(t.fileInfo.absoluteFilePath());
        QVERIFY(t.jpegData.isEmpty());
        QVERIFY(t.keepsBytesInFile());
        QCOMPARE(t.jpegBytes(), cold);
        QCOMPARE(t.picture(), pictureCache::decode(cold));
    }

    // An outsider cuts the file short under the records: no bytes and no
    // picture, and nothing worse (the view draws the record's colour). The
    // next load finds no database and reads every image again.
    warmStart cut;
    start(QStringLiteral("cut"), cut);
    QVERIFY(QFile::resize(cut.database, 0));
    pictureCache::instance().clear();
    for (const thumbnail &t : std::as_const(cut.records)) {
        QVERIFY(t.hasPicture());
        QVERIFY(t.jpegBytes().isEmpty());
        QVERIFY(t.picture().isNull());
        QVERIFY(t.smallPicture().isNull());
        QVERIFY(t.pictureForSide(1).isNull());
    }
    workerHarness again;
    QVERIFY(again.selectFolders({ m_folder }));
    QVERIFY(again.loadAll());
    QMutexLocker lock(&again.set.listMutex);
    for (const thumbnail &t : again.set.allThumbs) {
        if (!t.testFlag(thumbnail::LoadFailed))
            QCOMPARE(t.jpegBytes(), cut.coldBytes.value(t.fileInfo.absoluteFilePath()));
    }
}

void tst_parallelload::bytesStayInMemoryWhenDescriptorsRunShort()
{
    testsupport::useCacheDir(cacheRoot(QStringLiteral("descriptors")));
    QList<loadedRecord> cold;
    {
        workerHarness h;
        QVERIFY(h.selectFolders({ m_folder }));
        QVERIFY(h.loadAll());
        cold = publishedRecords(h);
    }
    // Half of the descriptors the process may have are taken (under a lower
    // limit than usual, so that taking them is quick).
    struct rlimit limits;
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &limits) == 0);
    const struct rlimit usual = limits;
    std::vector<int> taken;
    taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    limits.rlim_cur = std::min<rlim_t>(limits.rlim_cur, rlim_t(taken.front()) * 2 + 256);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &limits) == 0);
    while (taken.back() >= 0 && rlim_t(taken.back()) < limits.rlim_cur / 2)
        taken.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    workerHarness h;
    QVERIFY(h.selectFolders({ m_folder }));
    const bool loaded = h.loadAll();
    for (int descriptor : taken)
        ::close(descriptor);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &usual) == 0);
    QVERIFY(taken.back() >= 0);
    QVERIFY(loaded);
    QCOMPARE(publishedRecords(h).size(), cold.size());
    QMutexLocker lock(&h.set.listMutex);
    for (const thumbnail &t : h.set.allThumbs) {
        QVERIFY(!t.keepsBytesInFile());
        QVERIFY(!t.jpegData.isEmpty());
    }
}

void tst_parallelload::cacheStaysWithinItsBound()
{
    testsupport::useCacheDir(cacheRoot(QStringLiteral("bound")));
    workerHarness h;
    QVERIFY(h.selectFolders({ m_folder }));
    QVERIFY(h.loadAll());
    QList<thumbnail> records;
    {
        QMutexLocker lock(&h.set.listMutex);
        for (const thumbnail &t : h.set.allThumbs) {
            if (t.keepsBytesInFile())
                records << t;
        }
    }
    QVERIFY(records.size() > 20);

    pictureCache &cache = pictureCache::instance();
    const qint64 bound = 5 * records.first().picture().sizeInBytes();
    cache.setCapacity(bound);
    QVERIFY(cache.size() <= bound);
    for (const thumbnail &t : std::as_const(records)) {
        QVERIFY(!t.picture().isNull());
        QVERIFY(cache.size() <= bound);
        QVERIFY(cache.contains(t.storedBytes()));
        // The least recently used goes first: touching a picture keeps it.
        QVERIFY(!records.first().picture().isNull());
        QVERIFY(cache.contains(records.first().storedBytes()));
    }
    QVERIFY(cache.count() >= 2);

    // A picture larger than the whole cache is decoded but not kept.
    cache.setCapacity(16);
    QCOMPARE(cache.size(), qint64(0));
    QCOMPARE(records.last().picture(), pictureCache::decode(records.last().jpegBytes()));
    QCOMPARE(cache.count(), 0);
}

QTEST_MAIN(tst_parallelload)
#include "tst_parallelload.moc"
