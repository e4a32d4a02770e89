/*
 * Places drawable records on screen, either as a wrapping square map with an optional sphere
 * projection or as a grid that fills the window, and finds the picture under a point. The rebuild
 * methods come first: the grid layout takes its columns and base cells from them, and both layouts
 * their overview cells. A layout then consumes the pending pan, settles the zoom, moves the centre
 * and writes the OnScreen flag and screenRect into the visible records. hitTest() reads those two
 * back, and the frame methods use the cell size the last layout stored.
 */
#include "view/viewgeometry.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace
{

// Pixel coordinates come from doubles by truncation toward zero.
int toPixel(double value)
{
    return int(value);
}

double clampZoom(double zoom)
{
    return qBound(viewGeometry::minZoom, zoom, viewGeometry::maxZoom);
}

// Remainder in 0 .. n - 1 for any sign, so that panning far never wraps wrongly.
qint64 wrap(qint64 value, qint64 n)
{
    // C++ gives the remainder the sign of the dividend: -1 % 10 is -1, which the correction turns
    // into 9.
    const qint64 r = value % n;
    return r < 0 ? r + n : r;
}

// Edge tests every accepted rectangle passes: it touches the window.
bool touchesWindow(int left, int top, int width, int height, QSize window)
{
    // Equality passes, so an empty rectangle inside the window does too: a picture without a size
    // still counts as on screen.
    return left <= window.width() && left + width >= 0 && top <= window.height() && top + height >= 0;
}

// How many records ahead a pass asks for the memory it will read: a pass over
// a large collection would otherwise wait for each record in turn.
constexpr size_t prefetchDistance = 16;

// The parts of a record the layout passes read: the picture size near its
// start, the pictures, the map cell and the screen rectangle, and the flags.
inline void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    Q_UNUSED(address);
#endif
}

inline void prefetchRecord(const thumbnail *t)
{
    const char *start = reinterpret_cast<const char *>(t);
    prefetch(start);
    prefetch(start + 63);
    prefetch(&t->image);
    prefetch(&t->screenRect);
    prefetch(&t->flags);
}

template<typename List> void prefetchAhead(const List &records, size_t index)
{
    if (index + prefetchDistance < size_t(records.size()))
        prefetchRecord(records[index + prefetchDistance]);
}

void clearOnScreen(const std::vector<thumbnail *> &records)
{
    for (size_t i = 0; i < records.size(); ++i) {
        if (i + prefetchDistance < records.size())
            prefetch(&records[i + prefetchDistance]->flags);
        records[i]->clearFlag(thumbnail::OnScreen);
    }
}

// A grid exactly as wide as the window must not lose its last pixel to rounding (800 / 12 * 12 < 800).
constexpr double roundingSlack = 1e-6;

} // namespace

viewGeometry::viewGeometry() = default;

void viewGeometry::setZoom(double zoom)
{
    m_zoom = clampZoom(zoom);
}

void viewGeometry::zoomIn()
{
    m_zoom = std::min(m_zoom * zoomStep, maxZoom);
}

void viewGeometry::zoomOut()
{
    m_zoom = std::max(m_zoom / zoomStep, minZoom);
}

void viewGeometry::resetZoom()
{
    m_zoom = 1.0;
}

void viewGeometry::resetVisualization()
{
    m_gapFraction = defaultGapFraction;
    m_zoom = 1.0;
    m_sphereEnabled = false;
    resetLayout();
}

void viewGeometry::resetLayout()
{
    // Pan, drags and focus are dropped at once, but the centres are not: the two reset flags make
    // each view recentre itself in its next layout, where the map side and the grid size are
    // known.
    m_pendingPan = QPointF();
    m_overviewDrag = m_viewDrag = m_overviewShown = false;
    m_focusThumb = nullptr;
    m_cellSize = -1.0;
    m_mapReset = m_gridReset = true;
}

void viewGeometry::rebuildMapGeometry(unsigned mapSide, QSize window)
{
    const int m = std::max(0, std::min(window.width(), window.height()));
    // Cells take whole pixels: a shorter side of 800 and a map side of 20 give 8-pixel cells and
    // an overview of 160. A map side above 160 would give cells of 0, hence an empty overview.
    const unsigned cell = mapSide > 0 ? unsigned(m * 0.2 / mapSide) : 0;
    m_overviewCellWidth = m_overviewCellHeight = cell;
    m_overviewWidth = m_overviewHeight = cell * mapSide;
}

