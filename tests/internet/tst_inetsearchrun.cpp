/*
 * Drives the worker through whole internet searches against a test server and checks the signals,
 * the working set and the requests that come of them. runHarness joins a worker to a working set,
 * logs its signals by name and makes the asynchronous inetLoad() look like a call that returns at
 * the closing signal. A test prepares the server, builds the harness on it, sets the result counts
 * and searches. Where it then reads the set's records, it holds listMutex.
 */
#include "photoservicetestserver.h"
#include "testsupport.h"

#include "collection/vorlaneworker.h"
#include "collection/workingset.h"
#include "features/features.h"
#include "imaging/imageerror.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutexLocker>
#include <QtTest>

namespace
{

// The worker and its working set as the view owns them, with the final
// signals of the internet commands logged in order.
struct runHarness : QObject {
    // Declared before the worker, which is given its address: members are destroyed in reverse
    // order, so the set outlives the worker.
    workingSet set;
    vorlaneWorker worker;
    QStringList log;
    // The text of the latest failure. A later search that succeeds does not clear it.
    QString failure;

    explicit runHarness(const photoServiceTestServer &server)
    {
        worker.init(&set);
        worker.setInternetServices(server.services(QStringLiteral("the-key"), QStringLiteral("the-app")));
        // Builds a slot that logs one name. The lambda keeps only the pointer, which holds because
        // the names are string literals. Passing this as the context runs the slots in the
        // harness's thread, so the log is written from one thread only.
        const auto note = [this](const char *name) { return [this, name] { log << QString::fromLatin1(name); }; };
        connect(&worker, &vorlaneWorker::loadingStarted, this, note("loadingStarted"));
        connect(&worker, &vorlaneWorker::inetLoadCompleted, this, note("inetLoadCompleted"));
        connect(&worker, &vorlaneWorker::inetLoadAborted, this, note("inetLoadAborted"));
        connect(&worker, &vorlaneWorker::inetLoadSimilarCompleted, this, note("inetLoadSimilarCompleted"));
        connect(&worker, &vorlaneWorker::inetLoadSimilarAborted, this, note("inetLoadSimilarAborted"));
        connect(&worker, &vorlaneWorker::inetLoadFailed, this, [this](const QString &text) {
            failure = text;
            log << QStringLiteral("inetLoadFailed");
        });
    }
    // Stops the worker while the log and the set still exist; the members are destroyed only after
    // this body.
    ~runHarness() override { worker.stop(); }

    // Returns true once a closing signal has come, be it completed, aborted or failed, so the
    // caller still has to look at last(). False means that nothing ended the search within 60
    // seconds. loadingStarted does not count, as it lacks the "inetLoad" prefix.
    bool search(bool similar, bool yahoo, const QString &text)
    {
        // Only entries from here on count. On a second search with the same harness the first
        // one's closing signal would otherwise end the wait at once.
        const qsizetype before = log.size();
        worker.setSearchText(text);
        worker.inetLoad(similar, yahoo);
        return QTest::qWaitFor(
            [&] {
                for (qsizetype i = before; i < log.size(); ++i) {
                    if (log.at(i).startsWith(QLatin1String("inetLoad")))
                        return true;
                }
                return false;
            },
            60000);
    }
    // An empty log gives an empty string, because QList::last() must not be called on an empty
    // list.
    QString last() const { return log.isEmpty() ? QString() : log.last(); }
};

} // namespace

class tst_inetsearchrun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainSearch_data();
    void plainSearch();
    void searchByExample();
    void failureIsReported();
    void nothingFound();
};

void tst_inetsearchrun::initTestCase()
{
    // Test mode sends QStandardPaths to separate locations, away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // Static, so that the directory lasts for all the slots and not just for this one.
    static QTemporaryDir cache;
    testsupport::useCacheDir(cache.path());
}

void tst_inetsearchrun::plainSearch_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::newRow("flickr") << false;
    QTest::newRow("yahoo") << true;
}

