/*
 * Builds small collections of records in memory, lays them out with viewGeometry and compares the
 * rectangles, flags, centres and zoom with worked-out numbers or with a second implementation. A
 * layout test first rebuilds the map or grid geometry for a window, then sets zoom, anchor, pan or
 * sphere, and calls layoutMap or layoutGrid, which applies these and writes screenRect and the
 * OnScreen flag into the records. The geometry keeps state between passes, so the order of calls
 * matters. The fixtures own their records in a std::list and keep a separate order of pointers:
 * the map goes by gridX and gridY, the grid by that order.
 */
#include "collection/workingset.h"
#include "record/thumbnail.h"
#include "view/recordorder.h"
#include "view/viewgeometry.h"

#include "referenceviewgeometry.h"

#include <QRandomGenerator>
#include <QtTest>

#include <climits>
#include <cmath>
#include <list>

namespace
{

// A collection of n present thumbnails with images of the given size, each in
// its own map cell (row-major unless `spread` scatters them over the map).
struct collection {
    // A std::list, because `order` and the tests hold pointers to its elements: adding more
    // records does not move the ones already there. Copying this struct would leave `order`
    // pointing into the old list.
    std::list<thumbnail> all;
    QList<thumbnail *> order;

    collection(int n, unsigned mapSide, QSize imageSize = QSize(128, 128), unsigned spread = 1)
    {
        QImage image(imageSize, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const unsigned cells = mapSide * mapSide;
        for (int i = 0; i < n; ++i) {
            thumbnail t;
            t.setFlag(thumbnail::Present);
            t.image = image;
            // The index times `spread`, taken modulo the number of cells, scatters the records.
            // Cells stay distinct while n does not exceed their number and `spread` shares no
            // factor with it: for side 12 and spread 37, record 6 gets 222 % 144 = 78, which is
            // column 6, row 6. A map without cells puts all records in cell 0, and qMax keeps the
            // divisions below from dividing by zero.
            const unsigned cell = cells > 0 ? (unsigned(i) * spread) % cells : 0;
            t.gridX = qint32(cell % qMax(1u, mapSide));
            t.gridY = qint32(cell / qMax(1u, mapSide));
            all.push_back(t);
            order.append(&all.back());
        }
    }

    // Returns the first record in the cell, or null when the cell is empty, so use it with cells
    // the collection is known to fill.
    thumbnail *atCell(int x, int y)
    {
        for (thumbnail &t : all)
            if (t.gridX == x && t.gridY == y)
                return &t;
        return nullptr;
    }

    // Screen rectangles of the on-screen thumbnails, null rectangles for the others.
    QList<QRect> rects() const
    {
        // One entry per record in list order, so two results can be compared as a whole. A record
        // that goes off screen becomes a null rectangle, and a stale screenRect does not count.
        QList<QRect> result;
        for (const thumbnail &t : all)
            result.append(t.testFlag(thumbnail::OnScreen) ? t.screenRect : QRect());
        return result;
    }

    int onScreenCount() const
    {
        int count = 0;
        for (const thumbnail &t : all)
            count += t.testFlag(thumbnail::OnScreen) ? 1 : 0;
        return count;
    }
};

QPoint centreOf(const QRect &r)
{
    // Takes half the width from the left edge. QRect::center works with the last pixel inside and
    // gives 49 for a width of 100 at x 0, where this gives 50.
    return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

// n records of mixed shapes and states: some hidden, removed or absent, some
// sharing a map cell, some placed outside the map; the source order is shuffled.
struct mixedCollection {
    std::list<thumbnail> all;
    QList<thumbnail *> order;

    // The same seed gives the same collection again, so a failing row can be repeated.
    mixedCollection(int n, unsigned mapSide, quint32 seed)
    {
        QRandomGenerator random(seed);
        // From square to very narrow and down to a single pixel, so that fitting to a cell meets
        // sizes that round to almost nothing.
        const QSize shapes[] = { { 128, 96 }, { 96, 128 }, { 128, 128 }, { 128, 20 }, { 7, 128 }, { 1, 1 } };
        for (int i = 0; i < n; ++i) {
            thumbnail t;
            // One draw from 0 to 19 decides the state: 0 leaves out Present, 1 hides the record, 2
            // marks it removed, and the other 17 values give a plain visible record.
            const int kind = random.bounded(20);
            if (kind != 0)
                t.setFlag(thumbnail::Present);
            if (kind == 1)
                t.hide();
            if (kind == 2)
                t.markRemoved();
            QImage image(shapes[random.bounded(int(std::size(shapes)))], QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            t.image = image;
            // The range goes past the last cell on purpose. For side 8 it is 0 to 68, and 64 to 68
            // give gridY 8, a row below the map. Repeated draws put several records in one cell.
            const unsigned cell = random.bounded(mapSide * mapSide + mapSide / 2 + 1);
            t.gridX = qint32(cell % mapSide);
            t.gridY = qint32(cell / mapSide);
            all.push_back(t);
            order.append(&all.back());
        }
        // A shuffle from the back, each place swapped with a random one at or before it, so
        // display order and list order differ.
        for (qsizetype i = order.size() - 1; i > 0; --i)
            order.swapItemsAt(i, random.bounded(i + 1));
    }

    // The same records (and order) in a second list.
    mixedCollection(const mixedCollection &other)
        : all(other.all)
    {
        // `order` cannot be copied as it is, since its pointers lead into the other list. Each one
        // is looked up there by position and replaced with the record at the same position in this
        // list.
        std::vector<thumbnail *> mine = viewGeometry::listOrder(all);
        std::vector<const thumbnail *> theirs;
        for (const thumbnail &t : other.all)
            theirs.push_back(&t);
        for (const thumbnail *t : other.order)
            order.append(mine[size_t(std::find(theirs.begin(), theirs.end(), t) - theirs.begin())]);
    }

    // Position in the list, or -1 for a pointer that is not in it. Positions can be compared
    // between two copies of a collection, where addresses cannot.
    int indexOf(const thumbnail *t) const
    {
        int i = 0;
        for (const thumbnail &r : all) {
            if (&r == t)
                return i;
            ++i;
        }
        return -1;
    }
};

// One thing a user does between two layout passes, done alike to both geometries.
template<typename Geometry> void act(Geometry &g, int step, thumbnail *focus, QSize window)
{
    // Each step works on the state the earlier ones left, so their order is part of the test. Step
    // 0 has no case of its own and gives a pass without any action.
    switch (step) {
    case 1:
        g.setZoomAnchor(QPoint(window.width() / 3, window.height() / 4));
        // Nine steps of 1.1 multiply the zoom by about 2.36. The anchor lies away from the
        // window's middle, so the centre has to shift as well.
        for (int i = 0; i < 9; ++i)
            g.zoomIn();
        break;
    case 2:
        g.setPendingPan(QPointF(37.5, -12.25));
        break;
    case 3:
        g.setPendingPan(QPointF(5000.0, 3333.0)); // past every edge: wraps or stops
        break;
    case 4:
        // The focus is a pointer, so each geometry needs the record of its own collection; the
        // caller picks both from the same place in the order.
        g.setFocusThumb(focus);
        g.setKeepFocusInPlace(true);
        g.zoomOut();
        g.zoomOut();
        break;
    case 5:
        g.setKeepFocusInPlace(false);
        g.setSphereEnabled(true);
        break;
    case 6:
        g.setGapFraction(0.3);
        g.setPendingPan(QPointF(-71.0, 18.0));
        break;
    case 7:
        // A drag that starts inside the overview moves through it.
        g.endDrags();
        g.setOverviewShown(true);
        // Twelve pixels in from the bottom right corner lies just inside an overview that keeps a
        // margin of 10, so the pan below belongs to the overview.
        g.setZoomAnchor(QPoint(window.width() - 12, window.height() - 12));
        g.setPendingPan(QPointF(-3.0, -2.0));
        break;
    case 8:
        g.endDrags();
        // The limit is taken from the reference for both geometries, so both are given the same
        // number.
        g.setZoom(referenceViewGeometry::maxZoom);
        g.setSphereEnabled(false);
        break;
    case 9:
        // resetLayout keeps the zoom, which step 8 left at its maximum, so a moderate one is set
        // again.
        g.resetLayout();
        g.setZoom(1.7);
        break;
    default:
        break;
    }
}

} // namespace

class tst_viewGeometry : public QObject
{
    Q_OBJECT

private slots:
    void colourMapAtZoomOne_data();
    void colourMapAtZoomOne();
    void gridGeometry_data();
    void gridGeometry();
    void singleImageSitsInTopLeftCell();
    void windowSmallerThanImageCount_data();
    void windowSmallerThanImageCount();
    void zoomLimits();
    void torusPan_data();
    void torusPan();
    void panMovesContentWithMouse();
    void zoomKeepsPointUnderMouse();
    void gridCannotBePannedPastEdges_data();
    void gridCannotBePannedPastEdges();
    void overviewDragMovesCentreByCells();
    void sphereFactor_data();
    void sphereFactor();
    void sphereSkipsThumbnailsBeyondRim_data();
    void sphereSkipsThumbnailsBeyondRim();
    void focusKeepsItsCellWhenOrderChanges_data();
    void focusKeepsItsCellWhenOrderChanges();
    void loadingFillsMapInListOrder();
    void resetRecentres_data();
    void resetRecentres();
    void hitTest_data();
    void hitTest();
    void layoutMatchesReference_data();
    void layoutMatchesReference();
    void recordOrderFollowsTheList();
    void overviewSourceRect_data();
    void overviewSourceRect();
    void contrastColor_data();
    void contrastColor();
    void paintingRects();
    void fullImageWanted_data();
    void fullImageWanted();
};

void tst_viewGeometry::colourMapAtZoomOne_data()
{
    QTest::addColumn<int>("images");
    QTest::addColumn<unsigned>("side");
    QTest::addColumn<unsigned>("overviewCell");

    // 800 x 600 window: the map is the 600-pixel square in the middle.
    QTest::newRow("1 image: 2 x 2") << 1 << 2u << 60u;
    // The overview keeps its size while its cells shrink: 2 * 60, 4 * 30 and 12 * 10 are all 120
    // pixels.
    QTest::newRow("10 images: 4 x 4") << 10 << 4u << 30u;
    QTest::newRow("100 images: 12 x 12") << 100 << 12u << 10u;
}

void tst_viewGeometry::colourMapAtZoomOne()
{
    QFETCH(int, images);
    QFETCH(unsigned, side);
    QFETCH(unsigned, overviewCell);

    // The expected sides equal the root of 1.3 times the images, rounded up: for 10 images the
    // root of 13 is 3.6 and the side is 4, which leaves some cells empty.
    const unsigned n = workingSet::mapSideFor(unsigned(images), 1.3);
    QCOMPARE(n, side);

    const QSize window(800, 600);
    collection c(images, n);
    viewGeometry g;
    g.rebuildMapGeometry(n, window);
    QCOMPARE(g.overviewCellWidth(), overviewCell);
    QCOMPARE(g.overviewWidth(), overviewCell * n);
    QCOMPARE(g.overviewHeight(), overviewCell * n);

    g.layoutMap(c.all, n, window, false);
    const double e = 600.0 / n;
    QCOMPARE(g.cellSize(), e);
    QCOMPARE(c.onScreenCount(), images);
    // Every thumbnail lies in its own cell of the centred square.
    for (const thumbnail &t : c.all) {
        // The square starts 100 pixels in, half of 800 - 600. The extra pixel in width and height
        // makes up for the fractions that int() cuts off, as with 600 / 4 and its like at other
        // sides.
        const QRect cell(int(100 + t.gridX * e), int(t.gridY * e), int(e) + 1, int(e) + 1);
        QVERIFY2(cell.contains(t.screenRect), qPrintable(QStringLiteral("cell %1,%2").arg(t.gridX).arg(t.gridY)));
        // The gap takes a tenth of the cell and the rest is rounded to the nearest pixel: 50-pixel
        // cells give 45, 150 give 135.
        QCOMPARE(t.screenRect.width(), int(std::floor(e * 0.9 + 0.5)));
    }
}

void tst_viewGeometry::gridGeometry_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<unsigned>("images");
    QTest::addColumn<unsigned>("columns");
    QTest::addColumn<unsigned>("rows");
    QTest::addColumn<double>("cellWidth");
    QTest::addColumn<double>("cellHeight");
    QTest::addColumn<unsigned>("overviewCellWidth");
    QTest::addColumn<unsigned>("overviewCellHeight");

    // 12 columns of 66.67 pixels fill 800 and 9 rows fill 600, so the cells are square and 108
    // places hold 100 images.
    QTest::newRow("800x600, 100 images: 12 x 9 of 66.67")
        << QSize(800, 600) << 100u << 12u << 9u << 800.0 / 12 << 600.0 / 9 << 13u << 13u;
    QTest::newRow("800x600, 1 image: 2 x 2 of 400 x 300")
        << QSize(800, 600) << 1u << 2u << 2u << 400.0 << 300.0 << 80u << 60u;
    // With no images there are still 2 columns and 1 row, so no later division meets a zero.
    QTest::newRow("800x600, empty") << QSize(800, 600) << 0u << 2u << 1u << 400.0 << 600.0 << 80u << 120u;
    // A cell does not get smaller than one pixel. The window then has 100 places for 500 images,
    // and the overview cells come out at zero size.
    QTest::newRow("10x10, 500 images: one-pixel cells")
        << QSize(10, 10) << 500u << 10u << 10u << 1.0 << 1.0 << 0u << 0u;
    QTest::newRow("3x2, 4 images: one-pixel cells") << QSize(3, 2) << 4u << 3u << 2u << 1.0 << 1.0 << 0u << 0u;
    // An empty window still counts one column and one row, but their size is 0, so the one-pixel
    // minimum does not hold here.
    QTest::newRow("0x0 window") << QSize(0, 0) << 5u << 1u << 1u << 0.0 << 0.0 << 0u << 0u;
}

void tst_viewGeometry::gridGeometry()
{
    QFETCH(QSize, window);
    QFETCH(unsigned, images);

    viewGeometry g;
    g.rebuildGridGeometry(images, window);
    QTEST(g.columns(), "columns");
    QTEST(g.rows(), "rows");
    QTEST(g.baseCellWidth(), "cellWidth");
    QTEST(g.baseCellHeight(), "cellHeight");
    QTEST(g.overviewCellWidth(), "overviewCellWidth");
    QTEST(g.overviewCellHeight(), "overviewCellHeight");
    // The overview is a whole number of cells wide and high, with no remainder from rounding.
    QCOMPARE(g.overviewWidth(), g.overviewCellWidth() * g.columns());
    QCOMPARE(g.overviewHeight(), g.overviewCellHeight() * g.rows());
}

void tst_viewGeometry::singleImageSitsInTopLeftCell()
{
    const QSize window(800, 600);
    collection c(1, 2, QSize(128, 96));
    viewGeometry g;
    g.rebuildGridGeometry(1, window);
    const auto cells = g.layoutGrid(c.all, c.order, window, false);

    QCOMPARE(cells.size(), size_t(1));
    QCOMPARE(cells.front().origin, QPoint(0, 0));
    // The gap leaves 0.9 of the cell, 360 x 270, and a 128 x 96 image fills that exactly. Half of
    // what is left over, (400 - 360) / 2 = 20 and (300 - 270) / 2 = 15, is the offset.
    const QRect r = c.all.front().screenRect;
    QVERIFY(c.all.front().testFlag(thumbnail::OnScreen));
    // Fitted into 360 x 270 keeping 4:3, centred in the 400 x 300 cell.
    QCOMPARE(r, QRect(20, 15, 360, 270));
}

void tst_viewGeometry::windowSmallerThanImageCount_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("images");

