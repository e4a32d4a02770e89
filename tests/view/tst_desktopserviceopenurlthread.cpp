// Opening addresses with the desktop: only web pages and local files reach
// it, each on a thread that deletes itself; the view's double click and page
// addresses of internet results.

#include "urlrecorder.h"
#include "view/desktopserviceopenurlthread.h"
#include "view/vorlanewidget.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPointer>
#include <QtTest>

namespace
{

// The set-up and the clean-up walk the same list, so each handler put in is also taken out. Rows
// with the first three schemes can be opened; the other four are there to show that nothing of
// theirs arrives.
const QStringList schemes { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
    QStringLiteral("javascript"), QStringLiteral("ftp"), QStringLiteral("mailto"), QStringLiteral("data") };

} // namespace

class tst_desktopserviceopenurlthread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensOnlyPagesAndFiles_data();
    void opensOnlyPagesAndFiles();
    void invalidAddressEndsAndDeletes();
    void onePerImage();
    void pageAddresses_data();
    void pageAddresses();
    void doubleClickOnResult_data();
    void doubleClickOnResult();

private:
    // One recorder serves the whole run, so its list of addresses grows from row to row. Tests
    // note its length beforehand and compare with that, not with zero.
    urlRecorder *m_recorder = nullptr;
};

void tst_desktopserviceopenurlthread::initTestCase()
{
    // A handler set through QDesktopServices takes the place of the desktop for its scheme: the
    // recorder's openUrl slot is called, so no browser or viewer starts during the run.
    m_recorder = new urlRecorder;
    // Handlers for dangerous schemes too: anything that got through would show.
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, m_recorder, "openUrl");
}

void tst_desktopserviceopenurlthread::cleanupTestCase()
{
    // The handlers point at the recorder, so they are taken out before it is deleted; the other
    // way round they would be left with a dead object.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    delete m_recorder;
}

void tst_desktopserviceopenurlthread::opensOnlyPagesAndFiles_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http page") << QUrl(QStringLiteral("http://example.org/photo?id=1")) << true;
    QTest::newRow("https page") << QUrl(QStringLiteral("https://example.org/a%20b")) << true;
    QTest::newRow("local file") << QUrl::fromLocalFile(QStringLiteral("/tmp/some picture.jpg")) << true;
    QTest::newRow("script") << QUrl(QStringLiteral("javascript:alert(1)")) << false;
    QTest::newRow("relative address") << QUrl(QStringLiteral("photos/1/2")) << false;
    QTest::newRow("path without host") << QUrl(QStringLiteral("/photos/owner/id")) << false;
    // The scheme is an accepted one but the host is empty, so the scheme alone does not decide.
    QTest::newRow("http without host") << QUrl(QStringLiteral("http:///etc/passwd")) << false;
    QTest::newRow("ftp") << QUrl(QStringLiteral("ftp://example.org/file.jpg")) << false;
    QTest::newRow("data") << QUrl(QStringLiteral("data:text/html,<b>x</b>")) << false;
    QTest::newRow("empty") << QUrl() << false;
}

void tst_desktopserviceopenurlthread::opensOnlyPagesAndFiles()
{
    QFETCH(QUrl, url);
    QFETCH(bool, opened);
    const qsizetype before = m_recorder->urls().size();
    QCOMPARE(desktopServiceOpenUrlThread::isOpenable(url), opened);
    QCOMPARE(desktopServiceOpenUrlThread::open(url), opened);
    if (opened) {
        // The address arrives from a thread some time after open() has returned, so the count is
        // polled instead of compared once.
        QTRY_COMPARE(m_recorder->urls().size(), before + 1);
        QCOMPARE(m_recorder->urls().last(), url);
    }
    // Also a thread made by hand never passes it on.
    QPointer<desktopServiceOpenUrlThread> thread = new desktopServiceOpenUrlThread(url);
    thread->start();
    // QPointer turns null when the object is destroyed. Waiting this way keeps the event loop
    // running, which a deferred deletion needs.
    QTRY_VERIFY(thread.isNull());
    // Both attempts are counted: an accepted address arrives once through open() and once through
    // the hand-made thread, giving before + 2, and a refused one leaves the count at before.
    QCOMPARE(m_recorder->urls().size(), before + (opened ? 2 : 0));
}

void tst_desktopserviceopenurlthread::invalidAddressEndsAndDeletes()
{
    // The bracket around the IPv6 host is never closed, so QUrl cannot parse the address: it is
    // invalid, not just of a refused scheme.
    QPointer<desktopServiceOpenUrlThread> thread = new desktopServiceOpenUrlThread(QUrl(QStringLiteral("http://[::1")));
    const qsizetype before = m_recorder->urls().size();
    thread->start();
    // Ended and deleted on this thread.
    QTRY_VERIFY(thread.isNull());
    QCOMPARE(m_recorder->urls().size(), before);
}

