/*
 * Runs the thumbnail dispatcher and its loaders against a test picture server on the local machine
 * and checks what arrives, what fails and how many downloads overlap. The tests give the server
 * numbered picture files and build photo descriptions with matching ids and secrets. A helper then
 * drives one dispatcher to its end and keeps the delivered records, the failures and the peak of
 * running downloads for comparison with the server's own counts. The last test uses a loader
 * directly, without a dispatcher, to check which targets it accepts.
 */
#include "photoservicetestserver.h"
#include "testsupport.h"

#include "internet/urlthumbloaddispatcher.h"
#include "internet/urlthumbloader.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtTest>

namespace
{

// Descriptions as the server's search answers hold them.
QList<flickrPhoto> flickrPhotos(int n)
{
    QList<flickrPhoto> photos;
    for (int i = 0; i < n; ++i) {
        flickrPhoto photo;
        // The id carries the index, so a test can tell which picture a record or address belongs
        // to: index 4 gives id 1004, and its address contains "/1004_", the secret and "_m.jpg".
        photo.id = QString::number(1000 + i);
        photo.secret = QString::fromLatin1(photoServiceTestServer::secretOf(i));
        photo.server = QStringLiteral("77");
        photo.farm = QStringLiteral("1");
        photo.owner = QStringLiteral("owner%1").arg(i);
        photos << photo;
    }
    return photos;
}

// Runs a dispatcher over the photos and collects what it hands on.
struct downloadRun {
    QList<thumbnail> delivered;
    // Guards delivered, which the deliver callback fills while an abort check may be reading its
    // size. After the run has finished, the tests read the list without it.
    QMutex mutex;
    int loadedSignals = 0;
    QMap<QString, QString> failures;
    int mostRunning = 0;

    // The dispatcher works on the caller's list itself, not on a copy, and takes the photos out of
    // it; tests check afterwards that it is empty.
    void run(const photoServiceTestServer &server, QList<flickrPhoto> &photos, std::function<bool()> abort = {},
        int timeout = 5000)
    {
        // Declared before the dispatcher, which gets its address, so that it is destroyed after
        // it.
        QList<yahooResult> none;
        urlThumbLoadDispatcher dispatcher;
        dispatcher.setResults(&none, &photos, false);
        dispatcher.setParallel(5);
        dispatcher.setThumbSize(128);
        dispatcher.setTimeout(timeout);
        dispatcher.setPictureServer(server.pictureServer());
        dispatcher.setAbortCheck(std::move(abort));
        dispatcher.setDeliver([this](const thumbnail &record) {
            QMutexLocker lock(&mutex);
            delivered << record;
        });
        // The direct connection counts in the emitting thread at once. A queued call could still
        // be pending when the wait below ends, and the count would be short.
        QObject::connect(
            &dispatcher, &urlThumbLoadDispatcher::loaded, &dispatcher, [this] { ++loadedSignals; },
            Qt::DirectConnection);
        dispatcher.start();
        // Events are still processed while waiting. On a timeout QVERIFY leaves only this
        // function, so failures and mostRunning keep their initial values.
        QVERIFY(QTest::qWaitFor([&] { return dispatcher.isFinished(); }, 60000));
        failures = dispatcher.failures();
        mostRunning = dispatcher.mostRunning();
    }
};

} // namespace

class tst_urlthumbload : public QObject
{
    Q_OBJECT
private slots:
    void twelveWithFiveLoaders();
    void failedDownloads_data();
    void failedDownloads();
    void stalledPictureServer();
    void abortAfterThree();
    void loaderTargets_data();
    void loaderTargets();
};

void tst_urlthumbload::twelveWithFiveLoaders()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(12));
    // The delay keeps downloads open long enough to overlap; with instant answers the peak of five
    // might not be reached.
    server.setDelay(200);
    QList<flickrPhoto> photos = flickrPhotos(12);
    downloadRun run;
    run.run(server, photos);

    QCOMPARE(run.delivered.size(), 12);
    QCOMPARE(run.loadedSignals, 12);
    QVERIFY(run.failures.isEmpty());
    QVERIFY(photos.isEmpty());
    // The peak is checked from both sides: as the dispatcher counted it and as the server saw it.
    QCOMPARE(run.mostRunning, 5);
    QCOMPARE(server.mostOpenPictures(), 5);
    QCOMPARE(server.pictureRequests().size(), 12);
    // Twelve deliveries could still include one photo twice; twelve different ids rule that out.
    QSet<QString> ids;
    for (const thumbnail &record : std::as_const(run.delivered)) {
        ids.insert(record.flickrPhoto.id);
        QVERIFY(record.testFlag(thumbnail::InternetImage));
        QVERIFY(record.testFlag(thumbnail::Present));
        QVERIFY(record.testFlag(thumbnail::FeaturesValid));
        QVERIFY(!record.testFlag(thumbnail::YahooImage));
        QCOMPARE(std::max(record.image.width(), record.image.height()), 128);
    }
    QCOMPARE(ids.size(), 12);
}

void tst_urlthumbload::failedDownloads_data()
{
    QTest::addColumn<int>("behaviour");
    QTest::addColumn<QString>("reason");
    // Each row pairs a server behaviour with a piece of text that the failure reason must contain.
    // The limit in the second row is 20 * 1024 * 1024 = 20971520 bytes.
    QTest::newRow("not a picture") << int(photoServiceTestServer::NotJpeg) << "could not be decoded";
    QTest::newRow("larger than 20 MB") << int(photoServiceTestServer::Oversized) << "larger than 20971520 bytes";
    QTest::newRow("http error") << int(photoServiceTestServer::HttpError) << "HTTP status 500";
    QTest::newRow("closed early") << int(photoServiceTestServer::CloseEarly) << "127.0.0.1";
}