void tst_inetsearchrun::plainSearch()
{
    QFETCH(bool, yahoo);
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(12));
    // The fourth picture, counted from 0, arrives as something that is no JPEG; it makes the
    // difference between twelve found and eleven loaded below.
    server.setPictureBehaviour(3, photoServiceTestServer::NotJpeg);
    runHarness run(server);
    // A folder selection before the search.
    QTemporaryDir photos;
    testsupport::copyFiles(testsupport::photosDir(), photos.path(), { QStringLiteral("coffee.jpg") });
    run.worker.changeDirs({}, { photos.path() }, false);
    // Being idle is not enough, since the worker may not have begun yet; the file list shows that
    // the folder was really taken in.
    QTRY_VERIFY_WITH_TIMEOUT(run.worker.isIdle() && !run.worker.files().isEmpty(), 30000);

    run.worker.setResultCounts(30, 90, 10);
    QVERIFY(run.search(false, yahoo, QStringLiteral("red sky")));
    // The log covers the harness's whole life, so the folder load above must not have added an
    // entry either.
    QCOMPARE(run.log, (QStringList { "loadingStarted", "inetLoadCompleted" }));
    // The closing signal may come before the worker has settled, so wait for that before reading
    // its state.
    QTRY_VERIFY(run.worker.isIdle());

    QMutexLocker lock(&run.set.listMutex);
    // Twelve found, one picture undecodable: eleven records, and the bar ends at eleven.
    QCOMPARE(run.set.allThumbs.size(), size_t(11));
    QCOMPARE(run.set.byName.size(), 11);
    QCOMPARE(run.set.expectedCount, 11u);
    QVERIFY(run.set.mapSide >= 4);
    for (const thumbnail *record : std::as_const(run.set.byName)) {
        QVERIFY(record->testFlag(thumbnail::InternetImage));
        QCOMPARE(record->testFlag(thumbnail::YahooImage), yahoo);
        QVERIFY(record->testFlag(thumbnail::FeaturesValid));
    }
    QCOMPARE(run.worker.inetDownloadFailures().size(), 1);
    if (!yahoo) {
        // A record is named after its page on the site of the search that found it, whatever the settings say later.
        internetServices changed = run.worker.internetServicesInUse();
        changed.flickrSiteAddress = QStringLiteral("https://elsewhere.example");
        run.worker.setInternetServices(changed);
        for (const thumbnail *record : std::as_const(run.set.byName)) {
            QCOMPARE(record->displayName(),
                server.siteAddress() + QStringLiteral("/photos/") + record->flickrPhoto.owner + QLatin1Char('/')
                    + record->flickrPhoto.id);
        }
    }
    // The folder selection is gone; the query went out once.
    QVERIFY(run.worker.files().isEmpty());
    QCOMPARE(run.worker.files().fileCount(), 0);
    // Twelve photos fit on the first result page, so there is no second request.
    QCOMPARE(server.searchRequests().size(), 1);
}

void tst_inetsearchrun::searchByExample()
{
    const QStringList files = testsupport::photoFiles(37);
    photoServiceTestServer server;
    server.setPhotos(files);
    runHarness run(server);

    // The example is the picture the server makes of the 20th photo.
    const int target = 20;
    QImage picture = QImage(files.at(target)).scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The example goes through JPEG coding and back, so that it carries the same coding losses as
    // the picture the worker will download.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    thumbnail example;
    QVERIFY(example.image.loadFromData(jpeg, "JPG"));
    example.image = scaleToThumbnail(example.image, 128);
    example.fileInfo = QFileInfo(files.at(target));
    example.setFlag(thumbnail::Present);
    // The features are taken from the picture as it is now, so this has to follow the decoding and
    // the scaling.
    computeFeatures(example, featureAlpha::Ignore);
    {
        // The block lets go of the mutex before the search starts, as the worker needs the set
        // during it.
        QMutexLocker lock(&run.set.listMutex);
        run.set.similarityResults.addExample(example);
    }

    run.worker.setResultCounts(10, 37, 5);
    QVERIFY(run.search(true, false, QStringLiteral("kay")));
    QCOMPARE(run.last(), QStringLiteral("inetLoadSimilarCompleted"));
    QMutexLocker lock(&run.set.listMutex);
    QCOMPARE(run.set.similarityResults.resultCount(), 5);
    std::list<thumbnail> ranked;
    QList<thumbnail *> order;
    run.set.similarityResults.takeResults(ranked, order);
    // The server numbers its photos from 1000, so photo 20 has the id 1020, and the picture most
    // like the example must come first.
    QCOMPARE(order.first()->flickrPhoto.id, QString::number(1000 + target));
    // The plain working set was left alone.
    QVERIFY(run.set.allThumbs.empty());
}

void tst_inetsearchrun::failureIsReported()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(3));
    // Page 0 stands for the pages that have no behaviour of their own, here all of them.
    server.setPageBehaviour(0, photoServiceTestServer::ServiceFail);
    runHarness run(server);
    run.worker.setResultCounts(30, 90, 10);
    QVERIFY(run.search(false, false, QStringLiteral("sky")));
    QCOMPARE(run.last(), QStringLiteral("inetLoadFailed"));
    QCOMPARE(run.failure, QStringLiteral("Invalid API Key (Key has invalid format)"));

    // The next search starts with a clean report.
    server.setPageBehaviour(0, photoServiceTestServer::Normal);
    // The same harness and worker are used again on purpose, so anything left from the failed
    // search would show.
    QVERIFY(run.search(false, false, QStringLiteral("sky")));
    QCOMPARE(run.last(), QStringLiteral("inetLoadCompleted"));
}

void tst_inetsearchrun::nothingFound()
{
    photoServiceTestServer server;
    // The server was given no photos. Finding nothing counts as a completed search, not as a
    // failure, and no picture is asked for.
    runHarness run(server);
    run.worker.setResultCounts(30, 90, 10);
    QVERIFY(run.search(false, false, QStringLiteral("nothing")));
    QCOMPARE(run.last(), QStringLiteral("inetLoadCompleted"));
    QVERIFY(server.pictureRequests().isEmpty());
    QMutexLocker lock(&run.set.listMutex);
    QVERIFY(run.set.allThumbs.empty());
}

// Guiless means a QCoreApplication: images can be decoded and scaled without a display.
QTEST_GUILESS_MAIN(tst_inetsearchrun)
#include "tst_inetsearchrun.moc"