void tst_desktopserviceopenurlthread::onePerImage()
{
    const qsizetype before = m_recorder->urls().size();
    // Weak pointers watch the threads without owning them. Each thread deletes itself, so the test
    // must not delete it as well.
    QList<QPointer<desktopServiceOpenUrlThread>> threads;
    for (int i = 0; i < 5; ++i) {
        auto *thread = new desktopServiceOpenUrlThread(QUrl::fromLocalFile(QStringLiteral("/tmp/%1.jpg").arg(i)));
        threads << thread;
        thread->start();
    }
    // The five threads may finish in another order than they were started in, so the total is
    // compared and not the sequence.
    QTRY_COMPARE(m_recorder->urls().size(), before + 5);
    for (const auto &thread : std::as_const(threads))
        QTRY_VERIFY(thread.isNull());
}

void tst_desktopserviceopenurlthread::pageAddresses_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://www.flickr.example"
                           << "12345@N00"
                           << "678"
                           << "https://www.flickr.example/photos/12345@N00/678";
    // Slash, question mark, equals sign and hash are percent-encoded: the owner ../../evil?x=1#y
    // stays one path segment, ..%2F..%2Fevil%3Fx%3D1%23y, and can neither climb out of
    // /base/photos nor start a query or a fragment.
    QTest::newRow("parts that would change the address")
        << "https://www.flickr.example/base"
        << "../../evil?x=1#y"
        << "1/2"
        << "https://www.flickr.example/base/photos/..%2F..%2Fevil%3Fx%3D1%23y/1%2F2";
}

void tst_desktopserviceopenurlthread::pageAddresses()
{
    QFETCH(QString, site);
    QFETCH(QString, owner);
    QFETCH(QString, id);
    QFETCH(QString, expected);
    thumbnail t;
    t.setFlag(thumbnail::InternetImage);
    t.flickrPhoto.owner = owner;
    t.flickrPhoto.id = id;
    t.flickrPhoto.siteAddress = site;
    const QUrl url = vorlaneWidget::openUrlFor(t);
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    QCOMPARE(url.host(), QUrl(site).host());
    // An ordinary owner id gives the address the page rule (and the CLI) gives.
    if (!owner.contains(QLatin1Char('/')))
        QCOMPARE(url.toString(), flickrPhotoPageUrl(t.flickrPhoto));
}

void tst_desktopserviceopenurlthread::doubleClickOnResult_data()
{
    QTest::addColumn<QString>("clickUrl");
    QTest::addColumn<bool>("opened");
    QTest::newRow("result page") << "https://example.org/result.html" << true;
    QTest::newRow("script from the service") << "javascript:alert(document.cookie)" << false;
    QTest::newRow("relative address") << "result.html" << false;
}

void tst_desktopserviceopenurlthread::doubleClickOnResult()
{
    QFETCH(QString, clickUrl);
    QFETCH(bool, opened);
    vorlaneWidget view;
    view.resize(400, 400);
    QMetaObject::invokeMethod(&view, "splashWindowShown");
    {
        workingSet &set = view.collection();
        // The lock covers the filling of the list and ends with this block, so the view is sorted,
        // shown and painted with the mutex free.
        QMutexLocker lock(&set.listMutex);
        set.sizeMap(1);
        thumbnail t;
        t.image = QImage(100, 80, QImage::Format_RGB32);
        t.image.fill(Qt::darkCyan);
        t.setFlag(thumbnail::Present);
        t.setFlag(thumbnail::InternetImage);
        t.setFlag(thumbnail::YahooImage);
        t.yahooResult.ClickUrl = clickUrl;
        set.append(t);
    }
    view.setSortMode(sortByColor, true);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Painting at once makes sure the record has its screenRect before it is read below.
    view.repaint();
    QRect shown;
    {
        QMutexLocker lock(&view.collection().listMutex);
        shown = view.collection().allThumbs.front().screenRect;
    }
    QVERIFY(shown.isValid());
    QSignalSpy layer(&view, &vorlaneWidget::openLayer);
    const qsizetype before = m_recorder->urls().size();
    // The click is aimed at the centre of the painted record; without a valid rectangle it would
    // hit empty space and the refused rows would pass for the wrong reason.
    QMouseEvent press(QEvent::MouseButtonDblClick, QPointF(shown.center()), QPointF(view.mapToGlobal(shown.center())),
        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    if (opened) {
        QTRY_COMPARE(m_recorder->urls().size(), before + 1);
        QCOMPARE(m_recorder->urls().last(), QUrl(clickUrl));
    }
    QCOMPARE(m_recorder->urls().size(), before + (opened ? 1 : 0));
    // A double click on an internet result must not open a layer in the view, whether or not its
    // address was accepted.
    QCOMPARE(layer.count(), 0);
}

QTEST_MAIN(tst_desktopserviceopenurlthread)
#include "tst_desktopserviceopenurlthread.moc"
