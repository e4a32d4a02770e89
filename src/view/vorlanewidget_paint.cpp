/*
 * Paints the widget. Early exits in paintEvent pick the splash, a message or a bare background;
 * otherwise the pictures are drawn as a colour map or a grid. Both painters follow one scheme: the
 * layout pass hands pictures to a callback that puts tiny ones into a mosaic and queues larger
 * ones, which are drawn over it, followed by the rubber band and the overview. The overview pixmap
 * is prepared beforehand by rebuildGeometry, so a paint only copies it and tints the cells on
 * screen. paintEvent holds the set's listMutex while the two painters run, so they take no lock
 * themselves.
 */
#include "view/vorlanewidget.h"

#include "collection/imageloader.h"
#include "view/vlmsgwidget.h"
#include "view/vlnotice.h"
#include "view/vlprogressbar.h"

#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>

namespace
{

// Alpha 128 of 255 leaves the overview picture visible beneath the tint.
const QColor overviewHighlight(255, 255, 255, 128);

// Selected, or marked by a rubber band that is being drawn.
bool showsMark(const thumbnail &t)
{
    // LeaveMark cancels Selected but not JoinMark: a record with all three flags still shows its
    // mark.
    return (t.testFlag(thumbnail::Selected) && !t.testFlag(thumbnail::LeaveMark)) || t.testFlag(thumbnail::JoinMark);
}

// A thumbnail drawn small needs its full-size picture no more.
void dropFullImage(thumbnail &t)
{
    // An image already handed out stays valid, since QImage copies share their data. loadFullImage
    // reads the file again when it is next wanted.
    if (!t.fullImage.isNull())
        t.fullImage = QImage();
}

QPen contrastPen(const QColor &background)
{
    return QPen(viewGeometry::contrastColor(background), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// --- map and geometry ---

void vorlaneWidget::placeMap()
{
    // Held to the end of the function, so the session's placeMap() runs with listMutex already
    // taken.
    QMutexLocker lock(&m_set.listMutex);
    if (m_sortMode != sortByColor) {
        m_set.clearMap();
        return;
    }
    m_session.placeMap();
}

// Returns the live list in cell order, not a copy, so callers must hold listMutex for as long as
// they use it. The duplicates view takes precedence over the sort mode.
const QList<thumbnail *> &vorlaneWidget::gridSource() const
{
    if (m_duplicatesShown)
        return m_duplicates.cells();
    switch (m_sortMode) {
    case sortByDate:
        return m_set.byDate;
    case sortBySize:
        return m_set.bySize;
    case sortBySimilarity:
        // Without a similarity search there is no ranking to show, so this order falls back to
        // names.
        return m_session.similarityMode() ? m_set.bySimilarity : m_set.byName;
    default:
        return m_set.byName;
    }
}

// Must run without listMutex held: it takes the lock in short blocks, and redrawOverviewPixmap
// takes it once more. With keepPixmap the old overview picture stays. A sort mode outside both
// branches leaves geometry and pixmap alone, though the colours are still invalidated.
void vorlaneWidget::rebuildGeometry(bool keepPixmap)
{
    m_mapColours.invalidate();
    m_gridColours.invalidate();
    const QSize window = size();
    if (m_sortMode == sortByColor) {
        unsigned side;
        {
            QMutexLocker lock(&m_set.listMutex);
            side = m_set.mapSide;
        }
        m_geometry.rebuildMapGeometry(side, window);
    } else if (m_sortMode >= sortByName && m_sortMode <= sortBySimilarity) {
        unsigned count;
        {
            QMutexLocker lock(&m_set.listMutex);
            count = unsigned(m_duplicatesShown ? m_duplicates.cells().size() : m_set.allThumbs.size());
        }
        m_geometry.rebuildGridGeometry(count, window);
        // The groups' rows depend on the columns, and the columns on the cells.
        for (int pass = 0; m_duplicatesShown && pass < 4; ++pass) {
            // Repeats until the cell count settles. If 40 cells become 44 once arranged, the
            // geometry is rebuilt for 44, which may change the columns, so the groups are arranged
            // again; a second result of 44 ends the loop. Four passes are the limit should the two
            // keep changing each other.
            m_duplicates.arrange(int(m_geometry.columns()));
            if (unsigned(m_duplicates.cells().size()) == count)
                break;
            count = unsigned(m_duplicates.cells().size());
            m_geometry.rebuildGridGeometry(count, window);
        }
    } else {
        return;
    }
    if (!keepPixmap)
        redrawOverviewPixmap();
}

// Draws the whole collection once into a pixmap, so that paints need not go through every record
// for the overview.
void vorlaneWidget::redrawOverviewPixmap()
{
    const int width = int(m_geometry.overviewWidth());
    const int height = int(m_geometry.overviewHeight());
    // A null pixmap draws nothing, so the painters need no test of their own for this case.
    if (width <= 0 || height <= 0) {
        m_overviewPixmap = QPixmap();
        return;
    }
    QPixmap pixmap(width, height);
    pixmap.fill(m_backgroundColor);
    QPainter painter(&pixmap);
    painter.setPen(contrastPen(m_backgroundColor));
    {
        QMutexLocker lock(&m_set.listMutex);
        auto draw = [&painter](const thumbnail *t, const QRect &cell) {
            // The longer side of the cell decides which stored picture is taken: a cell of 12 by 8
            // pixels asks for side 12.
            const QImage picture = t->pictureForSide(std::max(cell.width(), cell.height()));
            painter.drawImage(QRectF(cell), picture, viewGeometry::overviewSourceRect(picture.size()));
        };
        if (m_sortMode == sortByColor) {
            const unsigned side = m_set.mapSide;
            // If grid and side do not match, the cells are skipped and only background and frame
            // remain. The cast comes before the product because unsigned would wrap: a side of
            // 70000 gives 4.9 billion cells, more than 32 bits hold.
            if (m_set.mapGrid.size() == size_t(side) * side) {
                for (unsigned y = 0; y < side; ++y) {
                    for (unsigned x = 0; x < side; ++x) {
                        const thumbnail *t = m_set.mapCell(x, y);
                        if (viewGeometry::isDrawable(t))
                            draw(t, m_geometry.overviewCellRect(int(x), int(y)));
                    }
                }
            }
        } else {
            const QList<thumbnail *> &source = gridSource();
            for (qsizetype i = 0; i < source.size(); ++i) {
                // The cell number is the list position, so an undrawable record leaves its cell
                // empty instead of moving the later ones up.
                if (viewGeometry::isDrawable(source.at(i)))
                    draw(source.at(i), m_geometry.overviewGridCellRect(int(i)));
            }
        }
    }
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the given size: for a pixmap of 100 by 60, the
    // size 99 by 59 puts the frame on the last column and row.
    painter.drawRect(0, 0, width - 1, height - 1);
    // Must end before the assignment below; copying a pixmap that is still being painted on makes
    // a deep copy.
    painter.end();
    m_overviewPixmap = pixmap;
}

// --- painting ---

void vorlaneWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The background is filled before this paint with the palette of the
    // previous one; a changed colour or projection must show at once.
    auto useBackground = [this, &painter](const QColor &color) {
        // A new palette brings another paint, so it is set only when it differs. The fillRect
        // covers the paint that is already running.
        const QPalette wanted(color);
        if (palette() != wanted)
            setPalette(wanted);
        painter.fillRect(rect(), color);
    };

    // The timer starts with the first paint that shows the splash, and a running timer is left
    // alone, so repaints do not prolong it.
    if (m_splashOn) {
        useBackground(m_backgroundColor);
        paintSplash(painter);
        if (!m_splashTimer.isActive())
            m_splashTimer.start();
        return;
    }
    const int state = viewState();
    if (state == stateScanning) {
        useBackground(m_backgroundColor);
        showMessage(tr("Scanning directories, please wait..."));
        return;
    }
    if (!isEnabled() && m_session.thumbsDbLoading()) {
        useBackground(m_backgroundColor);
        showMessage(tr("Loading images..."));
        return;
    }
    // Only the background is painted here, because showSearchDialog and showSearchAnswer have put
    // their own text into the message overlay.
    if (state == stateSearchDialog) {
        useBackground(m_backgroundColor);
        return;
    }
    // Once load() has posted, the start overlay stays away even before the
    // worker's answer has changed the state.
    if (isEnabled() && state == stateAwaitingLoad && !m_session.loadPosted()) {
        useBackground(m_backgroundColor);
        // The folder list belongs to the worker while it runs a command (an
        // internet search posted from this state, say).
        if (!m_session.workerBusy())
            showFolderInformation();
        return;
    }

    // Asked before the lock below, since showsFirstStartHint takes listMutex itself.
    if (showsFirstStartHint()) {
        useBackground(m_backgroundColor);
        showMessage(tr("Choose a folder of images in the Explorer to see them here.\n\n"
                       "Use CTRL- or Shift-click to add more folders."));
        return;
    }

    const bool loading = workerLoading();
    QMutexLocker lock(&m_set.listMutex);
    if (m_set.allThumbs.empty() || m_set.hiddenCount >= m_set.allThumbs.size()) {
        useBackground(m_backgroundColor);
        return;
    }
    // On the sphere the surroundings are black, and paintMap fills the disc with the chosen
    // background colour.
    const bool sphere = m_sortMode == sortByColor && m_geometry.sphereEnabled();
    useBackground(sphere ? QColor(Qt::black) : m_backgroundColor);
    // True for the first picture paint in a new order. m_lastPaintedOrder changes only after
    // pictures were drawn, so a paint that ended at a message does not use this up.
    m_geometry.setKeepFocusInPlace(m_sortMode != m_lastPaintedOrder);
    if (m_sortMode == sortByColor)
        paintMap(painter, loading);
    else
        paintGrid(painter, loading);
    m_lastPaintedOrder = m_sortMode;
}

void vorlaneWidget::splashWindowShown()
{
    m_splashOn = false;
    update();
}

void vorlaneWidget::paintSplash(QPainter &painter)
{
    if (m_splash.isNull())
        return;
    const double w = m_splash.width();
    const double h = m_splash.height();
    // The 1.0 keeps a small splash from being enlarged. An 800 by 600 splash in a 400 by 400
    // window gets s = 0.5 and is drawn 400 by 300 at (0, 50).
    const double s = std::min({ width() / w, height() / h, 1.0 });
    const QRectF target(int(width() / 2.0 - s * w / 2), int(height() / 2.0 - s * h / 2), s * w, s * h);
    painter.drawImage(target, m_splash, QRectF(m_splash.rect()));
}

void vorlaneWidget::applyOverlayBackdrop()
{
    // The overlays sit on the map's background colour, which the user picks:
    // a light card with dark text on dark colours, a dark one on light colours.
    const bool lightBackground = m_backgroundColor.lightness() >= 150;
    // The limit belongs to the light side: lightness 150 gets the dark card, 149 the light one.
    const QColor backdrop = lightBackground ? QColor(45, 45, 45) : QColor(238, 238, 238);
    const QColor text = lightBackground ? QColor(Qt::white) : QColor(Qt::black);
    // The overlays are of different classes; the casts give the list the single element type that
    // the loop needs.
    for (QFrame *overlay : { static_cast<QFrame *>(m_progressBar), static_cast<QFrame *>(m_msgWidget),
             static_cast<QFrame *>(m_msgStart), static_cast<QFrame *>(m_notice) }) {
        QPalette palette = overlay->palette();
        palette.setColor(QPalette::Window, backdrop);
        palette.setColor(QPalette::WindowText, text);
        overlay->setPalette(palette);
        // A child widget does not fill its own background by default, so the pictures would show
        // through the card.
        overlay->setAutoFillBackground(true);
        overlay->setFrameShape(QFrame::StyledPanel);
    }
}

bool vorlaneWidget::showsFirstStartHint()
{
    // Nothing chosen and nothing shown: a newcomer would face an empty area.
    // The folder list belongs to the worker while it runs.
    if (viewState() != stateReady || m_session.workerBusy() || m_session.internetFoundNothingShown())
        return false;
    if (!m_session.files().folders().isEmpty())
        return false;
    QMutexLocker lock(&m_set.listMutex);
    return m_set.allThumbs.empty();
}

// Reads the folder list without a lock, so the caller must first make sure the worker is not busy,
// as paintEvent does.
void vorlaneWidget::showFolderInformation()
{
    const imageFileList &files = m_session.files();
    const qsizetype folders = files.folders().size();
    const int count = files.fileCount();
    if (folders == 0) {
        showMessage(tr("No folder selected"));
        return;
    }
    if (count == 0) {
        showMessage(folders == 1 ? tr("Selected folder does not contain image files.")
                                 : tr("Selected folders do not contain image files."));
        return;
    }
    QString text;
    if (folders == 1)
        text = count == 1 ? tr("Selected folder contains one image file.")
                          : tr("Selected folder contains ") + QString::number(count) + tr(" image files.");
    else
        text = count == 1 ? tr("Selected folders contain one image file.")
                          : tr("Selected folders contain ") + QString::number(count) + tr(" image files.");
    text += tr("\n\nUse CTRL- or Shift-click to add more folders.");
    m_msgWidget->hide();
    // This runs inside a paint; setting unchanged text again would only cause further layout and
    // painting.
    if (m_msgStart->text() != text)
        m_msgStart->setText(text);
    m_msgStart->show();
}

void vorlaneWidget::paintMap(QPainter &painter, bool loading)
{
    const QSize window = size();
    const bool sphere = m_geometry.sphereEnabled();
    // The position in this vector is the index that sortOut receives and that the mosaic colours
    // are looked up by, so all three must use the same order.
    const std::vector<thumbnail *> &records = m_recordOrder.of(m_set);
    if (!m_mapColours.isValid())
        m_mapColours.rebuild(records);

    // Pictures of a few pixels go into the mosaic as the layout pass meets
    // them; the others are drawn over it afterwards.
    m_mosaic.begin(window);
    std::vector<thumbnail *> pictures;
    std::vector<QRect> marks;
    std::vector<QPoint> shownCells;
    auto sortOut = [&](thumbnail &t, size_t index) {
        // Noted before the split by size, because the overview tints the cells of small and large
        // pictures alike.
        shownCells.emplace_back(t.gridX, t.gridY);
        const QRect &r = t.screenRect;
        if (!mosaicLayer::holds(r)) {
            pictures.push_back(&t);
            return;
        }
        dropFullImage(t);
        m_mosaic.fill(r, m_mapColours.colour(index, t));
        if (showsMark(t))
            marks.push_back(m_geometry.mapFrameRect(r));
    };
    if (loading) {
        // The flags of earlier passes stay while loading: every flagged record is drawn.
        m_geometry.layoutMap(records, m_set.mapSide, window, true);
        // While loading, the layout pass gets no callback, so this loop calls sortOut with the
        // same index the callback would get.
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i]->testFlag(thumbnail::OnScreen) && viewGeometry::isDrawable(records[i]))
                sortOut(*records[i], i);
        }
    } else {
        m_geometry.layoutMap(records, m_set.mapSide, window, false, sortOut);
    }

    if (sphere) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_backgroundColor);
        painter.drawEllipse(m_geometry.sphereDiscRect(window));
        painter.setPen(contrastPen(m_backgroundColor));
    } else {
        painter.setPen(QPalette(m_backgroundColor).color(QPalette::WindowText));
    }
    painter.setBrush(Qt::NoBrush);

    // The mosaic has to come before the frames collected for its pictures, or it would paint over
    // them.
    m_mosaic.draw(painter);
    for (const QRect &mark : marks)
        painter.drawRect(mark);
    for (thumbnail *picture : pictures) {
        thumbnail &t = *picture;
        const QRect r = t.screenRect;
        // Width and height together decide: 320 by 240 makes 560 and keeps the thumbnail, 400 by
        // 300 makes 700 and may use the full picture.
        const QImage image = pictureFor(t, r.width() + r.height() > 600, viewGeometry::mapWantsFullImage(r, window),
            std::max(r.width(), r.height()));
        painter.drawImage(QRectF(r), image, QRectF(image.rect()));
        if (showsMark(t))
            painter.drawRect(m_geometry.mapFrameRect(r));
    }
    paintRubberBand(painter);

    if (!m_geometry.overviewWanted(true)) {
        m_geometry.setOverviewShown(false);
        return;
    }
    m_geometry.setOverviewShown(true);
    if (sphere)
        painter.setClipping(false);
    // Overview cells are measured from the pixmap's own corner, hence the translation by the
    // overview's top left below.
    const QRect overview = m_geometry.overviewRect(window);
    painter.drawPixmap(overview.topLeft(), m_overviewPixmap);
    // Cells of no pixels (a map of more cells than a fifth of the window has pixels) show nothing.
    if (loading || m_geometry.overviewCellWidth() == 0)
        return;
    for (const QPoint &cell : shownCells)
        painter.fillRect(
            m_geometry.overviewCellRect(cell.x(), cell.y()).translated(overview.topLeft()), overviewHighlight);
}