    QTest::newRow("10x10, 500 images") << QSize(10, 10) << 500;
    QTest::newRow("1x1, 3 images") << QSize(1, 1) << 3;
    QTest::newRow("40x1, 100 images") << QSize(40, 1) << 100;
}

void tst_viewGeometry::windowSmallerThanImageCount()
{
    QFETCH(QSize, window);
    QFETCH(int, images);

    // The map side of 1 puts all records into the same map cell. That does not matter to the grid,
    // which places them by `order`.
    collection c(images, 1);
    viewGeometry g;
    g.rebuildGridGeometry(unsigned(images), window);
    QVERIFY(g.baseCellWidth() >= 1.0);
    QVERIFY(g.baseCellHeight() >= 1.0);

    auto cells = g.layoutGrid(c.all, c.order, window, false);
    QVERIFY(!cells.empty());
    // There are fewer places than images, so the layout has to stop at the edge of the window
    // instead of returning a cell for each record.
    QVERIFY(int(cells.size()) < images);

    // Zoomed in with the mouse over the (empty) overview corner: panning must
    // not divide by the zero-sized overview cells.
    for (int i = 0; i < 5; ++i)
        g.zoomIn();
    g.setOverviewShown(true);
    g.setZoomAnchor(QPoint(window.width() - 1, window.height() - 1));
    g.setPendingPan(QPointF(-3, -2));
    cells = g.layoutGrid(c.all, c.order, window, false);
    // A division by a zero cell size in floating point would not crash but leave infinity or NaN
    // in the centre, which would then spoil each later pass.
    QVERIFY(std::isfinite(g.gridCentre().x()));
    QVERIFY(std::isfinite(g.gridCentre().y()));
    // An overview of no size contains no point, so the drag must not be taken for one inside it.
    QVERIFY(!g.overviewDrag());
    for (const auto &cell : cells) {
        // A generous bound of ten windows: it does not check the exact place but catches an origin
        // that ran away.
        QVERIFY(cell.origin.x() > -10 * window.width() && cell.origin.x() < 10 * window.width());
        QVERIFY(cell.origin.y() > -10 * window.height() && cell.origin.y() < 10 * window.height());
    }
}

void tst_viewGeometry::zoomLimits()
{
    viewGeometry g;
    int steps = 0;
    // The limit of 1000 ends the loop should the zoom stop growing below its maximum; the test
    // then fails instead of hanging.
    while (g.zoom() < viewGeometry::maxZoom && steps < 1000) {
        g.zoomIn();
        ++steps;
    }
    // 1.1 to the power of 55 is about 189 and one more step would give 208, so the 56th step is
    // cut to exactly 200.
    QCOMPARE(steps, 56);
    QCOMPARE(g.zoom(), 200.0);
    g.zoomIn();
    QCOMPARE(g.zoom(), 200.0);

    g.resetZoom();
    // Zooming out at 1 changes nothing: the whole map or grid is already in view.
    g.zoomOut();
    QCOMPARE(g.zoom(), 1.0);

    g.zoomIn();
    QCOMPARE(g.zoom(), 1.1);
    // The first step out undoes the step in; the second would go below 1 and is held there.
    g.zoomOut();
    g.zoomOut();
    QCOMPARE(g.zoom(), 1.0);
}

void tst_viewGeometry::torusPan_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("sphere");
    QTest::addColumn<QPointF>("mapWidths");