void viewGeometry::rebuildGridGeometry(unsigned imageCount, QSize window)
{
    const quint64 width = quint64(std::max(0, window.width()));
    const quint64 height = quint64(std::max(0, window.height()));
    const quint64 needed = quint64(imageCount) + 2;

    // Starts from the largest square cell the area allows and shrinks it until whole columns and
    // rows hold enough cells. For 98 images in 800 x 600, 100 cells are needed: the root gives 69,
    // but 11 x 8 is too few, and only 66 yields 12 x 9.
    quint64 k = quint64(std::sqrt(double(width * height / needed)));
    while (k > 0 && (width / k) * (height / k) < needed)
        --k;
    // Fewer pixels than cells wanted: one-pixel cells, and the images that do not fit stay off screen.
    k = std::max<quint64>(k, 1);

    m_columns = unsigned(std::max<quint64>(width / k, 1));
    m_rows = unsigned(std::max<quint64>(height / k, 1));
    m_baseCellWidth = double(width) / m_columns;
    m_baseCellHeight = double(height) / m_rows;
    // Drops rows the needed cells do not reach. One image in 100 x 1000 needs 3 cells, but
    // 100-pixel cells give 10 rows; the loop stops at 3 rows of 333.3 pixels.
    while (m_rows > 1 && quint64(m_rows - 1) * m_columns >= needed) {
        --m_rows;
        m_baseCellHeight = double(height) / m_rows;
    }

    m_overviewCellWidth = unsigned(width * 0.2 / m_columns);
    m_overviewCellHeight = unsigned(height * 0.2 / m_rows);
    m_overviewWidth = m_overviewCellWidth * m_columns;
    m_overviewHeight = m_overviewCellHeight * m_rows;
}

bool viewGeometry::overviewWanted(bool colourMap) const
{
    return m_showOverview && (m_zoom > 1.0 || (colourMap && m_sphereEnabled));
}

QRect viewGeometry::overviewRect(QSize window) const
{
    return QRect(window.width() - int(m_overviewWidth) - overviewMargin,
        window.height() - int(m_overviewHeight) - overviewMargin, int(m_overviewWidth), int(m_overviewHeight));
}

QRect viewGeometry::overviewCellRect(int column, int row) const
{
    const int w = int(m_overviewCellWidth);
    const int h = int(m_overviewCellHeight);
    return QRect(column * w, row * h, w, h);
}

QRect viewGeometry::overviewGridCellRect(int index) const
{
    const int columns = int(m_columns);
    // Cells run row by row: with 4 columns, index 7 is column 3 of row 1.
    return overviewCellRect(index % columns, index / columns);
}

QRectF viewGeometry::overviewSourceRect(QSize image)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return QRectF();
    QRectF cut;
    if (w > h) {
        // The cut is centred and leaves the longer side 2 pixels shorter than the other: 100 x 60
        // gives d = 42 and the part from x = 21, 58 wide and 60 high.
        const int d = w - h + 2;
        cut = QRectF(d / 2.0, 0, w - d, h);
    } else {
        const int d = h - w + 2;
        cut = QRectF(0, d / 2.0, w, h - d);
    }
    // Pictures of one or two pixels would be cut to nothing; they are drawn whole.
    return cut.isEmpty() ? QRectF(0, 0, w, h) : cut;
}

bool viewGeometry::isDrawable(const thumbnail *thumb)
{
    return thumb && thumb->testFlag(thumbnail::Present) && !thumb->testFlag(thumbnail::Hidden)
        && !thumb->testFlag(thumbnail::Removed);
}

