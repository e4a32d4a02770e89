// The real program under a private X server: a sketch search of a folder of
// photos, driven with the mouse and keyboard as a user would, and a
// screenshot of the ranked results.

#include "programrun.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QtTest>

namespace
{

// Window-relative places in the 900 x 659 window of a first start.
const QPoint homeRow(120, 40); // the first row of the explorer
const QPoint sketchTab(814, 296);
const QPoint widestPen(832, 449);
const int stripY = 493; // middle row of the sketch's colour strip
const int stripLeft = 690;
const int stripWidth = 190;
const QPoint searchButton(784, 533); // "Search Images"
const QPoint dialogSearch(456, 391); // "Search images" of the folder dialog
const QRect explorerArea(2, 35, 236, 255);
const QRect sketchCanvas(690, 318, 190, 98);

enum { stateReady = 0, stateScanning = 1, stateLoading = 2, stateSearchDialog = 6 };

// Points of a horizontal stroke across the canvas.
QList<QPoint> across(int y, int step = 10)
{
    QList<QPoint> points;
    for (int x = sketchCanvas.left() + 4; x < sketchCanvas.right() - 4; x += step)
        points << QPoint(x, y);
    return points;
}

// The explorer row drawn as selected, if any.
int selectedRowY(const QImage &shot)
{
    for (int y = explorerArea.top(); y <= explorerArea.bottom(); ++y) {
        const QColor c = shot.pixelColor(explorerArea.left() + explorerArea.width() - 20, y);
        if (c.blue() > 150 && c.red() < 120 && c.saturation() > 100)
            return y + 3;
    }
    return -1;
}

// Share of the pixels in `area` close to `colour`.
double shareOf(const QImage &image, const QRect &area, const QColor &colour)
{
    qint64 near = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            near += qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue())
                < 60;
        }
    }
    return double(near) / (qint64(area.width()) * area.height());
}

} // namespace

class tst_e2e_search : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sketchSearchOfAFolder();

private:
    // Selects `name` among the children of the selected explorer folder.
    bool openInExplorer(programRun &run, const QString &name, const QString &shots);

    XvfbSession x;
};

void tst_e2e_search::initTestCase()
{
    if (!x.start())
        QFAIL(qPrintable(x.error()));
}

bool tst_e2e_search::openInExplorer(programRun &run, const QString &name, const QString &shots)
{
    // A scan disables the explorer, which then gives up the keyboard focus:
    // a click on the selected row takes it back without changing anything.
    // "+" unfolds the folder; the first letter of the next name, unique among
    // the rows shown, selects it (a selection starts a scan, which would
    // swallow any further letters).
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int before = int(run.states().size());
        const QImage folded = run.capture(shots + QStringLiteral("/explorer%1.png").arg(attempt));
        const int y = selectedRowY(folded);
        if (y < 0 || !run.click(QPoint(120, y)) || !run.key(QStringLiteral("plus")))
            continue;
        // The children come from the file system model in their own time.
        (void)QTest::qWaitFor(
            [&] {
                const QImage now = run.capture(shots + QStringLiteral("/unfolded.png"));
                return !now.isNull() && now.copy(explorerArea) != folded.copy(explorerArea);
            },
            5000);
        if (!run.type(name.left(1)))
            continue;
        if (run.waitForState(stateSearchDialog, before + 1, 8000) >= 0)
            return true;
    }
    return false;
}

void tst_e2e_search::sketchSearchOfAFolder()
{
    // At a first start the explorer shows the home folder at its top, unfolded:
    // the photos go into a folder there whose first letter no sibling shares.
    QTemporaryDir home;
    QTemporaryDir shots;
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    const QString photos = home.filePath(QStringLiteral("album"));
    QCOMPARE(testsupport::copyFiles(testsupport::photosDir(), photos).size(), 37);

    programRun run(x, home.path());
    QVERIFY2(run.start(), qPrintable(run.diagnostics()));

    // The sketch: orange strokes over the canvas with the widest pen, a blue one over them.
    QVERIFY(run.click(sketchTab));
    QVERIFY(run.click(widestPen));
    const QPoint orange(stripLeft + int(stripWidth * 30.0 / 360 * 240 / 256), stripY);
    const QPoint blue(stripLeft + int(stripWidth * 225.0 / 360 * 240 / 256), stripY);
    QVERIFY(run.click(orange));
    for (int y = sketchCanvas.top() + 8; y < sketchCanvas.bottom(); y += 16)
        QVERIFY(run.stroke(across(y)));
    QVERIFY(run.click(blue));
    QVERIFY(run.stroke(across(sketchCanvas.center().y())));
    QImage drawn;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     drawn = run.capture(shots.filePath(QStringLiteral("sketch.png")));
                     return !drawn.isNull() && shareOf(drawn, sketchCanvas, QColor(255, 128, 0)) > 0.3
                         && shareOf(drawn, sketchCanvas, QColor(0, 64, 255)) > 0.05;
                 },
                 20000),
        "the strokes are not on the canvas");

    // Search: the program asks for a folder, which is chosen in the explorer.
    int mark = run.states().size();
    QVERIFY(run.click(searchButton));
    QVERIFY2(run.waitForState(stateSearchDialog, mark, 20000) >= 0, qPrintable(run.diagnostics()));
    // The home folder, once the explorer has settled on it, then the album in it.
    QImage before;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage now = run.capture(shots.filePath(QStringLiteral("home.png")));
            const bool settled
                = !now.isNull() && !before.isNull() && now.copy(explorerArea) == before.copy(explorerArea);
            before = now;
            return settled;
        },
        30000));
    mark = run.states().size();
    QVERIFY(run.click(homeRow));
    QVERIFY2(run.waitForState(stateSearchDialog, mark + 1, 60000) >= 0, qPrintable(run.diagnostics()));
    QVERIFY2(openInExplorer(run, QStringLiteral("album"), shots.path()), qPrintable(run.diagnostics()));

    // "Folder contains 37 images." and its "Search images".
    mark = run.states().size();
    QVERIFY(run.click(dialogSearch));
    QVERIFY2(run.waitForStates({ stateLoading, stateReady }, mark, 120000) >= 0, qPrintable(run.diagnostics()));

    // The ranked results fill the map, best first.
    const QString folder = testsupport::binDir() + QStringLiteral("/../screenshots");
    QVERIFY(QDir().mkpath(folder));
    QImage shot;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     shot = run.capture(folder + QStringLiteral("/search-results.png"));
                     return !shot.isNull() && colourCount(shot, QRect(300, 40, 360, 600)) > 5000;
                 },
                 30000),
        "no ranked results on the screen");

    QVERIFY(run.key(QStringLiteral("ctrl+q")));
    QVERIFY(run.process.waitForFinished(60000));
    QCOMPARE(run.process.exitCode(), 0);
}

QTEST_MAIN(tst_e2e_search)
#include "tst_e2e_search.moc"
