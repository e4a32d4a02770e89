#include "programrun.h"
#include "testsupport.h"

#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QtTest>

#include <unistd.h>

namespace
{

void writeSettings(const programRun &run, const QString &folder)
{
    QSettings settings(run.settingsFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Vorlane/numFolders"), 1);
    settings.setValue(QStringLiteral("Vorlane/folder0"), folder);
}

// Share of pixels inside `area` that are the same in both pictures.
double sameShare(const QImage &a, const QImage &b, const QRect &area)
{
    if (a.size() != b.size())
        return 0.0;
    qint64 same = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            same += a.pixel(x, y) == b.pixel(x, y);
    }
    return double(same) / (qint64(area.width()) * area.height());
}

enum { stateReady = 0, stateScanning = 1, stateLoading = 2, stateSorting = 3, stateSaving = 4, stateAwaiting = 5 };

// Where the map view lies in the 900-pixel wide window, between the tool bar
// and the search panel, less a margin.
const QRect mapArea(305, 30, 355, 560);

// The most frequent colour of the area: the view's background.
QRgb backgroundOf(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2)
            ++counts[image.pixel(x, y)];
    }
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// Whether the square of side 2r around p holds the background colour (or only it).
bool squareHas(const QImage &image, QPoint p, int r, QRgb background, bool only)
{
    for (int y = p.y() - r; y <= p.y() + r; ++y) {
        for (int x = p.x() - r; x <= p.x() + r; ++x) {
            const bool isBackground = image.pixel(x, y) == background;
            if (only != isBackground)
                return false;
        }
    }
    return true;
}

// A point inside a thumbnail (or on empty map space), nearest the map's centre.
QPoint findOnMap(const QImage &image, bool thumbnail)
{
    const QRgb background = backgroundOf(image, mapArea);
    const QPoint centre = mapArea.center();
    QPoint best(-1, -1);
    int bestDistance = INT_MAX;
    for (int y = mapArea.top() + 16; y < mapArea.bottom() - 16; y += 4) {
        for (int x = mapArea.left() + 16; x < mapArea.right() - 16; x += 4) {
            const QPoint p(x, y);
            // Not in the overview at the bottom right.
            if (x > mapArea.right() - 130 && y > mapArea.bottom() - 130)
                continue;
            if (!squareHas(image, p, thumbnail ? 14 : 12, background, !thumbnail))
                continue;
            const int distance = (p - centre).manhattanLength();
            if (distance < bestDistance) {
                bestDistance = distance;
                best = p;
            }
        }
    }
    return best;
}

} // namespace

class tst_e2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void storedFolderIsLoadedAndArranged();
    void escapeF5AndTab();
    void workingOnTheMap();

private:
    XvfbSession x;
};

void tst_e2e::initTestCase()
{
    if (!x.start())
        QFAIL(qPrintable(x.error()));
}

void tst_e2e::storedFolderIsLoadedAndArranged()
{
    QTemporaryDir home;
    const QString photos = home.filePath(QStringLiteral("photos"));
    QVERIFY(testsupport::copyFiles(testsupport::photosDir(), photos).size() > 10);

    programRun run(x, home.path());
    writeSettings(run, photos);
    QVERIFY2(run.start(), qPrintable(run.diagnostics()));

    // Restored, scanned, loaded, arranged and stored without any input.
    QVERIFY2(run.waitForStates({ stateScanning, stateLoading, stateSorting, stateSaving, stateReady }, 0, 120000) >= 0,
        qPrintable(run.diagnostics()));
    QVERIFY(!run.states().contains(stateAwaiting));

    const QString folder = testsupport::binDir() + QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(folder));
    // The splash stays a second after the first paint, which a quick load may outrun.
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = run.capture(folder + QStringLiteral("/arranged-map.png"));
                     return colourCount(shot, QRect(330, 120, 380, 380)) > 5000;
                 },
                 30000),
        "no map of photos on the screen");
    // The window grows taller when the search panel needs the room.
    QCOMPARE(shot.width(), 900);
    QVERIFY(shot.height() >= 600);

    QVERIFY2(run.quit(), qPrintable(run.diagnostics()));
    QSettings settings(run.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Vorlane/numFolders")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("Vorlane/folder0")).toString(), photos);
    QCOMPARE(settings.value(QStringLiteral("MainWindow/windowPos")).toPoint(), QPoint(100, 100));
    QVERIFY(!settings.value(QStringLiteral("MainWindow/geometry")).toByteArray().isEmpty());
}

