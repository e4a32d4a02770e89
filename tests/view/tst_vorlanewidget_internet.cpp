// The map view running internet searches through the real worker against a
// local photo service: plain and by example, failures, Escape, progress.

#include "view/vorlanewidget.h"

#include "features/features.h"
#include "internet/synchttp.h"
#include "photoservicetestserver.h"
#include "testsupport.h"
#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{

// Drives a vorlaneWidget and its real worker against a photo server inside the test process. A
// typical test sets up the server, gets a view from makeView, starts download() and lets QTRY
// macros run the event loop until the view has settled. It then compares the collection, the sort
// mode and the overlays with what the server was told to send. The worker runs on its own thread,
// so reads of the collection hold listMutex, and worker signals are queued to the test's thread.
// This limit in milliseconds only bounds a wait; a condition met earlier ends it.
constexpr int longWait = 60000;

// The view comes back ready to search. Callers create the server before the view, so at the end of
// a test the view is destroyed while the server still exists.
std::unique_ptr<vorlaneWidget> makeView(const photoServiceTestServer &server)
{
    auto view = std::make_unique<vorlaneWidget>();
    view->resize(600, 400);
    // Invoked by name through the meta-object system, so a renamed slot would still compile and go
    // wrong only at run time.
    QMetaObject::invokeMethod(view.get(), "splashWindowShown");
    view->worker()->setInternetServices(server.services(QStringLiteral("view-key"), QStringLiteral("view-app")));
    view->setSearchOptions(QString(), 30, 60, 5);
    return view;
}

// Only the source and the query are filled in. A test that searches by example appends to
// options.examples afterwards.
searchOptions flickrRequest(const QString &query)
{
    searchOptions options;
    options.source = searchOptions::Flickr;
    options.query = query;
    return options;
}

// The thumbnail the program makes of the picture the server sends for a photo.
thumbnail exampleOf(const QString &file)
{
    // Scaling keeps the proportions: a 480x320 picture becomes 240x160. Saving as JPEG and loading
    // it again gives the example the same kind of compression loss as a downloaded picture, so its
    // features can match closely.
    const QImage picture = QImage(file).scaled(240, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    thumbnail example;
    example.image.loadFromData(jpeg, "JPG");
    example.image = scaleToThumbnail(example.image, 128);
    example.fileInfo = QFileInfo(file);
    example.setFlag(thumbnail::Present);
    computeFeatures(example, featureAlpha::Ignore);
    return example;
}

// Both halves are needed, since the view and the worker run on different threads. The result says
// nothing about success, so tests that expect results also ask for inetMode() or a sort mode.
bool settled(vorlaneWidget &view)
{
    return view.viewState() == stateReady && view.worker()->isIdle();
}

// Takes listMutex itself, so the tests call it where they don't hold that lock. While a search
// runs the number may be out of date as soon as it is returned.
size_t thumbCount(vorlaneWidget &view)
{
    QMutexLocker lock(&view.collection().listMutex);
    return view.collection().allThumbs.size();
}

} // namespace

class tst_vorlanewidget_internet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainSearchArrangesByColour();
    void searchByExampleRanksTheExampleFirst();
    void failureIsShownAndExamplesGo();
    void escapeKeepsPartialResults();
    void escapeEndsAStalledSearchAtOnce();
    void nothingToShowSaysWhy_data();
    void nothingToShowSaysWhy();
    void lenientlyReadAnswerIsTold();
    void keywordSearchWithoutKeyword();
    void yahooSearchFromTheQueryLine();

private:
    // A member rather than a local, so the directory outlives all the test functions and is
    // removed with the test object.
    QTemporaryDir cache;
};

void tst_vorlanewidget_internet::initTestCase()
{
    // Test mode moves the standard paths away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    testsupport::useCacheDir(cache.path());
}