    // 512 x 512 window, 8 x 8 map: one map width is 512 pixels at zoom 1 (the
    // sphere pans at half speed, so it takes twice the movement).
    QTest::newRow("plane, right") << 1.0 << false << QPointF(1, 0);
    QTest::newRow("plane, left and down") << 1.0 << false << QPointF(-1, 1);
    QTest::newRow("plane, up twice") << 1.0 << false << QPointF(0, -2);
    QTest::newRow("plane zoomed, diagonal") << 2.0 << false << QPointF(1, 1);
    QTest::newRow("plane zoomed, left") << 4.0 << false << QPointF(-1, 0);
    // Two map widths for the sphere, because half the movement counts: 1024 pixels of mouse travel
    // at zoom 1 shift the map by 512, once round.
    QTest::newRow("sphere, right") << 1.0 << true << QPointF(2, 0);
    QTest::newRow("sphere zoomed, up") << 2.0 << true << QPointF(0, -2);
}

void tst_viewGeometry::torusPan()
{
    QFETCH(double, zoom);
    QFETCH(bool, sphere);
    QFETCH(QPointF, mapWidths);

    const QSize window(512, 512);
    collection c(64, 8);
    viewGeometry g;
    g.rebuildMapGeometry(8, window);
    g.setSphereEnabled(sphere);
    g.layoutMap(c.all, 8, window, false);
    g.setZoom(zoom);
    g.layoutMap(c.all, 8, window, false);
    const QList<QRect> before = c.rects();
    QVERIFY(c.onScreenCount() > 0);

    g.setZoomAnchor(QPoint(100, 100));
    // 512 * zoom is the width of the whole map in pixels at that zoom. For zoom 2 and (1, 1) the
    // pan is (1024, 1024), one full turn in both directions.
    g.setPendingPan(mapWidths * (512 * zoom));
    g.layoutMap(c.all, 8, window, false);
    // The map wraps round at its edges, so after whole turns each rectangle must be back to the
    // pixel. Records off screen compare as null rectangles, so the same ones have to be visible.
    QCOMPARE(c.rects(), before);
    QVERIFY(g.viewDrag());
}

