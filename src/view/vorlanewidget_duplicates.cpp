/*
 * Starts the duplicate search, shows its result as groups in a grid, and selects, marks and
 * describes the members. The search runs through m_session and ends in duplicatesFound, which
 * builds m_duplicates from the worker's result, or in duplicatesAborted. While m_duplicatesShown
 * is set, the map uses the name order and m_sortModeBeforeDuplicates holds the mode to go back to.
 * Painting and tooltips look up their records in m_duplicates, so it has to be cleared before
 * those records go away.
 */
#include "view/vlmsgwidget.h"
#include "view/vlnotice.h"
#include "view/vlprogressbar.h"
#include "view/vorlanewidget.h"

#include "collection/imagefilelist.h"
#include "view/trashcan.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace
{

// The groups alternate between two faint backdrops, so that where one group
// ends and the next begins shows even when a group wraps to the next row.
const QColor groupBackdrops[2] = { QColor(255, 255, 255, 48), QColor(0, 0, 0, 48) };
const QColor bestMark(255, 200, 0);

} // namespace

void vorlaneWidget::findDuplicates()
{
    if (!operationsAllowed() || m_session.inetMode())
        return;
    {
        // The lock covers just this check and is released before the search is started below.
        QMutexLocker lock(&m_set.listMutex);
        if (m_set.allThumbs.empty())
            return;
    }
    m_session.findDuplicates(m_duplicateOptions);
    resetProgressOverlay();
    m_progressBar->setMaximum(0);
    m_progressBar->setText(tr("Finding duplicates... Press ESC to abort..."));
    m_msgWidget->hide();
    m_msgStart->hide();
    m_progressBar->show();
}

void vorlaneWidget::setDuplicateStrictness(int strictness)
{
    // A value out of range moves to the nearest limit instead of being refused. The options are
    // handed over by findDuplicates, so groups already shown stay as they are until the next
    // search.
    m_duplicateOptions.strictness
        = std::clamp(strictness, duplicateFinder::MinStrictness, duplicateFinder::MaxStrictness);
}

void vorlaneWidget::enableDuplicateMirror(bool bEnable)
{
    m_duplicateOptions.mirror = bEnable;
}

void vorlaneWidget::duplicatesFound()
{
    m_progressBar->hide();
    bool found;
    {
        QMutexLocker lock(&m_set.listMutex);
        // The groups are built from the records themselves, so the list must not change meanwhile.
        m_duplicates.build(m_worker.duplicateResult(), m_set.allThumbs);
        found = !m_duplicates.isEmpty();
    }
    if (!found) {
        m_duplicatesShown = false;
        setViewState(stateReady);
        m_notice->showText(tr("No duplicates found"));
        emit duplicatesSummaryChanged(QString(), QString());
        update();
        return;
    }
    // A second search may finish while groups are already shown. By then m_sortMode is the grid's
    // name order, and saving it again would lose the mode to return to.
    if (!m_duplicatesShown) {
        m_sortModeBeforeDuplicates = m_sortMode;
        m_duplicatesShown = true;
    }
    // The groups are a grid: the name order's painting, with its own source.
    m_sortMode = sortByName;
    m_geometry.resetLayout();
    m_geometry.resetZoom();
    rebuildGeometry(false);
    setViewState(stateReady);
    emit sortModeChanged();
    emit duplicatesSummaryChanged(QString::number(m_duplicates.groupCount()), m_duplicates.summary());
    update();
}

void vorlaneWidget::duplicatesAborted()
{
    m_progressBar->hide();
    setViewState(stateReady);
    update();
}

// A quiet call still puts the sort mode back but emits nothing, which suits forgetRecordPointers.
// With no groups held or shown the call does nothing.
void vorlaneWidget::forgetDuplicates(bool quiet)
{
    if (!m_duplicatesShown && m_duplicates.isEmpty())
        return;
    m_duplicates.clear();
    const bool wasShown = m_duplicatesShown;
    if (wasShown) {
        m_duplicatesShown = false;
        m_sortMode = m_sortModeBeforeDuplicates;
    }
    if (quiet)
        return;
    if (wasShown)
        emit sortModeChanged();
    emit duplicatesSummaryChanged(QString(), QString());
}

void vorlaneWidget::leaveDuplicates()
{
    // The groups and the flag are not touched here; the saved mode just goes to setSortMode.
    if (m_duplicatesShown)
        setSortMode(::sortMode(m_sortModeBeforeDuplicates), true);
}