void tst_vorlanewidget_internet::plainSearchArrangesByColour()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(12));
    // The delay stretches the search, so that repaint signals arrive while thumbnails are still
    // coming in.
    server.setDelay(50);
    auto view = makeView(server);
    // A folder is chosen before the search; afterwards the selection is empty.
    QTemporaryDir folder;
    testsupport::copyFiles(testsupport::photosDir(), folder.path(), { QStringLiteral("grey.jpg") });
    // The first set is deselected, the second selected. The folder is only chosen here, not
    // loaded, hence the wait for stateAwaitingLoad.
    view->changeDirs({}, { folder.path() });
    QTRY_VERIFY_WITH_TIMEOUT(view->viewState() == stateAwaitingLoad && view->worker()->isIdle(), longWait);
    QVERIFY(!view->worker()->files().isEmpty());

    int deselected = 0;
    connect(view.get(), &vorlaneWidget::deSelectDirs, view.get(), [&] { ++deselected; });
    QList<int> modesWhileLoading;
    // Queued with the view as context, so the lambda runs on the view's thread, where sortMode()
    // may be read and the list changed without a lock.
    connect(
        view->worker(), &vorlaneWorker::repaintWidget, view.get(), [&] { modesWhileLoading << int(view->sortMode()); },
        Qt::QueuedConnection);
    view->download(flickrRequest(QStringLiteral("grey sky")));
    // No event has been processed since download(), so the switch to name order has to happen
    // inside that call.
    QCOMPARE(view->sortMode(), sortByName);
    QTRY_VERIFY_WITH_TIMEOUT(view->inetMode() && settled(*view) && view->sortMode() == sortByColor, longWait);

    // While they came the thumbnails stood in name order; at the end the colour map arranged them.
    QVERIFY(!modesWhileLoading.isEmpty());
    QVERIFY(std::all_of(modesWhileLoading.cbegin(), modesWhileLoading.cend(), [](int m) { return m == sortByName; }));
    // Service 1 is Flickr, taken over from the request; the Yahoo test selects service 0.
    QCOMPARE(view->inetSearchService(), 1);
    QVERIFY(!view->similarityMode());
    QCOMPARE(deselected, 1);
    {
        // The block releases the mutex before the view and the worker are asked again below.
        QMutexLocker lock(&view->collection().listMutex);
        workingSet &set = view->collection();
        // The view asks for 30 images but the server has 12, so 12 is a complete result.
        QCOMPARE(set.allThumbs.size(), size_t(12));
        QVERIFY(set.arrangementPresent);
        // Flickr results have neither dates nor sizes.
        QVERIFY(set.byDate.isEmpty());
        QVERIFY(set.bySize.isEmpty());
        // Free cells of the grid are null, so counting the others shows that all 12 thumbnails got
        // a place.
        int placed = 0;
        for (const thumbnail *cell : set.mapGrid)
            placed += cell != nullptr;
        QCOMPARE(placed, 12);
        for (const thumbnail &record : set.allThumbs)
            QVERIFY(record.displayName().startsWith(server.siteAddress() + QStringLiteral("/photos/owner")));
    }
    // The deSelectDirs handler above only counts and never calls changeDirs, yet the folder's
    // files must be gone from the worker.
    QVERIFY(view->worker()->files().isEmpty());
    QVERIFY(!view->progressOverlay()->isVisible());
}

void tst_vorlanewidget_internet::searchByExampleRanksTheExampleFirst()
{
    const QStringList files = testsupport::photoFiles(20);
    photoServiceTestServer server;
    server.setPhotos(files);
    auto view = makeView(server);
    // The server numbers its photos from 1000 in file order, so index 13 has the id 1013, which
    // must come first in the ranking.
    const int target = 13;
    searchOptions options = flickrRequest(QStringLiteral("kay"));
    options.examples.push_back(exampleOf(files.at(target)));
    view->download(options);
    QCOMPARE(view->sortMode(), sortBySimilarity);
    QTRY_VERIFY_WITH_TIMEOUT(view->inetMode() && view->similarityMode() && settled(*view), longWait);

    QCOMPARE(view->sortMode(), sortBySimilarity);
    // Declared after the view, the lock is released before the view is destroyed.
    QMutexLocker lock(&view->collection().listMutex);
    workingSet &set = view->collection();
    // 20 photos are offered, but the ranking is cut to 5, the last number makeView passes to
    // setSearchOptions.
    QCOMPARE(set.bySimilarity.size(), 5);
    QCOMPARE(set.bySimilarity.first()->flickrPhoto.id, QString::number(1000 + target));
    // The search has ended: its examples are gone, so the next plain search stays plain.
    QCOMPARE(set.similarityResults.exampleCount(), 0);
}

void tst_vorlanewidget_internet::failureIsShownAndExamplesGo()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(5));
    server.setPageBehaviour(0, photoServiceTestServer::HttpError);
    auto view = makeView(server);
    QString title;
    QString text;
    QTimer closer;
    // The timer keeps firing inside a message box's own event loop, so it can note the texts and
    // close a box that would otherwise hold up the test. The strings are declared before the timer
    // and so outlive the lambda that refers to them.
    connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    closer.start(20);

    searchOptions options = flickrRequest(QStringLiteral("sky"));
    options.examples.push_back(exampleOf(testsupport::photoFiles(1).first()));
    view->download(options);
    QTRY_VERIFY_WITH_TIMEOUT(!title.isEmpty(), longWait);
    QCOMPARE(title, QStringLiteral("Internet search failed"));
    QVERIFY2(text.contains(QLatin1String("HTTP status 500")), qPrintable(text));
    // The key travels in the request, but must not turn up in a message shown to the user.
    QVERIFY(!text.contains(QLatin1String("view-key")));
    QTRY_VERIFY_WITH_TIMEOUT(settled(*view), longWait);
    QVERIFY(!view->inetMode());
    {
        QMutexLocker lock(&view->collection().listMutex);
        QCOMPARE(view->collection().similarityResults.exampleCount(), 0);
    }

    // The next search is a plain one and works.
    server.setPageBehaviour(0, photoServiceTestServer::Normal);
    // Emptied so that a second warning would be noticed; the closer is still running.
    title.clear();
    view->download(flickrRequest(QStringLiteral("sky")));
    QTRY_VERIFY_WITH_TIMEOUT(view->inetMode() && settled(*view) && view->sortMode() == sortByColor, longWait);
    QVERIFY(title.isEmpty());
    QVERIFY(!view->similarityMode());
    QCOMPARE(thumbCount(*view), size_t(5));
}