void tst_viewGeometry::panMovesContentWithMouse()
{
    const QSize window(512, 512);
    collection c(64, 8);
    viewGeometry g;
    g.rebuildMapGeometry(8, window);
    g.setZoom(2.0);
    g.layoutMap(c.all, 8, window, false);
    // Cell (4, 4) touches the middle of an 8 x 8 map, so it is on screen at zoom 2 and stays there
    // after the pan.
    thumbnail *t = c.atCell(4, 4);
    const QRect before = t->screenRect;

    g.setPendingPan(QPointF(40, -24));
    g.layoutMap(c.all, 8, window, false);
    QCOMPARE(t->screenRect, before.translated(40, -24));
    // A layout pass uses the pan up. Were it kept, the next pass would move the view a second
    // time.
    QCOMPARE(g.pendingPan(), QPointF());
}

void tst_viewGeometry::zoomKeepsPointUnderMouse()
{
    const QSize window(512, 512);
    collection c(64, 8);
    viewGeometry g;
    g.rebuildMapGeometry(8, window);
    g.layoutMap(c.all, 8, window, false);

    // A record away from the middle: zooming about the centre of the window would push it
    // outwards, so the test fails if the anchor is ignored.
    thumbnail *t = c.atCell(1, 4);
    const QPoint anchor = centreOf(t->screenRect);
    g.setZoomAnchor(anchor);
    for (int i = 0; i < 7; ++i) {
        g.zoomIn();
        g.layoutMap(c.all, 8, window, false);
        QVERIFY(t->testFlag(thumbnail::OnScreen));
        // The rectangle is rounded to whole pixels at each zoom, so its centre may be off by a
        // pixel in each direction.
        QVERIFY((centreOf(t->screenRect) - anchor).manhattanLength() <= 2);
    }
    // Shows that the zoom took effect: 64 pixels times 1.1 to the power of 7 is about 125, and 0.9
    // of that is 112.
    QVERIFY(t->screenRect.width() > 100);
}

void tst_viewGeometry::gridCannotBePannedPastEdges_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QList<QPointF>>("pans");

    QTest::newRow("zoom 1, right") << 1.0 << QList<QPointF> { { 50, 0 } };
    QTest::newRow("zoom 1, left") << 1.0 << QList<QPointF> { { -50, 0 } };
    QTest::newRow("zoom 1, up and down") << 1.0 << QList<QPointF> { { 0, -30 }, { 0, 70 }, { 3, 3 } };
    QTest::newRow("zoom 1, far") << 1.0 << QList<QPointF> { { 1000, 1000 } };
    // Forty steps add up to 1480 pixels left and 920 down, more than the grid has to spare at zoom
    // 2, so the later ones push against the edge.
    QList<QPointF> many;
    for (int i = 0; i < 40; ++i)
        many.append(QPointF(-37, 23));
    QTest::newRow("zoom 2, many small steps towards the bottom left") << 2.0 << many;
    QTest::newRow("zoom 2, one long pull") << 2.0 << QList<QPointF> { { 5000, -5000 } };
    // The first two pulls run into the edge and the third goes back, so a pan that was cut off
    // must not leave the view stuck or past the border.
    QTest::newRow("zoom 3, to the edge and back") << 3.0 << QList<QPointF> { { 400, 0 }, { 400, 0 }, { -90, 10 } };
}

void tst_viewGeometry::gridCannotBePannedPastEdges()
{
    QFETCH(double, zoom);
    QFETCH(QList<QPointF>, pans);

    // 108 records fill the 12 x 9 grid of 100 images to the last cell.
    const QSize window(800, 600);
    collection c(108, 12);
    viewGeometry g;
    g.rebuildGridGeometry(100, window);
    g.setZoom(zoom);
    g.layoutGrid(c.all, c.order, window, false);
    const QList<QRect> unpanned = c.rects();

    for (const QPointF &pan : pans) {
        g.setPendingPan(pan);
        const auto cells = g.layoutGrid(c.all, c.order, window, false);
        QVERIFY(!cells.empty());
        // Start values beyond any pixel, so the first cell sets all four edges of the visible
        // area.
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const auto &cell : cells) {
            left = qMin(left, cell.origin.x());
            top = qMin(top, cell.origin.y());
            right = qMax(right, int(cell.origin.x() + g.gridCellWidth()));
            bottom = qMax(bottom, int(cell.origin.y() + g.gridCellHeight()));
        }
        // No border shows on any side.
        QVERIFY2(left <= 0 && top <= 0, qPrintable(QStringLiteral("left %1 top %2").arg(left).arg(top)));
        // Origins and cell sizes are cut to whole pixels, so the last cell may end at 799 or 599
        // although the grid reaches the window's edge.
        QVERIFY2(
            right >= 799 && bottom >= 599, qPrintable(QStringLiteral("right %1 bottom %2").arg(right).arg(bottom)));
    }
    // At zoom 1 the grid fills the window exactly, 12 * 66.67 = 800 and 9 * 66.67 = 600. There is
    // nowhere to move, so the pans must leave each rectangle alone.
    if (zoom == 1.0)
        QCOMPARE(c.rects(), unpanned);
}

void tst_viewGeometry::overviewDragMovesCentreByCells()
{
    const QSize window(800, 600);
    collection c(100, 12);
    viewGeometry g;
    g.rebuildGridGeometry(100, window);
    g.setZoom(3.0);
    g.layoutGrid(c.all, c.order, window, false);
    g.setOverviewShown(g.overviewWanted(false));
    QVERIFY(g.overviewShown());
    // The overview sits 10 pixels off the bottom right corner: 800 - 10 - 156 = 634 and 600 - 10 -
    // 117 = 473, where 156 x 117 is 12 x 9 cells of 13 pixels.
    QCOMPARE(g.overviewRect(window), QRect(634, 473, 156, 117));

    // One overview cell (13 pixels) to the right is one grid cell.
    const QPointF start = g.gridCentre();
    // (700, 530) lies inside the overview, so the pan that follows starts a drag there.
    g.setZoomAnchor(QPoint(700, 530));
    g.setPendingPan(QPointF(13, 0));
    g.layoutGrid(c.all, c.order, window, false);
    QVERIFY(g.overviewDrag());
    QVERIFY(!g.viewDrag());
    // In the overview the centre goes with the mouse; when the view itself is dragged, further
    // down, it goes the other way.
    QCOMPARE(g.gridCentre(), start + QPointF(1, 0));

    // The drag stays with the overview when the mouse leaves it.
    g.setZoomAnchor(QPoint(100, 100));
    g.setPendingPan(QPointF(0, 13));
    g.layoutGrid(c.all, c.order, window, false);
    QCOMPARE(g.gridCentre(), start + QPointF(1, 1));

    // After the release a drag outside it pans the view, against the mouse.
    g.endDrags();
    g.setPendingPan(QPointF(20, 0));
    g.layoutGrid(c.all, c.order, window, false);
    QVERIFY(g.viewDrag());
    QVERIFY(!g.overviewDrag());
    // The centre counts in cells: at zoom 3 a cell is 200 pixels wide, so 20 pixels to the right
    // move it 0.1 cells to the left.
    QCOMPARE(g.gridCentre().x(), start.x() + 1 - 20 / g.gridCellWidth());
    QCOMPARE(g.gridCentre().y(), start.y() + 1);
}