void viewGeometry::updateCentre(QPointF &centre, double &previousZoom, QPointF pan, QSize window, const QRect &overview,
    QSizeF overviewCell, double stepX, double stepY)
{
    const int width = window.width();
    const int height = window.height();
    const QPoint anchor = m_zoomAnchor;
    const bool moved = pan.x() != 0.0 || pan.y() != 0.0;
    // An overview too small to have cells cannot be dragged (and must not be divided by).
    const bool overviewUsable = m_overviewShown && overviewCell.width() > 0 && overviewCell.height() > 0;
    const bool anchorInOverview = anchor.x() > width - (overview.width() + overviewMargin) && anchor.x() < width
        && anchor.y() > height - (overview.height() + overviewMargin) && anchor.y() < height;

    // The first movement decides who owns the drag. Once m_viewDrag is set, crossing the overview
    // no longer redirects the pan; once m_overviewDrag is set, leaving the overview does not end
    // its drag.
    if (overviewUsable && (m_overviewDrag || (!m_viewDrag && anchorInOverview))) {
        centre += QPointF(pan.x() / overviewCell.width(), pan.y() / overviewCell.height());
        if (moved)
            m_overviewDrag = true;
    } else {
        // Keeps the point under the mouse in place while zooming.
        const double s = m_zoom / previousZoom - 1.0;
        // Zooming from 1 to 1.5 gives s = 0.5. With a window 800 wide, the mouse at 600 and cells
        // now 120 wide, zx is -100 and the centre moves right by 100 / 120 = 0.83 cells. The point
        // under the mouse was 2.5 cells from the centre and is now 1.67, so it stays put.
        const double zx = (width / 2 - anchor.x()) * s;
        const double zy = (height / 2 - anchor.y()) * s;
        centre -= QPointF((pan.x() + zx) / stepX, (pan.y() + zy) / stepY);
        if (moved)
            m_viewDrag = true;
    }
    previousZoom = m_zoom;
}

void viewGeometry::computeMapOrigin(mapFrame &f) const
{
    const double half = f.side / 2.0;
    // The whole part picks the first cell and the rest becomes a pixel offset. With 10 cells of 80
    // in a width of 800 and the centre at 5.3, x0 is 0 and offX is 800 - 424 - 400 = -24, so
    // column 0 starts 24 pixels left of the window.
    f.x0 = qint64(std::floor(m_mapCentre.x() - half));
    f.y0 = qint64(std::floor(m_mapCentre.y() - half));
    f.offX = toPixel(f.width + (double(f.x0) - m_mapCentre.x()) * f.e) - f.cx;
    f.offY = toPixel(f.height + (double(f.y0) - m_mapCentre.y()) * f.e) - f.cy;
}

QPoint viewGeometry::mapCellOrigin(const mapFrame &f, qint64 gx, qint64 gy) const
{
    // The map is a torus: every cell shows once, in the N x N window of cells starting at x0, y0.
    const qint64 u = wrap(gx - f.x0, f.side);
    const qint64 v = wrap(gy - f.y0, f.side);
    return QPoint(toPixel(f.offX + u * f.e + 0.5), toPixel(f.offY + v * f.e + 0.5));
}

int viewGeometry::wrapShift(const mapFrame &f, int cellStart, int windowSize, int value) const
{
    // A map smaller than the window shows cells beyond one edge on the other side.
    const int centre = toPixel(cellStart + f.e / 2);
    if (centre > windowSize && cellStart - f.span > 0)
        return toPixel(value - f.span);
    // With 10 cells of 80 in a width of 800, a cell starting at -48 has its centre at -8 and moves
    // by the span of 800 to 752. The test uses the cell and not value, so a picture shifts
    // together with its cell.
    if (centre < 0 && cellStart + f.span < windowSize)
        return toPixel(value + f.span);
    return value;
}

std::vector<thumbnail *> viewGeometry::listOrder(std::list<thumbnail> &allThumbs)
{
    std::vector<thumbnail *> records;
    records.reserve(allThumbs.size());
    for (thumbnail &t : allThumbs)
        records.push_back(&t);
    return records;
}

void viewGeometry::layoutMap(std::list<thumbnail> &allThumbs, unsigned mapSide, QSize window, bool workerLoading)
{
    layoutMap(listOrder(allThumbs), mapSide, window, workerLoading);
}