void tst_vorlanewidget_internet::escapeKeepsPartialResults()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(25));
    // Slow answers leave time to stop between the sixth and the last picture.
    server.setDelay(150);
    auto view = makeView(server);
    view->setSearchOptions(QString(), 40, 80, 5);
    view->download(flickrRequest(QStringLiteral("sky")));
    QTRY_VERIFY_WITH_TIMEOUT(thumbCount(*view) >= 6, longWait);
    // The service has 25 of the 40 asked for: the bar ends at 25.
    QCOMPARE(view->progressOverlay()->maximum(), 25);
    // Called directly in place of pressing the key.
    view->abortLoadOrSort();
    QTRY_VERIFY_WITH_TIMEOUT(view->inetMode() && settled(*view) && view->sortMode() == sortByColor, longWait);
    const size_t kept = thumbCount(*view);
    QVERIFY(kept >= 6);
    // Fewer than 25 proves that the search was really cut short. The request count below shows
    // that the remaining pictures were not even asked for.
    QVERIFY2(kept < 25, qPrintable(QString::number(kept)));
    QVERIFY(server.pictureRequests().size() < 25);
}

void tst_vorlanewidget_internet::escapeEndsAStalledSearchAtOnce()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(100));
    server.setPageBehaviour(0, photoServiceTestServer::Stall);
    server.setPageBehaviour(1, photoServiceTestServer::Normal);
    auto view = makeView(server);
    view->setSearchOptions(QString(), 80, 160, 5);
    QString title;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Title and text go into one string, so that a failing check prints the whole warning.
            title = box->windowTitle() + QLatin1Char(':') + box->text();
            box->accept();
        }
    });
    closer.start(20);
    view->download(flickrRequest(QStringLiteral("sky")));
    // The second page is on its way and will never come.
    QTRY_VERIFY_WITH_TIMEOUT(server.searchRequests().size() >= 2, longWait);
    // Started right before the abort, so the time spent reaching the stalled state doesn't count.
    QElapsedTimer clock;
    clock.start();
    view->abortLoadOrSort();
    // Only settled() is awaited, because a search stopped this early need not have results.
    QTRY_VERIFY_WITH_TIMEOUT(settled(*view), longWait);
    // Stopped, not timed out: before the request's time limit and without a warning.
    QVERIFY2(clock.elapsed() < SyncHTTP::DefaultTimeout, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(title.isEmpty(), qPrintable(title));
    QVERIFY(!view->messageOverlay()->isVisibleTo(view.get()));
}

void tst_vorlanewidget_internet::nothingToShowSaysWhy_data()
{
    QTest::addColumn<int>("photos");
    QTest::addColumn<bool>("picturesFail");
    QTest::addColumn<QString>("text");
    QTest::newRow("the service found nothing") << 0 << false << "No images found !";
    // The expected text stops at the bracket because the reason inside it is checked separately,
    // by looking for the HTTP status.
    QTest::newRow("no picture could be downloaded")
        << 6 << true
        << "No images found !\nThe service named 6 images, but none of their pictures could be downloaded (";
}