void tst_viewGeometry::sphereFactor_data()
{
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<unsigned>("side");
    QTest::addColumn<double>("expected");

    // The expected value is computed as a table lookup would give it, with c cut down to a whole
    // 1024th. For c = 0.8199 that is 839 / 1024 = 0.8193; using c itself would miss the
    // comparison.
    auto entry = [](double c) {
        const double a = int(c * 1024) / 1024.0;
        return 1.95 * (1 - std::exp(-1.5 * a)) / a;
    };
    // c = r * 2.75 / N
    QTest::newRow("centre") << 0.0 << 0.0 << 8u << 1.0;
    // Turns the formula round to get the distance: r = 0.5 * 8 / 2.75 is about 1.45 cells, and the
    // factor is then about 2.06.
    QTest::newRow("c = 0.5") << 0.0 << 0.5 * 8 / 2.75 << 8u << entry(0.5);
    // Dividing by the root of 2 on both axes keeps the distance at c = 0.8. The negative dy shows
    // that the direction does not matter.
    QTest::newRow("c = 0.8, diagonal") << 0.8 * 10 / 2.75 / std::sqrt(2.0) << -0.8 * 10 / 2.75 / std::sqrt(2.0) << 10u
                                       << entry(0.8);
    QTest::newRow("just inside the rim") << 0.8199 * 8 / 2.75 << 0.0 << 8u << entry(0.8199);
    // The tiny addition keeps rounding from putting the point just inside. At the rim, c = 0.82,
    // the factor becomes -1, which means not drawn and must not be used as a scale.
    QTest::newRow("on the rim") << 0.82 * 8 / 2.75 + 1e-12 << 0.0 << 8u << -1.0;
    QTest::newRow("far outside") << -100.0 << 50.0 << 8u << -1.0;
    // A side of 0 would divide by zero in c, so it gives -1 even at the centre.
    QTest::newRow("no map") << 0.0 << 0.0 << 0u << -1.0;
}

void tst_viewGeometry::sphereFactor()
{
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(unsigned, side);
    QFETCH(double, expected);

    QCOMPARE(viewGeometry::sphereFactor(dx, dy, side), expected);
}

void tst_viewGeometry::sphereSkipsThumbnailsBeyondRim_data()
{
    QTest::addColumn<QPoint>("cell");
    QTest::addColumn<bool>("drawn");

    // 512 x 512 window, 8 x 8 map of 64-pixel cells, centre at cell (4, 4)'s
    // top-left corner; the rim is 0.82 * 8 / 2.75 = 2.39 cells away.
    QTest::newRow("centre cell") << QPoint(4, 4) << true;
    QTest::newRow("up left of centre") << QPoint(3, 3) << true;
    QTest::newRow("far corner at c = 0.75") << QPoint(5, 4) << true;
    QTest::newRow("far corner at c = 0.75, left") << QPoint(2, 4) << true;
    // Cell (6, 4) reaches from 2 to 3 cells right of the centre. 2 * 2.75 / 8 = 0.69 is inside
    // 0.82 but 3 * 2.75 / 8 = 1.03 is not, and one part beyond the rim is enough to leave out the
    // whole thumbnail.
    QTest::newRow("near edge inside, far edge out") << QPoint(6, 4) << false;
    QTest::newRow("left edge") << QPoint(1, 4) << false;
    QTest::newRow("map corner") << QPoint(7, 7) << false;
    QTest::newRow("diagonal at c = 0.86") << QPoint(5, 5) << false;
}

void tst_viewGeometry::sphereSkipsThumbnailsBeyondRim()
{
    QFETCH(QPoint, cell);
    QFETCH(bool, drawn);

    const QSize window(512, 512);
    collection c(64, 8);
    viewGeometry g;
    g.rebuildMapGeometry(8, window);
    g.layoutMap(c.all, 8, window, false);
    thumbnail *t = c.atCell(cell.x(), cell.y());
    // The flat rectangle is taken first, because the pass with the sphere overwrites screenRect.
    const QRect plane = t->screenRect;
    QVERIFY(t->testFlag(thumbnail::OnScreen));

    g.setSphereEnabled(true);
    g.layoutMap(c.all, 8, window, false);
    QCOMPARE(t->testFlag(thumbnail::OnScreen), drawn);
    // A skipped thumbnail has no rectangle from this pass, so there is nothing more to compare.
    if (!drawn)
        return;
    // Magnified, about 2.9 times near the centre.
    QVERIFY(t->screenRect.width() > plane.width());
    if (cell == QPoint(4, 4))
        QVERIFY(t->screenRect.width() > 2 * plane.width());
    const QRect disc = g.sphereDiscRect(window);
    // Magnified thumbnails must still lie wholly inside the disc, those close to the rim as well.
    QVERIFY(disc.contains(t->screenRect));
}

void tst_viewGeometry::focusKeepsItsCellWhenOrderChanges_data()
{
    QTest::addColumn<bool>("mapFirst");
    QTest::newRow("colour map to name grid") << true;
    QTest::newRow("name grid to colour map") << false;
}