QString vorlaneWidget::duplicateDescription(const thumbnail *record) const
{
    return m_duplicatesShown ? m_duplicates.descriptionOf(record) : QString();
}

void vorlaneWidget::selectDuplicates()
{
    if (!m_duplicatesShown || !collectionShown())
        return;
    // The selection is about to be replaced, so a double click must not restore the state from an
    // earlier click.
    m_lastClick = clickRecord();
    {
        QMutexLocker lock(&m_set.listMutex);
        // Everything is deselected first, so that the selection ends up as just the duplicates.
        for (thumbnail &t : m_set.allThumbs)
            t.deselect();
        for (thumbnail *t : m_duplicates.duplicates())
            t->select();
        m_numSelected = countSelectedLocked();
    }
    emit selectionChanged();
    emit setNumSelected(QString::number(m_numSelected));
    update();
}

void vorlaneWidget::trashSelected()
{
    if (!operationsAllowed() || m_numSelected == 0 || m_session.inetMode())
        return;
    QString firstLeft;
    QString firstReason;
    const fileRunResult run = runOnSelectedFiles(
        tr("Moving files to the trash..."), true, [&firstLeft, &firstReason](const QFileInfo &file) {
            QString reason;
            if (trashCan::moveToTrash(file.absoluteFilePath(), &reason))
                return true;
            // The message names the first file that failed and its reason; the others are only
            // counted. With 5 files attempted and 3 done, it reports 2.
            if (firstLeft.isEmpty()) {
                firstLeft = QDir::toNativeSeparators(file.absoluteFilePath());
                firstReason = reason;
            }
            return false;
        });
    if (run.done != run.attempted)
        QMessageBox::warning(this, tr("Moving to the trash failed"),
            tr("%n file(s) could not be moved to the trash and were left where they are.", nullptr,
                int(run.attempted - run.done))
                + QLatin1Char('\n') + tr("The trash is not available for %1: %2").arg(firstLeft, firstReason));
    rescanSourceFolders(run.sourceFolders);
    afterRemoval(run.done);
}

void vorlaneWidget::paintDuplicateBackdrops(QPainter &painter, const std::vector<viewGeometry::gridCell> &cells)
{
    const QSizeF cellSize(m_geometry.gridCellWidth(), m_geometry.gridCellHeight());
    // Groups 0, 2, 4 get the light backdrop and 1, 3, 5 the dark one. Cells whose thumbnail is in
    // no group stay bare.
    for (const viewGeometry::gridCell &cell : cells)
        if (const duplicateLayout::member *m = m_duplicates.memberOf(cell.thumb))
            painter.fillRect(QRectF(cell.origin, cellSize), groupBackdrops[m->group % 2]);
}

void vorlaneWidget::paintBestMarks(QPainter &painter, const std::vector<viewGeometry::gridCell> &cells)
{
    painter.save();
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    for (const viewGeometry::gridCell &cell : cells) {
        const duplicateLayout::member *m = m_duplicates.memberOf(cell.thumb);
        // Rank 0 is the best image of its group, so the others get no frame.
        if (!m || m->rank != 0)
            continue;
        QPen pen(bestMark, 3);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The rectangle is widened so that the line runs around the image rather than over it: a
        // thumbnail of 100 by 100 at (10, 10) gives one of 103 by 103 at (8, 8).
        painter.drawRect(cell.thumb->screenRect.adjusted(-2, -2, 1, 1));
        // In narrower cells the frame alone marks the best image.
        if (m_geometry.gridCellWidth() >= 60) {
            const QString label = tr("best");
            const QRect box = painter.fontMetrics().boundingRect(label).adjusted(-3, -1, 3, 1);
            const QRect place(cell.thumb->screenRect.topLeft(), box.size());
            painter.fillRect(place, bestMark);
            painter.setPen(Qt::black);
            painter.drawText(place, Qt::AlignCenter, label);
        }
    }
    painter.restore();
}

bool vorlaneWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && m_duplicatesShown) {
        auto *help = static_cast<QHelpEvent *>(event);
        QString text;
        // Only this thread changes the records' names and the groups.
        if (const thumbnail *t = thumbAt(help->pos()))
            text = m_duplicates.descriptionOf(t) + QLatin1Char('\n') + t->fileInfo.fileName();
        // Off the thumbnails the text stays empty, and a tooltip left from another image is taken
        // down.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QFrame::event(event);
}