void viewGeometry::layoutMap(const std::vector<thumbnail *> &records, unsigned mapSide, QSize window,
    bool workerLoading, const std::function<void(thumbnail &, size_t)> &shown)
{
    const QPointF pan = m_pendingPan;
    // The pan is taken once, even when the early return below places nothing; left pending, it
    // would make a later frame jump.
    m_pendingPan = QPointF();
    if (mapSide == 0 || window.width() <= 0 || window.height() <= 0) {
        if (!workerLoading)
            clearOnScreen(records);
        return;
    }

    mapFrame f;
    f.width = window.width();
    f.height = window.height();
    f.cx = f.width / 2;
    f.cy = f.height / 2;
    f.side = mapSide;
    const int m = std::min(f.width, f.height);
    const double baseCell = double(m) / mapSide;
    // The two zooms cancel, leaving m_cellSize / baseCell: cells keep their pixel size across a
    // change of layout, within the zoom limits. Cells that were 80 wide over a new base of 40 give
    // zoom 2.
    if (m_keepFocusInPlace && m_focusThumb)
        m_zoom = clampZoom(m_zoom * m_cellSize / (baseCell * m_zoom));
    f.e = baseCell * m_zoom;
    f.span = m * m_zoom;
    m_cellSize = f.e;

    if (m_mapReset) {
        m_mapCentre = QPointF(mapSide / 2.0, mapSide / 2.0);
        // A thumbnail clicked in a grid since the reset keeps its place on the
        // first map paint; otherwise the old position means nothing any more.
        if (!(m_keepFocusInPlace && m_focusThumb))
            m_focusPosition = QPoint();
        // Equal zooms make s zero in updateCentre(), so the first layout after a reset does not
        // shift the fresh centre towards the mouse.
        m_previousMapZoom = m_zoom;
        m_zoomAnchor = QPoint(f.cx, f.cy);
        m_mapReset = false;
    }

    // The sphere magnifies about twice near the centre, so the mouse pans at half speed there.
    const double step = m_sphereEnabled ? 2.0 * f.e : f.e;
    const QRect overview(0, 0, int(m_overviewWidth), int(m_overviewWidth));
    updateCentre(m_mapCentre, m_previousMapZoom, pan, window, overview,
        QSizeF(m_overviewCellWidth, m_overviewCellWidth), step, step);

    const double box = std::floor(f.e * (1.0 - m_gapFraction) + 0.5);
    computeMapOrigin(f);

    // Waits for the worker, because while it loads the records are placed in list order and not by
    // gridX and gridY.
    if (m_keepFocusInPlace && !workerLoading && m_focusThumb) {
        for (thumbnail *record : records) {
            const thumbnail &t = *record;
            if (&t != m_focusThumb || !isDrawable(&t))
                continue;
            const QPoint cell = mapCellOrigin(f, t.gridX, t.gridY);
            const QPoint shifted(wrapShift(f, cell.x(), f.width, cell.x()), wrapShift(f, cell.y(), f.height, cell.y()));
            // If the cell was at x = 300 and now falls at 380 with cells of 80, the difference is
            // -1 cell, so the centre moves right by one and the cell lands on 300 again. The
            // origin follows from the centre and must be computed anew.
            m_mapCentre -= QPointF(m_focusPosition - shifted) / f.e;
            computeMapOrigin(f);
            break;
        }
    }

    // Each record's flag is cleared in its own step: one walk over the records, not two.
    auto putOnScreen = [&](thumbnail &t, size_t index, const QRect &r) {
        t.setFlag(thumbnail::OnScreen);
        t.screenRect = r;
        if (shown)
            shown(t, index);
    };
    qint64 drawableIndex = 0;
    for (size_t index = 0; index < records.size(); ++index) {
        prefetchAhead(records, index);
        thumbnail &t = *records[index];
        if (!workerLoading)
            t.clearFlag(thumbnail::OnScreen);
        if (!isDrawable(&t))
            continue;
        qint64 gx = t.gridX;
        qint64 gy = t.gridY;
        if (workerLoading) {
            // No arrangement yet: fill the map in list order.
            gx = drawableIndex % mapSide;
            // Only drawable records are counted, so hidden ones leave no holes: number 23 on a map
            // of side 10 goes to column 3 of row 2.
            gy = drawableIndex / mapSide;
        }
        ++drawableIndex;

        const QPoint cell = mapCellOrigin(f, gx, gy);
        if (&t == m_focusThumb)
            m_focusPosition = cell;

        const QSize picture = t.pictureSize();
        const int longer = std::max(picture.width(), picture.height());
        // Fits the longer side to the box: 400 x 200 in a box of 80 becomes 80 x 40. A picture
        // without a size gets scale 0 instead of a division by zero, and its rectangle is empty.
        const double scale = longer > 0 ? box / longer : 0.0;
        const int w = toPixel(picture.width() * scale);
        const int h = toPixel(picture.height() * scale);
        int left = toPixel((f.e - w + 1) / 2) + cell.x();
        int top = toPixel((f.e - h + 1) / 2) + cell.y();
        left = wrapShift(f, cell.x(), f.width, left);
        top = wrapShift(f, cell.y(), f.height, top);

        if (!m_sphereEnabled) {
            if (touchesWindow(left, top, w, h, window))
                putOnScreen(t, index, QRect(left, top, w, h));
            continue;
        }

        const QPoint corners[4] = { { left, top }, { left + w, top }, { left, top + h }, { left + w, top + h } };
        QPoint projected[4];
        bool insideSphere = true;
        for (int c = 0; c < 4 && insideSphere; ++c) {
            const double dx = (corners[c].x() - f.cx) / f.e;
            const double dy = (corners[c].y() - f.cy) / f.e;
            // dx and dy are in cells from the window's centre. A corner outside the sphere gets a
            // negative factor, which ends the loop and drops the whole picture, so the corners not
            // yet projected are not used.
            const double k = sphereFactor(dx, dy, mapSide) * f.e;
            insideSphere = k >= 0;
            projected[c] = QPoint(toPixel(f.cx + k * dx), toPixel(f.cy + k * dy));
        }
        if (!insideSphere)
            continue;
        // The projection bends the rectangle, so each side of the upright result is the mean of
        // its two projected corners.
        const int pLeft = (projected[0].x() + projected[2].x()) / 2;
        const int pRight = (projected[1].x() + projected[3].x()) / 2;
        const int pTop = (projected[0].y() + projected[1].y()) / 2;
        const int pBottom = (projected[2].y() + projected[3].y()) / 2;
        if (touchesWindow(pLeft, pTop, pRight - pLeft, pBottom - pTop, window))
            putOnScreen(t, index, QRect(pLeft, pTop, pRight - pLeft, pBottom - pTop));
    }
}