void tst_viewGeometry::focusKeepsItsCellWhenOrderChanges()
{
    QFETCH(bool, mapFirst);

    const QSize window(800, 600);
    // Stepping by 37 through the 144 cells gives each of the 100 records its own cell, far from
    // its place in the list, so a mix-up of map and grid positions shows.
    collection c(100, 12, QSize(128, 128), 37);
    viewGeometry g;

    // The name order puts the chosen image in column 5, row 4.
    thumbnail *focus = c.atCell(6, 6);
    QVERIFY(focus);
    // Taken out and put in again at index 53, which is 4 * 12 + 5: row 4, column 5 of the
    // 12-column grid. On the map the same record sits in column 6, row 6.
    c.order.removeOne(focus);
    c.order.insert(53, focus);

    // Stands for one paint of the widget: the geometry is rebuilt before each layout, and the
    // focus is held in place just for the paint in which the order changes.
    auto paint = [&](bool map, bool orderChanged) {
        g.setKeepFocusInPlace(orderChanged);
        if (map) {
            g.rebuildMapGeometry(12, window);
            g.layoutMap(c.all, 12, window, false);
        } else {
            g.rebuildGridGeometry(100, window);
            g.layoutGrid(c.all, c.order, window, false);
        }
    };

    g.setZoomAnchor(QPoint(400, 300)); // the mouse rests at the window centre
    // Fifteen steps of 1.1 give a zoom of about 4.2, so much of the collection is off screen and a
    // focus that was not held would easily leave the window.
    for (int i = 0; i < 15; ++i)
        g.zoomIn();
    paint(mapFirst, false);
    QVERIFY(focus->testFlag(thumbnail::OnScreen));
    g.setFocusThumb(focus); // a plain click on it
    // This pass records where the focus is on screen; the switch below is measured against that
    // position.
    paint(mapFirst, false);
    const QPoint place = g.focusPosition();
    const QRect rect = focus->screenRect;
    const double size = g.cellSize();
    QVERIFY(QRect(QPoint(0, 0), window).contains(place));

    paint(!mapFirst, true);
    QVERIFY(focus->testFlag(thumbnail::OnScreen));
    QVERIFY2((g.focusPosition() - place).manhattanLength() <= 2,
        qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                       .arg(place.x())
                       .arg(place.y())
                       .arg(g.focusPosition().x())
                       .arg(g.focusPosition().y())));
    // Map cells are 50 pixels at zoom 1 and grid cells 66.67, so an equal cell size means that the
    // zoom itself has to change with the order.
    QVERIFY(std::abs(g.cellSize() - size) < 1e-6);
    QVERIFY((centreOf(focus->screenRect) - centreOf(rect)).manhattanLength() <= 3);
    QVERIFY(std::abs(focus->screenRect.width() - rect.width()) <= 2);

    // The next paint of the same order leaves everything where it is.
    const QList<QRect> settled = c.rects();
    // Were the correction for the focus applied on each paint and not just at the switch, the view
    // would creep a little every time.
    paint(!mapFirst, false);
    QCOMPARE(c.rects(), settled);
}

void tst_viewGeometry::loadingFillsMapInListOrder()
{
    const QSize window(400, 400);
    collection c(12, 4);
    // No arrangement yet: every record claims the same cell.
    for (thumbnail &t : c.all)
        t.gridX = t.gridY = 0;
    // The second record is hidden, so list position and map cell differ by one from the third
    // record on.
    c.order[1]->setFlag(thumbnail::Hidden);

    viewGeometry g;
    g.rebuildMapGeometry(4, window);
    // The last argument says the collection is still loading: gridX and gridY are not used yet,
    // and records take the cells in list order.
    g.layoutMap(c.all, 4, window, true);

    // Hidden records take no cell: the others fill the 4 x 4 map row by row.
    int i = 0;
    for (thumbnail &t : c.all) {
        if (t.testFlag(thumbnail::Hidden)) {
            QVERIFY(!t.testFlag(thumbnail::OnScreen));
            continue;
        }
        QVERIFY(t.testFlag(thumbnail::OnScreen));
        // i counts the records that take a cell, not those in the list. The third record has i = 1
        // and must lie at x 100 to 200 in the top row.
        QVERIFY(QRect((i % 4) * 100, (i / 4) * 100, 101, 101).contains(t.screenRect));
        ++i;
    }

    // While loading, OnScreen flags of earlier passes are kept.
    c.order[1]->clearFlag(thumbnail::Hidden);
    c.order[1]->setFlag(thumbnail::OnScreen);
    c.order[0]->setFlag(thumbnail::Removed);
    // The first record is now marked removed and gets no place, yet its flag from the earlier pass
    // survives this one.
    g.layoutMap(c.all, 4, window, true);
    QVERIFY(c.order[0]->testFlag(thumbnail::OnScreen));
    // A pass after loading starts from cleared flags, so the removed record finally goes off
    // screen.
    g.layoutMap(c.all, 4, window, false);
    QVERIFY(!c.order[0]->testFlag(thumbnail::OnScreen));
}

void tst_viewGeometry::resetRecentres_data()
{
    QTest::addColumn<bool>("keepView");
    QTest::newRow("everything") << false;
    QTest::newRow("layout only: zoom, sphere and gap stay") << true;
}

void tst_viewGeometry::resetRecentres()
{
    QFETCH(bool, keepView);
    const QSize window(512, 512);
    collection c(64, 8);
    // Where a fresh view puts the thumbnails at the zoom, projection and gap the reset leaves.
    viewGeometry fresh;
    // zoomStep is the zoom after the single zoomIn further down, so the fresh view matches what
    // resetLayout leaves.
    if (keepView) {
        fresh.setZoom(viewGeometry::zoomStep);
        fresh.setSphereEnabled(true);
        fresh.setGapFraction(0.3);
    }
    fresh.rebuildMapGeometry(8, window);
    fresh.layoutMap(c.all, 8, window, false);
    const QList<QRect> home = c.rects();

    viewGeometry g;
    g.rebuildMapGeometry(8, window);
    g.layoutMap(c.all, 8, window, false);
    g.setSphereEnabled(true);
    g.setGapFraction(0.3);
    g.setFocusThumb(&c.all.front());
    g.setZoomAnchor(QPoint(10, 500));
    g.zoomIn();
    g.setPendingPan(QPointF(77, 33));
    // By now the zoom, the centre, the sphere, the gap and the focus all differ from a new
    // geometry, and the check below makes sure that it shows.
    g.layoutMap(c.all, 8, window, false);
    // Left waiting on purpose: the reset has to drop it, or the next layout would move the view
    // off centre again.
    g.setPendingPan(QPointF(5, 5));
    QVERIFY(c.rects() != home);

    if (keepView)
        g.resetLayout();
    else
        g.resetVisualization();
    QCOMPARE(g.zoom(), keepView ? viewGeometry::zoomStep : 1.0);
    // -1 stands for no cell size yet. The next layout sets one, so the value must not be used
    // before that.
    QCOMPARE(g.cellSize(), -1.0);
    QCOMPARE(g.gapFraction(), keepView ? 0.3 : 0.1);
    QCOMPARE(g.sphereEnabled(), keepView);
    QVERIFY(!g.focusThumb());
    QCOMPARE(g.pendingPan(), QPointF());
    g.layoutMap(c.all, 8, window, false);
    QCOMPARE(c.rects(), home);
    // The anchor goes back to the middle of the window, half of 512 on both axes, and no longer
    // lies at (10, 500).
    QCOMPARE(g.zoomAnchor(), QPoint(256, 256));
}