void tst_vorlanewidget_internet::nothingToShowSaysWhy()
{
    QFETCH(int, photos);
    QFETCH(bool, picturesFail);
    QFETCH(QString, text);
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(photos));
    // The index -1 makes all pictures fail, while the search answer itself still names them.
    if (picturesFail)
        server.setPictureBehaviour(-1, photoServiceTestServer::HttpError);
    auto view = makeView(server);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    // A folder was chosen before the search; the search deselects it on its
    // way out, as the window's explorer does.
    QTemporaryDir folder;
    QVERIFY(QFile::copy(testsupport::photoFiles(1).first(), folder.filePath(QStringLiteral("a.jpg"))));
    const QSet<QString> chosen { folder.path() };
    // Counted on this thread: the worker emits from its own.
    int folderChanges = 0;
    QObject counter;
    connect(
        view->worker(), &vorlaneWorker::dirsChanged, &counter, [&] { ++folderChanges; }, Qt::QueuedConnection);
    view->changeDirs({}, chosen);
    // Selecting the folder gives the first change. The handler connected next deselects it during
    // the search, which gives the second, so waiting for 2 below ensures the message is examined
    // after that change.
    QTRY_VERIFY_WITH_TIMEOUT(folderChanges == 1 && view->worker()->isIdle(), longWait);
    connect(view.get(), &vorlaneWidget::deSelectDirs, view.get(), [&] { view->changeDirs(chosen, {}); });

    view->download(flickrRequest(QStringLiteral("sky")));
    QTRY_VERIFY_WITH_TIMEOUT(folderChanges == 2 && settled(*view), longWait);
    // Whatever is still queued gets its chance to hide the message before it is checked.
    QCoreApplication::processEvents();
    view->repaint();
    QCoreApplication::processEvents();
    QVERIFY(view->messageOverlay()->isVisibleTo(view.get()));
    const QString shown = view->messageOverlay()->text();
    QVERIFY2(shown.startsWith(text), qPrintable(shown));
    if (picturesFail)
        QVERIFY2(shown.contains(QLatin1String("HTTP status 500")), qPrintable(shown));
    QCOMPARE(thumbCount(*view), size_t(0));
}

void tst_vorlanewidget_internet::lenientlyReadAnswerIsTold()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(3));
    // One title in windows-1252 in an answer that says UTF-8.
    QByteArray answer = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><rsp stat=\"ok\"><photos total=\"3\">";
    // Ids and secrets must be those the server uses for its own photos, or the picture requests
    // would not match. The middle title holds the single byte E9, an accented e in windows-1252
    // but invalid as UTF-8 when a quote follows.
    for (int i = 0; i < 3; ++i) {
        answer += "<photo id=\"" + QByteArray::number(1000 + i) + "\" owner=\"o@N01\" secret=\""
            + photoServiceTestServer::secretOf(i) + "\" server=\"77\" farm=\"1\" title=\""
            + (i == 1 ? QByteArray("caf\xe9") : QByteArray("t")) + "\"/>";
    }
    answer += "</photos></rsp>";
    server.setCannedAnswer(0, answer);
    auto view = makeView(server);
    view->download(flickrRequest(QStringLiteral("cafe")));
    QTRY_VERIFY_WITH_TIMEOUT(view->inetMode() && settled(*view) && view->sortMode() == sortByColor, longWait);
    QCOMPARE(thumbCount(*view), size_t(3));
    // This view is never shown, so isVisible() would be false; isVisibleTo() tells whether the
    // overlay would appear along with the view.
    QVERIFY(view->messageOverlay()->isVisibleTo(view.get()));
    QVERIFY2(view->messageOverlay()->text().contains(QLatin1String("windows-1252")),
        qPrintable(view->messageOverlay()->text()));
}

void tst_vorlanewidget_internet::keywordSearchWithoutKeyword()
{
    photoServiceTestServer server;
    auto view = makeView(server);
    view->download(flickrRequest(QString()));
    // Checked without running the event loop: download() must refuse an empty query before it
    // returns.
    QVERIFY(view->messageOverlay()->isVisibleTo(view.get()));
    QCOMPARE(view->messageOverlay()->text(), QStringLiteral("Please enter a keyword !"));
    QVERIFY(server.searchRequests().isEmpty());
}

void tst_vorlanewidget_internet::yahooSearchFromTheQueryLine()
{
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(8));
    auto view = makeView(server);
    view->setInetSearchService(0);
    view->setSearchOptions(QStringLiteral("green & blue"), 30, 60, 5);
    // Without an argument the search uses the service and the query line set just above.
    view->download();
    QTRY_VERIFY_WITH_TIMEOUT(view->inetMode() && settled(*view) && view->sortMode() == sortByColor, longWait);
    QCOMPARE(thumbCount(*view), size_t(8));
    // The ampersand separates URL parameters, so unless it is encoded the server would see only
    // the part before it.
    QCOMPARE(photoServiceTestServer::parameter(server.searchRequests().first(), QStringLiteral("query")),
        QStringLiteral("green & blue"));
    QMutexLocker lock(&view->collection().listMutex);
    // Yahoo results have sizes, no dates.
    QCOMPARE(view->collection().bySize.size(), 8);
    QVERIFY(view->collection().byDate.isEmpty());
    QVERIFY(view->collection().allThumbs.front().testFlag(thumbnail::YahooImage));
}

// The class is declared in this source file, so its moc output has to be included at the end.
QTEST_MAIN(tst_vorlanewidget_internet)
#include "tst_vorlanewidget_internet.moc"