void tst_e2e::escapeF5AndTab()
{
    // Many real files, so that a load lasts long enough to be interrupted:
    // every photo under twenty names (hard links cost no space).
    QTemporaryDir home;
    const QString originals = home.filePath(QStringLiteral("originals"));
    const QStringList copies = testsupport::copyFiles(testsupport::photosDir(), originals);
    QVERIFY(!copies.isEmpty());
    const QString big = home.filePath(QStringLiteral("big"));
    QVERIFY(QDir().mkpath(big));
    for (int i = 0; i < 20; ++i) {
        for (const QString &copy : copies) {
            const QFileInfo fi(copy);
            const QString name = big + QStringLiteral("/%1-%2.%3").arg(fi.completeBaseName()).arg(i).arg(fi.suffix());
            QVERIFY(::link(QFile::encodeName(copy).constData(), QFile::encodeName(name).constData()) == 0);
        }
    }

    // One loading thread: on a machine of many cores the load could end before
    // the Escape sent when it starts arrives.
    qputenv("VORLANE_LOAD_THREADS", "1");
    programRun run(x, home.path());
    writeSettings(run, big);
    const bool started = run.start();
    qunsetenv("VORLANE_LOAD_THREADS");
    QVERIFY2(started, qPrintable(run.diagnostics()));

    const int loading = run.waitForState(stateLoading, 0, 60000);
    QVERIFY2(loading >= 0, qPrintable(run.diagnostics()));
    QVERIFY(run.key(QStringLiteral("Escape")));
    const int awaiting = run.waitForState(stateAwaiting, loading + 1, 60000);
    QVERIFY2(awaiting >= 0, qPrintable(run.diagnostics()));
    QVERIFY2(!run.states().mid(loading, awaiting - loading).contains(stateSorting), "the load ended before Escape");

    QVERIFY(run.key(QStringLiteral("F5")));
    const int again = run.waitForState(stateLoading, awaiting + 1, 60000);
    QVERIFY2(again >= 0, qPrintable(run.diagnostics()));

    // Tab hides the menu bar and the docks, and shows them again: compare the
    // left column (explorer, preview, info) with how it looked before.
    QTemporaryDir shots;
    const QRect leftColumn(0, 40, 220, 550);
    const QImage before = run.capture(shots.filePath(QStringLiteral("before.png")));
    QVERIFY(!before.isNull());
    QVERIFY(run.key(QStringLiteral("Tab")));
    int n = 0;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage now = run.capture(shots.filePath(QStringLiteral("hidden%1.png").arg(n++)));
                     return sameShare(before, now, leftColumn) < 0.3;
                 },
                 30000),
        "the docks did not hide");
    QVERIFY(run.key(QStringLiteral("Tab")));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     const QImage now = run.capture(shots.filePath(QStringLiteral("shown%1.png").arg(n++)));
                     return sameShare(before, now, leftColumn) > 0.9;
                 },
                 30000),
        "the docks did not come back");

    // Closing writes the settings, the folder included, whether or not the load has ended.
    QVERIFY2(run.quit(), qPrintable(run.diagnostics()));
    QSettings settings(run.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Vorlane/numFolders")).toInt(), 1);
    QCOMPARE(settings.value(QStringLiteral("Vorlane/folder0")).toString(), big);
    QVERIFY(!settings.value(QStringLiteral("MainWindow/state")).toByteArray().isEmpty());
}