void viewGeometry::clampGrid(QSize window, QPointF before, bool revert, double &left, double &top)
{
    const double a = m_gridCellWidth;
    const double b = m_gridCellHeight;
    const int cx = window.width() / 2;
    const int cy = window.height() / 2;

    auto clampAxis = [&](double &centre, double previous, int middle, double cell, unsigned count, int size) {
        auto start = [&] { return double(toPixel(middle - centre * cell)); };
        double first = start();
        double last = double(toPixel(first + cell * count + roundingSlack));
        // A pan that uncovers an edge is undone, for this axis alone. Take 8 columns of 100 in a
        // width of 800: centre 4.5 starts the grid at -50 and ends it at 750, so it returns to the
        // previous centre 4 and starts at 0.
        if (revert && (first > 0 || last < size)) {
            centre = previous;
            first = start();
            last = double(toPixel(first + cell * count + roundingSlack));
        }
        // Still needed after a revert, since zooming out can leave the previous centre short of an
        // edge too. The grid moves by the size of the gap, and the centre by the same distance in
        // cells.
        if (last < size) {
            centre -= (size - last) / cell;
            first += size - last;
        } else if (first > 0) {
            centre += first / cell;
            first = 0;
        }
        return first;
    };

    double cxCentre = m_gridCentre.x();
    double cyCentre = m_gridCentre.y();
    left = clampAxis(cxCentre, before.x(), cx, a, m_columns, window.width());
    top = clampAxis(cyCentre, before.y(), cy, b, m_rows, window.height());
    m_gridCentre = QPointF(cxCentre, cyCentre);
}

std::vector<viewGeometry::gridCell> viewGeometry::layoutGrid(
    std::list<thumbnail> &allThumbs, const QList<thumbnail *> &source, QSize window, bool workerLoading)
{
    return layoutGrid(listOrder(allThumbs), source, window, workerLoading);
}