void tst_viewGeometry::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected"); // index into the fixture, -1 for none

    // Fixture: 0 at (10, 10, 20, 20) on screen, 1 at (20, 20, 20, 20) on
    // screen, 2 at (50, 50, 20, 20) not on screen.
    QTest::newRow("inside the first") << QPoint(15, 15) << 0;
    // (25, 25) lies in both rectangles; the search ends at the first match in the list, not at the
    // one painted last.
    QTest::newRow("overlap: the first in list order") << QPoint(25, 25) << 0;
    QTest::newRow("inside the second only") << QPoint(35, 35) << 1;
    // The left and right edges do not count: for the first rectangle x has to be greater than 10
    // and less than 30, so 10 and 30 miss and 29 hits.
    QTest::newRow("on the left edge") << QPoint(10, 15) << -1;
    QTest::newRow("on the right edge") << QPoint(30, 15) << -1;
    QTest::newRow("just inside the right edge") << QPoint(29, 15) << 0;
    // The point lies inside the third rectangle, but a record without the OnScreen flag is passed
    // over, since its rectangle may be left from an earlier layout.
    QTest::newRow("off-screen thumbnail") << QPoint(60, 60) << -1;
    QTest::newRow("empty space") << QPoint(100, 5) << -1;
}

void tst_viewGeometry::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, expected);

    collection c(3, 2);
    const QRect rects[3] = { { 10, 10, 20, 20 }, { 20, 20, 20, 20 }, { 50, 50, 20, 20 } };
    for (int i = 0; i < 3; ++i) {
        c.order[i]->screenRect = rects[i];
        c.order[i]->setFlag(thumbnail::OnScreen, i < 2);
    }
    QCOMPARE(viewGeometry::hitTest(c.all, point), expected < 0 ? nullptr : c.order[expected]);

    // An empty list gives null for each point, the same answer as for a miss.
    std::list<thumbnail> empty;
    QCOMPARE(viewGeometry::hitTest(empty, point), nullptr);
}

void tst_viewGeometry::overviewSourceRect_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QRectF>("cut");

    // The longer side is cut to the shorter one less 2, centred; for a square the height is cut.
    // Here 98 of 100 rows remain, starting at 1.
    QTest::newRow("square 100 x 100") << QSize(100, 100) << QRectF(0, 1, 100, 98);
    // 96 - 2 = 94 columns remain, and (128 - 94) / 2 = 17 is cut off on each side.
    QTest::newRow("wide 128 x 96") << QSize(128, 96) << QRectF(17, 0, 94, 96);
    // The left edge may fall on half a pixel, (101 - 98) / 2 = 1.5, which is why the result is a
    // QRectF.
    QTest::newRow("wide 101 x 100") << QSize(101, 100) << QRectF(1.5, 0, 98, 100);
    QTest::newRow("tall 96 x 128") << QSize(96, 128) << QRectF(0, 17, 96, 94);
    QTest::newRow("tall 8 x 128") << QSize(8, 128) << QRectF(0, 61, 8, 6);
    // Cutting 2 from a side of 1 would leave a negative length, so the image is used as it is.
    QTest::newRow("one pixel: drawn whole") << QSize(1, 1) << QRectF(0, 0, 1, 1);
    QTest::newRow("null image") << QSize() << QRectF();
}

void tst_viewGeometry::overviewSourceRect()
{
    QFETCH(QSize, image);
    QTEST(viewGeometry::overviewSourceRect(image), "cut");
}

void tst_viewGeometry::contrastColor_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("contrast");

    // Each channel moves by 128 and wraps at 256: 200 becomes 328 - 256 = 72, 100 becomes 228 and
    // 50 becomes 178. Mid grey thus turns into a clearly different grey, which inverting it would
    // not do.
    QTest::newRow("200, 100, 50") << QColor(200, 100, 50) << QColor(72, 228, 178);
    QTest::newRow("black") << QColor(0, 0, 0) << QColor(128, 128, 128);
    QTest::newRow("default grey") << QColor(120, 120, 120) << QColor(248, 248, 248);
    // The wrap at its limits: 255 gives 127, 128 gives 0 and 127 gives 255, while the alpha of 40
    // is not shifted.
    QTest::newRow("alpha kept") << QColor(255, 128, 127, 40) << QColor(127, 0, 255, 40);
}

void tst_viewGeometry::contrastColor()
{
    QFETCH(QColor, background);
    QTEST(viewGeometry::contrastColor(background), "contrast");
}

void tst_viewGeometry::paintingRects()
{
    const QSize window(800, 600);
    viewGeometry g;

    // Colour map of 12 x 12 at zoom 1: 50-pixel cells.
    collection c(100, 12);
    g.rebuildMapGeometry(12, window);
    g.layoutMap(c.all, 12, window, false);
    QCOMPARE(g.sphereDiscRect(window), QRect(100, 0, 600, 600));
    const QRect r = c.atCell(0, 0)->screenRect;
    // The 45-pixel thumbnail leaves 2.5 pixels on each side of its 50-pixel cell, which round to
    // 3: 100 + 3 across, 3 down.
    QCOMPARE(r, QRect(103, 3, 45, 45));
    // The frame starts two pixels outside the image and is 48 wide; with the sphere on it is 49,
    // as the check further down shows.
    QCOMPARE(g.mapFrameRect(r), QRect(101, 1, 48, 48));
    QCOMPARE(g.overviewRect(window), QRect(670, 470, 120, 120));
    QCOMPARE(g.overviewCellRect(3, 2), QRect(30, 20, 10, 10));
    g.setSphereEnabled(true);
    QCOMPARE(g.mapFrameRect(r), QRect(101, 1, 49, 49));
    // The argument decides whether the sphere counts. With the sphere on at zoom 1, true asks for
    // an overview and false does not.
    QVERIFY(g.overviewWanted(true));
    QVERIFY(!g.overviewWanted(false));
    g.setSphereEnabled(false);
    QVERIFY(!g.overviewWanted(true));
    // Once zoomed in, part of the map is out of sight, so the overview is wanted without the
    // sphere too.
    g.zoomIn();
    QVERIFY(g.overviewWanted(false));
    // Switching the overview off overrules the zoom.
    g.setShowOverview(false);
    QVERIFY(!g.overviewWanted(true));

    // Grid of 12 x 9 cells of 66.67 pixels.
    g.resetVisualization();
    g.rebuildGridGeometry(100, window);
    const auto cells = g.layoutGrid(c.all, c.order, window, false);
    QCOMPARE(int(cells.size()), 100);
    // Index 13 is row 1, column 1 of 12 columns. 66.67 is cut to 66, not rounded to 67.
    QCOMPARE(cells[13].origin, QPoint(66, 66));
    QCOMPARE(g.gridFrameRect(cells[13].origin), QRect(67, 67, 64, 64));
    // The same index in the overview, where cells are whole 13-pixel squares without a remainder.
    QCOMPARE(g.overviewGridCellRect(13), QRect(13, 13, 13, 13));
    // 0.9 of the cell is 60 pixels, so 200 x 100 becomes 60 x 30. The offsets (66.67 - 60) / 2 =
    // 3.3 and (66.67 - 30) / 2 = 18.3 are cut to 3 and 18.
    QCOMPARE(g.gridImageRect(QPoint(0, 0), QSize(200, 100)), QRect(3, 18, 60, 30));

    QCOMPARE(viewGeometry::overlayRect(window), QRect(267, 225, 300, 150));
}