void vorlaneWidget::paintGrid(QPainter &painter, bool loading)
{
    const QSize window = size();
    painter.setPen(QPalette(m_backgroundColor).color(QPalette::WindowText));
    painter.setBrush(Qt::NoBrush);

    if (!m_gridColours.isValid())
        m_gridColours.rebuild(gridSource());
    const double keep = 1.0 - m_geometry.gapFraction();
    // Large means that a cell without its gap exceeds 300 pixels in either direction: with a gap
    // of 0.1, a width of 320 leaves 288 and is not large, 340 leaves 306 and is. Being a lambda,
    // it reads the cell size as it stands at each call, during the layout pass and after it.
    auto drawnLarge = [&] {
        return !loading && (m_geometry.gridCellWidth() * keep > 300 || m_geometry.gridCellHeight() * keep > 300);
    };
    // As in paintMap: the mosaic is filled while the layout pass runs.
    m_mosaic.begin(window);
    std::vector<size_t> pictures;
    std::vector<QRect> marks;
    size_t shown = 0;
    // The running count serves as an index into the cells that layoutGrid returns once the pass is
    // over. This relies on one call per returned cell, in the same order.
    auto sortOut = [&](const viewGeometry::gridCell &cell) {
        const size_t position = shown++;
        thumbnail &t = *cell.thumb;
        // The layout pass fitted the picture into its cell.
        if (drawnLarge() || !mosaicLayer::holds(t.screenRect)) {
            pictures.push_back(position);
            return;
        }
        dropFullImage(t);
        // The grid colours were built from gridSource(), so they are looked up by the cell's place
        // in that list, not by the running count.
        m_mosaic.fill(t.screenRect, m_gridColours.colour(size_t(cell.index), t));
        if (showsMark(t))
            marks.push_back(m_geometry.gridFrameRect(cell.origin));
    };
    const std::vector<viewGeometry::gridCell> cells
        = m_geometry.layoutGrid(m_recordOrder.of(m_set), gridSource(), window, loading, sortOut);
    const bool large = drawnLarge();
    if (m_duplicatesShown)
        paintDuplicateBackdrops(painter, cells);

    m_mosaic.draw(painter);
    for (const QRect &mark : marks)
        painter.drawRect(mark);
    for (size_t position : pictures) {
        const viewGeometry::gridCell &cell = cells[position];
        thumbnail &t = *cell.thumb;
        const QRect fitted = t.screenRect;
        const QImage picture = pictureFor(
            t, large, m_geometry.gridWantsFullImage(cell.origin, window), std::max(fitted.width(), fitted.height()));
        // The file's own picture may differ a little in shape from its thumbnail.
        const bool filePicture = !t.fullImage.isNull() && picture.cacheKey() == t.fullImage.cacheKey();
        // Equal cache keys show that pictureFor returned the full image and not a thumbnail, so
        // the rectangle is fitted anew to its size. It is stored in screenRect so that the record
        // matches what is drawn.
        const QRect r = filePicture ? m_geometry.gridImageRect(cell.origin, picture.size()) : fitted;
        t.screenRect = r;
        painter.drawImage(QRectF(r), picture, QRectF(picture.rect()));
        if (showsMark(t))
            painter.drawRect(m_geometry.gridFrameRect(cell.origin));
    }
    if (m_duplicatesShown)
        paintBestMarks(painter, cells);
    paintRubberBand(painter);

    if (!m_geometry.overviewWanted(false)) {
        m_geometry.setOverviewShown(false);
        return;
    }
    m_geometry.setOverviewShown(true);
    const QRect overview = m_geometry.overviewRect(window);
    painter.drawPixmap(overview.topLeft(), m_overviewPixmap);
    for (const viewGeometry::gridCell &cell : cells)
        painter.fillRect(m_geometry.overviewGridCellRect(cell.index).translated(overview.topLeft()), overviewHighlight);
}