void tst_e2e::workingOnTheMap()
{
    QTemporaryDir home;
    const QString photos = home.filePath(QStringLiteral("photos"));
    QVERIFY(testsupport::copyFiles(testsupport::photosDir(), photos).size() > 10);
    programRun run(x, home.path());
    writeSettings(run, photos);
    QVERIFY2(run.start(), qPrintable(run.diagnostics()));
    // Loaded, arranged and the arrangement saved: the status counts are final then.
    QVERIFY2(
        run.waitForStates({ stateSorting, stateSaving, stateReady }, 0, 120000) >= 0, qPrintable(run.diagnostics()));

    const QString folder = testsupport::binDir() + QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(folder));
    int n = 0;
    auto capture
        = [&] { return run.capture(folder + QStringLiteral("/map-%1.png").arg(n++, 2, 10, QLatin1Char('0'))); };
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = capture();
                     return colourCount(shot, QRect(330, 120, 380, 380)) > 5000;
                 },
                 30000),
        "no map of photos on the screen");
    const QString win = run.window;
    auto xdo = [&](const QStringList &arguments) { return x.xdotool(arguments); };
    auto moveTo = [&](QPoint p) {
        xdo({ QStringLiteral("mousemove"), QStringLiteral("--window"), win, QString::number(p.x()),
            QString::number(p.y()) });
    };
    auto changedIn = [&](const QImage &before, const QRect &area, double below) {
        QImage now;
        const bool changed = QTest::qWaitFor(
            [&] {
                now = capture();
                return sameShare(before, now, area) < below;
            },
            15000);
        return changed ? now : QImage();
    };

    // A click on an image fills the preview and the info panel.
    const QRect previewArea(5, 262, 235, 150);
    const QRect infoArea(60, 445, 180, 60);
    const QPoint image = findOnMap(shot, true);
    QVERIFY(image.x() >= 0);
    moveTo(image);
    xdo({ QStringLiteral("click"), QStringLiteral("1") });
    QImage clicked = changedIn(shot, previewArea, 0.5);
    QVERIFY2(!clicked.isNull(), "the preview did not fill");
    QVERIFY(colourCount(clicked, previewArea) > 500);
    QVERIFY(sameShare(shot, clicked, infoArea) < 0.98);

    // Dragging empty space pans the map by the dragged amount.
    const QPoint empty = findOnMap(clicked, false);
    QVERIFY(empty.x() >= 0);
    moveTo(empty);
    xdo({ QStringLiteral("mousedown"), QStringLiteral("1") });
    for (int step = 1; step <= 4; ++step)
        moveTo(empty + QPoint(15 * step, 10 * step));
    xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
    QImage panned = changedIn(clicked, mapArea, 0.7);
    QVERIFY2(!panned.isNull(), "the map did not move");
    const QRect inner = mapArea.adjusted(0, 0, -60, -40);
    qint64 same = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x)
            same += clicked.pixel(x, y) == panned.pixel(x + 60, y + 40);
    }
    QVERIFY2(double(same) / (qint64(inner.width()) * inner.height()) > 0.6, "the map moved by another amount");

    // The wheel zooms in (the overview shows in the corner).
    moveTo(mapArea.center());
    xdo({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("4") });
    QImage zoomed = changedIn(panned, mapArea, 0.5);
    QVERIFY2(!zoomed.isNull(), "the wheel did not zoom");

    // Two more images selected, then the context menu over the map.
    for (int i = 0; i < 2; ++i) {
        const QPoint another = findOnMap(zoomed, true);
        QVERIFY(another.x() >= 0);
        moveTo(another);
        xdo({ QStringLiteral("click"), QStringLiteral("1") });
        zoomed = changedIn(zoomed, mapArea, 0.999);
        QVERIFY(!zoomed.isNull());
        // Next time look elsewhere: the frame now marks this one.
        QPainter(&zoomed).fillRect(
            QRect(another - QPoint(20, 20), QSize(40, 40)), QColor(backgroundOf(zoomed, mapArea)));
    }
    const QImage beforeMenu = capture();
    // The status panel sits below the search panel.
    const QRect hiddenCount(770, 634, 40, 16);
    const QPoint menuAt = findOnMap(beforeMenu, false);
    moveTo(menuAt);
    const QString screen = folder + QStringLiteral("/selection-and-menu.png");
    QVERIFY(x.screenshot(screen));
    const QImage screenBefore(screen);
    xdo({ QStringLiteral("click"), QStringLiteral("3") });
    // The menu is a window of its own, below and right of the pointer: the screen shows it over the map.
    const QRect windowOnScreen(100, 100, 900, 659);
    const QRect menuArea(QRect(windowOnScreen.topLeft() + menuAt + QPoint(5, 5), QSize(150, 150)));
    QVERIFY2(
        QTest::qWaitFor(
            [&] { return x.screenshot(screen) && sameShare(screenBefore, QImage(screen), menuArea) < 0.5; }, 10000),
        "no context menu");
    // "Hide selected images" is the first entry.
    xdo({ QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return") });
    const QImage hidden = changedIn(beforeMenu, hiddenCount, 0.99);
    QVERIFY2(!hidden.isNull(), "the hidden count did not change");

    // A double click opens the layer over the window, Escape closes it; twice,
    // the second time after a Tab, which must not take the keys away from the layer.
    for (int i = 0; i < 2; ++i) {
        const QImage map = capture();
        const QPoint target = findOnMap(map, true);
        QVERIFY(target.x() >= 0);
        moveTo(target);
        xdo({ QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
            QStringLiteral("80"), QStringLiteral("1") });
        // The picture shows large in the middle of the window.
        const QImage layer = changedIn(map, QRect(350, 200, 200, 200), 0.5);
        QVERIFY2(!layer.isNull(), qPrintable(QStringLiteral("no layer the %1. time").arg(i + 1)));
        if (i == 1)
            xdo({ QStringLiteral("key"), QStringLiteral("Tab") });
        xdo({ QStringLiteral("key"), QStringLiteral("Escape") });
        // The map as before (the preview shows the clicked image now).
        QVERIFY2(QTest::qWaitFor([&] { return sameShare(map, capture(), mapArea) > 0.95; }, 15000),
            qPrintable(QStringLiteral("Escape did not close the layer the %1. time").arg(i + 1)));
    }
    QVERIFY2(run.quit(), qPrintable(run.diagnostics()));
}

QTEST_MAIN(tst_e2e)
#include "tst_e2e.moc"