void tst_urlthumbload::failedDownloads()
{
    QFETCH(int, behaviour);
    QFETCH(QString, reason);
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(7));
    // The second and the fifth fail; the loaders that fetched them go on with the next ones.
    server.setPictureBehaviour(1, photoServiceTestServer::Behaviour(behaviour));
    server.setPictureBehaviour(4, photoServiceTestServer::Behaviour(behaviour));
    QList<flickrPhoto> photos = flickrPhotos(7);
    downloadRun run;
    run.run(server, photos);

    // Seven photos less the two failing ones.
    QCOMPARE(run.delivered.size(), 5);
    QCOMPARE(run.loadedSignals, 5);
    QCOMPARE(run.failures.size(), 2);
    for (auto it = run.failures.cbegin(); it != run.failures.cend(); ++it) {
        // The failures are keyed by picture address, so the key shows which photo failed.
        QVERIFY2(it.key().contains(QString::fromLatin1("/1001_" + photoServiceTestServer::secretOf(1) + "_m.jpg"))
                || it.key().contains(QString::fromLatin1("/1004_" + photoServiceTestServer::secretOf(4) + "_m.jpg")),
            qPrintable(it.key()));
        QVERIFY2(it.value().contains(reason), qPrintable(it.value()));
    }
    for (const thumbnail &record : std::as_const(run.delivered)) {
        QVERIFY(record.flickrPhoto.id != QLatin1String("1001") && record.flickrPhoto.id != QLatin1String("1004"));
        QVERIFY(!record.image.isNull());
    }
}

void tst_urlthumbload::stalledPictureServer()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(3));
    // Index -1 stands for no single picture; all three downloads are expected to stall.
    server.setPictureBehaviour(-1, photoServiceTestServer::Stall);
    QList<flickrPhoto> photos = flickrPhotos(3);
    downloadRun run;
    QElapsedTimer clock;
    clock.start();
    run.run(server, photos);
    // No download can give up before the default timeout of run(). With three photos and five
    // loaders the timeouts run side by side, well within the 60 second wait.
    QVERIFY(clock.elapsed() >= 5000);
    QVERIFY(run.delivered.isEmpty());
    QCOMPARE(run.failures.size(), 3);
    for (const QString &reason : std::as_const(run.failures))
        QVERIFY2(reason.contains(QLatin1String("did not answer within 5000 ms")), qPrintable(reason));
}

void tst_urlthumbload::abortAfterThree()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(20));
    server.setDelay(100);
    QList<flickrPhoto> photos = flickrPhotos(20);
    downloadRun run;
    // The abort comes once three pictures are in.
    run.run(server, photos, [&] {
        QMutexLocker lock(&run.mutex);
        return run.delivered.size() >= 3;
    });
    QVERIFY(run.delivered.size() >= 3);
    // When the third picture arrives, at most four of the five loaders still have a download that
    // can complete, so 3 + 4 = 7 is the limit.
    QVERIFY2(run.delivered.size() <= 7, qPrintable(QString::number(run.delivered.size())));
    // Downloads under way were cancelled, which is no failure; none started after the abort.
    QVERIFY(run.failures.isEmpty());
    // Beyond the delivered pictures, at most one cancelled request per loader is allowed: with 3
    // delivered, no more than 8 of the 20 were requested.
    QVERIFY(server.pictureRequests().size() <= run.delivered.size() + 5);
    QVERIFY(photos.isEmpty());
}

void tst_urlthumbload::loaderTargets_data()
{
    QTest::addColumn<bool>("yahoo");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    // The address stays empty here because a flickr photo is described by its own fields, not by a
    // ready address.
    QTest::newRow("flickr photo") << false << QString() << true;
    QTest::newRow("yahoo http thumbnail") << true << "http://127.0.0.1:1/t.jpg" << true;
    QTest::newRow("yahoo empty thumbnail") << true << QString() << false;
    QTest::newRow("yahoo file address") << true << "file:///etc/passwd" << false;
}

void tst_urlthumbload::loaderTargets()
{
    QFETCH(bool, yahoo);
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    thumbnail record;
    // A picture of an earlier download must never stay under a new description.
    record.image = QImage(10, 10, QImage::Format_RGB32);
    if (yahoo) {
        // This flag marks the yahoo description as the one to use; without it the record counts as
        // a flickr photo.
        record.setFlag(thumbnail::YahooImage);
        record.yahooResult.Thumbnail = address;
    } else {
        record.flickrPhoto = flickrPhotos(1).first();
    }
    urlThumbLoader loader;
    QVERIFY(!loader.setTarget(nullptr, 5000, QStringLiteral("http://127.0.0.1:1/pictures")));
    QCOMPARE(loader.setTarget(&record, 5000, QStringLiteral("http://127.0.0.1:1/pictures")), accepted);
    // Holds for refused targets too: the old picture is gone even when nothing will be loaded.
    QVERIFY(record.image.isNull());
    if (!accepted) {
        // Loaded all the same, it does nothing and reports an error.
        loader.load();
        QVERIFY(loader.error());
        QVERIFY(!loader.errorText().isEmpty());
    }
}

QTEST_GUILESS_MAIN(tst_urlthumbload)
#include "tst_urlthumbload.moc"