void tst_viewGeometry::fullImageWanted_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("full");

    // 800 x 600 window.
    QTest::newRow("400 x 201 near the centre") << QRect(200, 200, 400, 201) << true;
    // One row of pixels less than the row above and the small image is enough; the limit itself
    // does not count as large.
    QTest::newRow("400 x 200 near the centre") << QRect(200, 200, 400, 200) << false;
    // It reaches from -2000 to 500 and so covers (400, 300), although its own centre at about
    // (-750, -750) is far outside the window.
    QTest::newRow("large, centre off window, covering the window centre") << QRect(-2000, -2000, 2500, 2500) << true;
    // Large enough, but it begins right of the window's edge at 800, so no full image is loaded
    // for something out of sight.
    QTest::newRow("large, off to the right") << QRect(900, 0, 400, 400) << false;
}

void tst_viewGeometry::fullImageWanted()
{
    QFETCH(QRect, rect);
    QTEST(viewGeometry::mapWantsFullImage(rect, QSize(800, 600)), "full");
}

// Runs without an application object, since images and rectangles do not need one.
QTEST_APPLESS_MAIN(tst_viewGeometry)
#include "tst_viewgeometry.moc"

void tst_viewGeometry::layoutMatchesReference_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<int>("images");
    QTest::addColumn<QSize>("window");

    QTest::newRow("map, few") << false << 30 << QSize(800, 600);
    QTest::newRow("map, more cells than pixels") << false << 3000 << QSize(120, 100);
    QTest::newRow("map, tall window") << false << 500 << QSize(300, 900);
    QTest::newRow("grid, few") << true << 30 << QSize(800, 600);
    QTest::newRow("grid, more cells than pixels") << true << 3000 << QSize(120, 100);
    QTest::newRow("grid, tall window") << true << 500 << QSize(300, 900);
}

// Every pass of a user's session leaves each record's flags and rectangle,
// the visible cells, the zoom, the centres and the focus position exactly as
// the code before the array walk did, and hands the painter exactly the
// records it put on screen.
void tst_viewGeometry::layoutMatchesReference()
{
    QFETCH(bool, grid);
    QFETCH(int, images);
    QFETCH(QSize, window);

    const unsigned side = workingSet::mapSideFor(unsigned(images), 1.3);
    // The seed comes from the row, 30 * 7 = 210 for the small map and 211 for the small grid, so
    // each row has its own records and repeats them on each run.
    mixedCollection mine(images, side, quint32(images) * 7 + (grid ? 1 : 0));
    // An independent copy: both geometries write flags and rectangles into their records, so they
    // must not share any.
    mixedCollection theirs(mine);
    // Pointers in list order, taken once. That holds because the list is neither changed nor
    // reordered during the test.
    const std::vector<thumbnail *> records = viewGeometry::listOrder(mine.all);

    viewGeometry g;
    referenceViewGeometry reference;
    if (grid) {
        g.rebuildGridGeometry(unsigned(images), window);
        reference.rebuildGridGeometry(unsigned(images), window);
    } else {
        g.rebuildMapGeometry(side, window);
        reference.rebuildMapGeometry(side, window);
    }

    for (int step = 0; step < 10; ++step) {
        // Each step is done twice, first for a normal pass and then for a loading one, on the same
        // two geometries. The 20 passes build on each other, so an early difference would carry on
        // into later ones.
        for (const bool loading : { false, true }) {
            act(g, step, mine.order.value(images / 2), window);
            act(reference, step, theirs.order.value(images / 2), window);

            std::vector<int> handedOver;
            if (grid) {
                std::vector<int> handedCells;
                const auto cells = g.layoutGrid(records, mine.order, window, loading,
                    [&](const viewGeometry::gridCell &cell) { handedCells.push_back(cell.index); });
                const auto expected = reference.layoutGrid(theirs.all, theirs.order, window, loading);
                QCOMPARE(cells.size(), expected.size());
                for (size_t i = 0; i < cells.size(); ++i) {
                    QCOMPARE(cells[i].index, expected[i].index);
                    QCOMPARE(cells[i].origin, expected[i].origin);
                    // The two sides hold different objects, so positions in the lists are compared
                    // and not the pointers.
                    QCOMPARE(mine.indexOf(cells[i].thumb), theirs.indexOf(expected[i].thumb));
                    QCOMPARE(handedCells[i], cells[i].index);
                }
                QCOMPARE(handedCells.size(), cells.size());
                QCOMPARE(g.gridCentre(), reference.gridCentre());
            } else {
                g.layoutMap(records, side, window, loading, [&](thumbnail &t, size_t index) {
                    // The callback gives a record and its index. If the two do not belong together
                    // -1 is stored, which cannot match an expected index and makes the comparison
                    // below fail.
                    handedOver.push_back(mine.indexOf(&t) == int(index) ? int(index) : -1);
                });
                reference.layoutMap(theirs.all, side, window, loading);
                QCOMPARE(g.mapCentre(), reference.mapCentre());
            }
            QCOMPARE(g.zoom(), reference.zoom());
            QCOMPARE(g.cellSize(), reference.cellSize());
            QCOMPARE(g.focusPosition(), reference.focusPosition());

            auto a = mine.all.cbegin();
            auto b = theirs.all.cbegin();
            std::vector<int> expectedHandedOver;
            // Both lists have the same length and order, so one end check is enough for the two
            // iterators.
            for (int i = 0; a != mine.all.cend(); ++a, ++b, ++i) {
                QCOMPARE(a->flags, b->flags);
                QCOMPARE(a->screenRect, b->screenRect);
                // Left out while loading, because a loading pass keeps OnScreen flags of earlier
                // passes: a flag then does not prove that this pass placed the record.
                if (!grid && !loading && a->testFlag(thumbnail::OnScreen))
                    expectedHandedOver.push_back(i);
            }
            if (!grid && !loading)
                QCOMPARE(handedOver, expectedHandedOver);
        }
    }
}

void tst_viewGeometry::recordOrderFollowsTheList()
{
    workingSet set;
    // The same object answers all the calls below, so an order kept from an earlier call and not
    // renewed would show.
    recordOrder order;
    thumbnail t;
    set.append(t);
    set.append(t);
    QCOMPARE(order.of(set), viewGeometry::listOrder(set.allThumbs));

    set.append(t);
    QCOMPARE(order.of(set), viewGeometry::listOrder(set.allThumbs));

    // A list emptied and filled again to the same length holds other records.
    set.prepareCollection(3, false);
    // Three records again, as before. An order that went by the length alone would now return
    // pointers to records that are gone.
    for (int i = 0; i < 3; ++i)
        set.append(t);
    QCOMPARE(order.of(set), viewGeometry::listOrder(set.allThumbs));

    // Reversing a std::list moves no record: the length and the addresses stay the same and just
    // the sequence changes.
    set.allThumbs.reverse();
    // The list was changed directly and not through the set, so the set has to be told; without
    // this call the order could not know that it is out of date.
    set.listChanged();
    QCOMPARE(order.of(set), viewGeometry::listOrder(set.allThumbs));
}