std::vector<viewGeometry::gridCell> viewGeometry::layoutGrid(const std::vector<thumbnail *> &records,
    const QList<thumbnail *> &source, QSize window, bool workerLoading,
    const std::function<void(const gridCell &)> &shown)
{
    const QPointF pan = m_pendingPan;
    m_pendingPan = QPointF();
    // Needs its own pass: source may leave out records that are on the list, and these must lose
    // the flag as well.
    if (!workerLoading)
        clearOnScreen(records);
    std::vector<gridCell> visible;
    if (window.width() <= 0 || window.height() <= 0)
        return visible;

    double a = m_baseCellWidth * m_zoom;
    if (m_keepFocusInPlace && m_focusThumb) {
        m_zoom = clampZoom(m_zoom * m_cellSize / a);
        a = m_baseCellWidth * m_zoom;
    }
    const double b = m_baseCellHeight * m_zoom;
    // Stored before the steps below, because clampGrid() and gridImageRect() read the members and
    // not a and b.
    m_gridCellWidth = a;
    m_gridCellHeight = b;
    m_cellSize = a;

    if (m_gridReset) {
        m_gridCentre = QPointF(m_columns / 2.0, m_rows / 2.0);
        m_gridReset = false;
    }
    const QPointF beforePan = m_gridCentre;
    const QRect overview(0, 0, int(m_overviewWidth), int(m_overviewHeight));
    updateCentre(m_gridCentre, m_previousGridZoom, pan, window, overview,
        QSizeF(m_overviewCellWidth, m_overviewCellHeight), a, b);

    double left = 0;
    double top = 0;
    clampGrid(window, beforePan, true, left, top);

    const int columns = int(m_columns);
    auto origin = [&](int i) { return QPoint(toPixel(left + a * (i % columns)), toPixel(top + (i / columns) * b)); };

    if (m_keepFocusInPlace && m_focusThumb) {
        for (int i = 0; i < source.size(); ++i) {
            const thumbnail *t = source.at(i);
            // The pointer comparison comes first, so a null gap is skipped before its flags are
            // read.
            if (t != m_focusThumb || t->testFlag(thumbnail::Hidden) || t->testFlag(thumbnail::Removed))
                continue;
            const QPoint cell = origin(i);
            m_gridCentre -= QPointF((m_focusPosition.x() - cell.x()) / a, (m_focusPosition.y() - cell.y()) / b);
            // Near the grid's edge the focus cell gets as close to its old place as the border allows.
            clampGrid(window, m_gridCentre, false, left, top);
            break;
        }
    }

    for (int i = 0; i < source.size(); ++i) {
        prefetchAhead(source, size_t(i));
        thumbnail *t = source.at(i);
        if (!isDrawable(t))
            continue;
        const QPoint cell = origin(i);
        if (t == m_focusThumb)
            m_focusPosition = cell;
        const int centreX = toPixel(cell.x() + a / 2);
        const int centreY = toPixel(cell.y() + b / 2);
        // The centre may lie up to half a cell outside the window, so cells that are only partly
        // visible are kept.
        if (centreX < -a / 2 || centreX > window.width() + a / 2 || centreY < -b / 2
            || centreY > window.height() + b / 2)
            continue;
        t->setFlag(thumbnail::OnScreen);
        t->screenRect = gridImageRect(cell, t->pictureSize());
        visible.push_back(gridCell { i, t, cell });
        // The callback gets a reference into the growing vector; a later push_back may invalidate
        // it, so it must not be kept.
        if (shown)
            shown(visible.back());
    }
    return visible;
}

QRect viewGeometry::gridImageRect(QPoint origin, QSize picture) const
{
    const double a = m_gridCellWidth;
    const double b = m_gridCellHeight;
    int w = 0;
    int h = 0;
    if (picture.width() > 0 && picture.height() > 0) {
        const double scale
            = std::min(a * (1.0 - m_gapFraction) / picture.width(), b * (1.0 - m_gapFraction) / picture.height());
        w = toPixel(scale * picture.width() + 0.5);
        h = toPixel(scale * picture.height() + 0.5);
    }
    return QRect(origin.x() + toPixel((a - w + 1) / 2), origin.y() + toPixel((b - h + 1) / 2), w, h);
}

thumbnail *viewGeometry::hitTest(std::list<thumbnail> &allThumbs, QPoint point)
{
    return hitTest(listOrder(allThumbs), point);
}

thumbnail *viewGeometry::hitTest(const std::vector<thumbnail *> &records, QPoint point)
{
    for (thumbnail *record : records) {
        thumbnail &t = *record;
        // screenRect counts only while OnScreen is set; without the flag it may be left over from
        // an earlier layout.
        if (!t.testFlag(thumbnail::OnScreen))
            continue;
        const QRect &r = t.screenRect;
        // The edges do not count: a rectangle with x = 10 and width 3 is hit at 11 and 12. Where
        // rectangles overlap, the first in the given order wins.
        if (r.x() < point.x() && point.x() < r.x() + r.width() && r.y() < point.y() && point.y() < r.y() + r.height())
            return &t;
    }
    return nullptr;
}