void vorlaneWidget::paintRubberBand(QPainter &painter)
{
    // Uses the caller's pen and empty brush; with a filled brush the band would cover the
    // pictures.
    if (m_rubberBand.isValid())
        painter.drawRect(m_rubberBand);
}

// Chooses between thumbnail and file picture. A picture no longer large gives up its full image; a
// large one off centre keeps what it has but is drawn from the thumbnail. If loading yields
// nothing, the thumbnail serves as well.
QImage vorlaneWidget::pictureFor(thumbnail &t, bool large, bool central, int side)
{
    if (!large) {
        dropFullImage(t);
        return t.pictureForSide(side);
    }
    if (central) {
        if (t.fullImage.isNull())
            loadFullImage(t);
        if (!t.fullImage.isNull())
            return t.fullImage;
    }
    return t.pictureForSide(side);
}

// Runs within the paint, which waits for the file. On an early return fullImage stays null, and
// pictureFor falls back to the thumbnail.
void vorlaneWidget::loadFullImage(thumbnail &t)
{
    // An internet result has no file; its small picture is all there is.
    if (t.testFlag(thumbnail::InternetImage))
        return;
    const bool raw = t.testFlag(thumbnail::RawImage);
    // The raw cache belongs to the worker thread while a command runs; the
    // next paint after it tries again.
    if (raw && m_worker.isRunning() && !m_worker.isIdle())
        return;
    // Emitted only after the early returns, so that each startWorking is followed by its
    // stoppedWorking.
    emit startWorking();
    const QString path
        = raw ? m_worker.convertedFilePath(t.fileInfo.absoluteFilePath()) : t.fileInfo.absoluteFilePath();
    t.fullImage = path.isEmpty() ? QImage() : imageLoader::loadUpright(path);
    emit stoppedWorking();
}
