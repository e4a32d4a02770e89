// What the overlays look like around a load, checked on real paints: the
// start overlay never comes back once the load is asked for, and every
// overlay stays readable on any background colour.

#include "viewfixture.h"

#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace viewfixture;

// Paints a real view and examines its start, progress and message overlays. The first test chooses
// a folder, starts a load and repaints at each worker signal and idle moment, counting which
// overlays are visible. The second grabs a message on several backgrounds and compares pixel
// lightness. Both use views from the shared fixture and a temporary root directory that holds the
// cache and the copied photos.
class tst_vorlanewidget_loadoverlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startOverlayNeverDuringLoad();
    void overlaysReadableOnAnyBackground_data();
    void overlaysReadableOnAnyBackground();

private:
    QTemporaryDir m_root;
};

void tst_vorlanewidget_loadoverlay::initTestCase()
{
    QVERIFY(m_root.isValid());
    QStandardPaths::setTestModeEnabled(true);
    // The cache gets its own subfolder, so it never mixes with the photos folder loaded below.
    testsupport::useCacheDir(m_root.filePath(QStringLiteral("cache")));
}

void tst_vorlanewidget_loadoverlay::startOverlayNeverDuringLoad()
{
    const QString folder = m_root.filePath(QStringLiteral("photos"));
    // The exact count catches an incomplete copy before it can distort the load.
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), folder).size(), 37);
    auto owned = makeView();
    vorlaneWidget &view = *owned;
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.changeDirs({}, QSet<QString> { folder });
    QTRY_COMPARE_WITH_TIMEOUT(view.viewState(), stateAwaitingLoad, longWait);
    // A paint brings the overlays up to date, so that the start overlay is known to be there
    // before the load.
    view.repaint();
    QVERIFY(view.startOverlay()->isVisible());

    int frames = 0;
    int startShown = 0;
    int progressShown = 0;
    // Once cleared, signals still in the queue no longer paint or change the counters.
    bool loading = true;
    auto paintAndLook = [&] {
        if (!loading)
            return;
        view.repaint();
        ++frames;
        startShown += view.startOverlay()->isVisible() ? 1 : 0;
        progressShown += view.progressOverlay()->isVisible() ? 1 : 0;
    };
    // A paint after every step the worker reports, and whenever the loop is idle.
    QObject scope;
    // The braced list needs a single type, so only signals with the same signature can join it.
    // Queued to scope, the lambda paints on this thread, and scope is destroyed before the
    // variables it refers to.
    for (auto signal : { &vorlaneWorker::loadingStarted, &vorlaneWorker::repaintWidget, &vorlaneWorker::loadCompleted })
        connect(view.worker(), signal, &scope, paintAndLook, Qt::QueuedConnection);
    QTimer idle;
    connect(&idle, &QTimer::timeout, &scope, paintAndLook);

    QVERIFY(view.load());
    // Before the worker's answer has arrived.
    paintAndLook();
    QCOMPARE(startShown, 0);
    QVERIFY(view.progressOverlay()->isVisible());
    // An interval of 0 fires each time the event loop has handled its pending events.
    idle.start(0);
    QVERIFY(settle(view));
    loading = false;
    idle.stop();
    // Guards the zero below, which would mean little if hardly any frames had been looked at.
    QVERIFY2(frames > 5, qPrintable(QString::number(frames)));
    QCOMPARE(startShown, 0);
    QVERIFY(progressShown > 0);
    QVERIFY(view.startOverlay()->isHidden());
    QVERIFY(view.progressOverlay()->isHidden());
}

void tst_vorlanewidget_loadoverlay::overlaysReadableOnAnyBackground_data()
{
    QTest::addColumn<QColor>("background");
    // A mid grey leaves the least room: from lightness 120 a backdrop must go down to 60 or up to
    // 180. Dark blue has lightness (90 + 10) / 2 = 50, so there it can only be lighter, at least
    // 110.
    QTest::newRow("default grey") << QColor(120, 120, 120);
    QTest::newRow("black") << QColor(0, 0, 0);
    QTest::newRow("white") << QColor(255, 255, 255);
    QTest::newRow("yellow") << QColor(255, 255, 0);
    QTest::newRow("dark blue") << QColor(10, 20, 90);
    QTest::newRow("light grey") << QColor(200, 200, 200);
}

void tst_vorlanewidget_loadoverlay::overlaysReadableOnAnyBackground()
{
    QFETCH(QColor, background);
    auto owned = makeView();
    vorlaneWidget &view = *owned;
    view.setBackgroundColor(background);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.showMessage(QStringLiteral("No folder selected"));
    // Grabbing the view renders its child overlays too, so the image shows them over the map.
    const QImage frame = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect overlay = view.messageOverlay()->geometry();
    // Corner of the overlay (its backdrop), beside it (the map's background).
    const QColor backdrop = frame.pixelColor(overlay.topLeft() + QPoint(4, 4));
    const QColor outside = frame.pixelColor(overlay.topLeft() - QPoint(4, 4));
    QCOMPARE(outside, background);
    QVERIFY2(qAbs(backdrop.lightness() - background.lightness()) >= 60,
        qPrintable(backdrop.name() + QLatin1Char(' ') + background.name()));
    // The text is drawn (smoothed) in a colour far from the backdrop.
    const QColor text = view.messageOverlay()->findChild<QLabel *>()->palette().color(QPalette::WindowText);
    QVERIFY(qAbs(text.lightness() - backdrop.lightness()) >= 150);
    // Counts pixels within 60 of the text's lightness. The backdrop is at least 150 away from it,
    // so plain backdrop never counts as text.
    int textPixels = 0;
    for (int y = overlay.top(); y <= overlay.bottom(); ++y) {
        for (int x = overlay.left(); x <= overlay.right(); ++x)
            textPixels += qAbs(frame.pixelColor(x, y).lightness() - text.lightness()) < 60 ? 1 : 0;
    }
    QVERIFY(textPixels > 20);
    // The progress and start overlays share the look.
    QCOMPARE(view.progressOverlay()->palette().color(QPalette::Window), backdrop);
    QCOMPARE(view.startOverlay()->palette().color(QPalette::Window), backdrop);
}

QTEST_MAIN(tst_vorlanewidget_loadoverlay)
#include "tst_vorlanewidget_loadoverlay.moc"