const std::array<double, viewGeometry::sphereTableSize> &viewGeometry::sphereTable()
{
    static const std::array<double, sphereTableSize> table = [] {
        std::array<double, sphereTableSize> values {};
        // Entry 0 is set by hand, since the formula would divide zero by zero.
        values[0] = 1.0;
        for (int i = 1; i < sphereTableSize; ++i) {
            const double a = double(i) / sphereTableSize;
            values[i] = 1.95 * (1.0 - std::exp(-1.5 * a)) / a;
        }
        return values;
    }();
    return table;
}

double viewGeometry::sphereFactor(double dx, double dy, unsigned mapSide)
{
    if (mapSide == 0)
        return -1.0;
    // With a side of 110, a point 5 cells from the centre gives c = 5 * 2.75 / 110 = 0.125, and
    // one 40 cells away gives 1.0 and lies outside.
    const double c = std::sqrt(dx * dx + dy * dy) * 2.75 / mapSide;
    // Written as a negation so that a NaN is rejected too; with c below 0.82 the index stays
    // inside the table.
    if (!(c < 0.82))
        return -1.0;
    return sphereTable()[size_t(c * sphereTableSize)];
}

QColor viewGeometry::contrastColor(const QColor &background)
{
    // Each channel moves by exactly 128, so even a mid grey gets a distinct colour: 128 becomes 0
    // and 200 becomes 72.
    return QColor((background.red() + 128) % 256, (background.green() + 128) % 256, (background.blue() + 128) % 256,
        background.alpha());
}

QRect viewGeometry::sphereDiscRect(QSize window) const
{
    const int m = std::min(window.width(), window.height());
    const int b = toPixel(m * m_zoom);
    return QRect(window.width() / 2 - b / 2, window.height() / 2 - b / 2, b, b);
}

QRect viewGeometry::mapFrameRect(const QRect &r) const
{
    // Pictures on the sphere vary in size with their place, so the frame follows the picture
    // itself, 2 pixels outside it.
    if (m_sphereEnabled)
        return QRect(r.x() - 2, r.y() - 2, r.width() + 4, r.height() + 4);
    const double e = m_cellSize;
    // Recovers the cell from the picture centred in it: with e = 100, an 80 x 40 picture at 10, 30
    // gives a frame at 1, 1 of 98 x 98.
    return QRect(toPixel(r.x() - (e - r.width()) / 2 + 1), toPixel(r.y() - (e - r.height()) / 2 + 1), toPixel(e - 2),
        toPixel(e - 2));
}

QRect viewGeometry::gridFrameRect(QPoint origin) const
{
    return QRect(origin.x() + 1, origin.y() + 1, toPixel(m_gridCellWidth - 2), toPixel(m_gridCellHeight - 2));
}

bool viewGeometry::mapWantsFullImage(const QRect &r, QSize window)
{
    if (r.width() + r.height() <= 600)
        return false;
    const double w = window.width();
    const double h = window.height();
    const double centreX = r.x() + r.width() / 2.0;
    const double centreY = r.y() + r.height() / 2.0;
    const bool centreInWindow = 0 < centreX && centreX < w && 0 < centreY && centreY < h;
    // Catches a picture enlarged so far that its own centre has left the window while it still
    // covers the middle.
    const bool windowCentreInside
        = r.x() < w / 2 && w / 2 < r.x() + r.width() && r.y() < h / 2 && h / 2 < r.y() + r.height();
    return centreInWindow || windowCentreInside;
}

bool viewGeometry::gridWantsFullImage(QPoint origin, QSize window) const
{
    const double a = m_gridCellWidth;
    const double b = m_gridCellHeight;
    // Unlike the map's test, this one measures the cell's picture area, and one side above 300 is
    // enough, whatever the picture's own shape.
    if (!(a * (1.0 - m_gapFraction) > 300 || b * (1.0 - m_gapFraction) > 300))
        return false;
    const double w = window.width();
    const double h = window.height();
    const double centreX = origin.x() + a / 2;
    const double centreY = origin.y() + b / 2;
    const bool centreInWindow = 0 < centreX && centreX < w && 0 < centreY && centreY < h;
    const bool windowCentreInside
        = origin.x() < w / 2 && w / 2 < origin.x() + a && origin.y() < h / 2 && h / 2 < origin.y() + b;
    return centreInWindow || windowCentreInside;
}

QRect viewGeometry::overlayRect(QSize window)
{
    // 133, not 150: the overlays sit 17 pixels right of the centre.
    return QRect(window.width() / 2 - 133, window.height() / 2 - 75, 300, 150);
}
