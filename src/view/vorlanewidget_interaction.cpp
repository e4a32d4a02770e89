/*
 * Turns mouse, wheel and key input on the map into selecting, panning, zooming, dragging out and
 * opening images. A press stores its position and modifiers, the moves after it decide which
 * gesture it becomes, and the release settles the selection. Records are read and changed under
 * m_set.listMutex, while signals are emitted after it is released. m_numSelected caches the number
 * of selected records and has to be brought up to date with each change of their flags.
 * m_lastClick remembers the last toggle so that a double click can take it back.
 */
#include "view/vorlanewidget.h"

#include "collection/imagefilelist.h"
#include "features/features.h"
#include "internet/searchrequests.h"
#include "view/desktopserviceopenurlthread.h"
#include "view/vlmimedata.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{

// A press with one of these keys selects instead of dragging or panning. Alt is not among them: it
// only turns selecting into deselecting.
constexpr Qt::KeyboardModifiers selectionKeys = Qt::ShiftModifier | Qt::ControlModifier;

bool isLocalFile(const thumbnail &t)
{
    return !t.testFlag(thumbnail::InternetImage) && !t.fileInfo.filePath().isEmpty()
        && imageFileList::isUsablePath(t.fileInfo.filePath());
}

// The record list can hold hidden and removed records, so loops that select many at once have to
// ask this first.
bool selectable(const thumbnail &t)
{
    return !t.testFlag(thumbnail::Hidden) && !t.testFlag(thumbnail::Removed);
}

} // namespace

// --- context menu ---

void vorlaneWidget::createContextMenu()
{
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("mapContextMenu"));
    // The action is returned so that updateContextMenu can enable or disable it later. The menu
    // owns it.
    auto add = [this](const QString &text, void (vorlaneWidget::*slot)()) {
        QAction *action = m_contextMenu->addAction(text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_hideAction = add(tr("Hide selected images"), &vorlaneWidget::hideSelected);
    m_copyAction = add(tr("Copy selected images"), &vorlaneWidget::copySelected);
    m_moveAction = add(tr("Move selected images"), &vorlaneWidget::moveSelected);
    m_trashAction = add(tr("Move selected images to the trash"), &vorlaneWidget::trashSelected);
    m_deleteAction = add(tr("Delete selected images"), &vorlaneWidget::deleteSelected);
    m_contextMenu->addSeparator();
    m_showAllAction = add(tr("Show all images"), &vorlaneWidget::showAll);
    m_resortAction = add(tr("Resort"), &vorlaneWidget::resort);
    m_contextMenu->addSeparator();
    m_openAction = add(tr("Open selected images"), &vorlaneWidget::openSelected);
    m_clipboardAction = add(tr("Copy selected image to clipboard"), &vorlaneWidget::copySelectedToClipboard);
    m_contextMenu->addSeparator();
    m_selectAllAction = add(tr("Select all"), &vorlaneWidget::selectAll);
    m_clearSelectionAction = add(tr("Clear selection"), &vorlaneWidget::undoSelection);
    m_invertSelectionAction = add(tr("Invert selection"), &vorlaneWidget::invertSelection);
    m_selectDuplicatesAction = add(tr("Select duplicates"), &vorlaneWidget::selectDuplicates);
}

// The actions are not kept up to date between popups, so this has to run just before the menu is
// shown.
void vorlaneWidget::updateContextMenu()
{
    size_t count;
    unsigned hidden;
    {
        QMutexLocker lock(&m_set.listMutex);
        count = m_set.allThumbs.size();
        hidden = m_set.hiddenCount;
    }
    const unsigned selected = m_numSelected;
    // Operations that change the collection or the files wait for the worker.
    const bool ready = operationsAllowed();
    // Hiding is not offered when the whole list is selected, as that would leave an empty map.
    m_hideAction->setEnabled(ready && selected > 0 && selected != count);
    m_copyAction->setEnabled(ready && selected > 0 && !m_session.inetMode());
    m_moveAction->setEnabled(ready && selected > 0 && !m_session.inetMode());
    m_deleteAction->setEnabled(ready && selected > 0 && !m_session.inetMode());
    m_trashAction->setEnabled(ready && selected > 0 && !m_session.inetMode());
    m_selectDuplicatesAction->setEnabled(m_duplicatesShown);
    m_showAllAction->setEnabled(ready && (hidden > 0 || !m_removedThumbs.empty()));
    // Hidden images call for a resort only when hiding does not already trigger one; moved or
    // deleted images call for it either way.
    m_resortAction->setEnabled(ready && ((!m_resortOnHideMoveDelete && hidden > 0) || m_movedOrDeletedCount > 0));
    m_openAction->setEnabled(selected > 0);
    m_clipboardAction->setEnabled(selected == 1 && !m_session.inetMode());
    m_selectAllAction->setEnabled(true);
    m_clearSelectionAction->setEnabled(selected > 0);
    m_invertSelectionAction->setEnabled(true);
}

// This is wider than viewState() == stateReady: with the splash off, any state but the three named
// here counts as showing images.
bool vorlaneWidget::collectionShown() const
{
    return !m_splashOn && viewState() != stateScanning && viewState() != stateAwaitingLoad
        && viewState() != stateSearchDialog;
}

void vorlaneWidget::contextMenuEvent(QContextMenuEvent *event)
{
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        empty = m_set.allThumbs.empty() && m_removedThumbs.empty();
    }
    // A map that shows no images offers nothing to act on.
    if (empty || !collectionShown() || event->reason() != QContextMenuEvent::Mouse) {
        // A request from the keyboard ends here too, because its reason is not Mouse.
        event->ignore();
        return;
    }
    updateContextMenu();
    m_contextMenu->popup(event->globalPos());
    event->accept();
}

// --- helpers ---

thumbnail *vorlaneWidget::thumbAt(QPoint position)
{
    if (!collectionShown())
        return nullptr;
    // The lock ends with the return, so it does not cover what the caller then does with the
    // record.
    QMutexLocker lock(&m_set.listMutex);
    if (m_set.allThumbs.empty())
        return nullptr;
    return viewGeometry::hitTest(m_recordOrder.of(m_set), position);
}

// The caller must hold listMutex. Counting afresh spares the bulk operations from tracking which
// records really changed.
unsigned vorlaneWidget::countSelectedLocked() const
{
    unsigned n = 0;
    for (const thumbnail &t : m_set.allThumbs)
        n += t.testFlag(thumbnail::Selected) ? 1 : 0;
    return n;
}

// Drops the pointers into the record list that the widget keeps between events. Clearing
// m_hoverKnown matters as well: a new record may lie at the address of an old one, and emitHovered
// would then take it for the image already reported.
void vorlaneWidget::forgetRecordPointers()
{
    m_anchorThumb = nullptr;
    m_hovered = nullptr;
    m_hoverKnown = false;
    m_lastClick = clickRecord();
    m_dragArmed = false;
    forgetDuplicates(true);
}

// Null means that no image is under the pointer, and it is reported like an image. m_hoverKnown
// tells that apart from nothing having been reported yet.
void vorlaneWidget::emitHovered(const thumbnail *t)
{
    // The preview reads the whole file: only a new image is worth it.
    if (m_hoverKnown && t == m_hovered)
        return;
    m_hovered = t;
    m_hoverKnown = true;
    emit imageHovered(t);
}

bool vorlaneWidget::overviewHolds(QPoint position) const
{
    return m_geometry.overviewShown() && m_geometry.overviewRect(size()).contains(position);
}

// Sets the cursor and decides whether a press at this position would drag the image out. It takes
// listMutex itself, so it must be called without it.
void vorlaneWidget::updateCursorAndDragArming(QPoint position)
{
    bool empty;
    bool inner = false;
    {
        QMutexLocker lock(&m_set.listMutex);
        empty = m_set.allThumbs.empty();
        const thumbnail *t = empty ? nullptr : viewGeometry::hitTest(m_recordOrder.of(m_set), position);
        if (t && !t->testFlag(thumbnail::Hidden) && !m_panning) {
            const QRect &r = t->screenRect;
            // A sixth of the image at each side does not arm a drag, which leaves room to start a
            // pan there. For an image of 120 by 60 at (0, 0) the margins are 20 and 10, so x from
            // 21 to 99 and y from 11 to 49 arm it.
            const int mx = r.width() / 6;
            const int my = r.height() / 6;
            inner = r.left() + mx < position.x() && position.x() < r.left() + r.width() - mx
                && r.top() + my < position.y() && position.y() < r.top() + r.height() - my;
        }
    }
    m_dragArmed = inner;
    if (inner)
        setCursor(Qt::PointingHandCursor);
    else if (!empty && m_sortMode == sortByColor)
        setCursor(Qt::SizeAllCursor);
    else
        setCursor(Qt::ArrowCursor);
}

// --- mouse ---

void vorlaneWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    // The modifiers at the press choose the gesture. Later events compare them with the keys held
    // by then.
    m_pressModifiers = event->modifiers();
    m_pressPosition = position;
    m_leftPressed = true;
    m_pastDragDistance = false;
    m_inDoubleClick = false;
    if (m_pressModifiers & selectionKeys) {
        // The image under the press is what similarityMark measures from; it is null when the
        // press hit none.
        m_anchorThumb = thumbAt(position);
        m_dragArmed = false;
    } else {
        // This point moves along with a pan, while m_pressPosition stays where the button went
        // down.
        m_pressPos = position;
        // A drag starts from where the button went down, not from where the
        // pointer is once it has moved past the drag distance.
        // The overview lies over the thumbnails: a press there drags the overview.
        if (viewState() == stateReady && !overviewHolds(position))
            updateCursorAndDragArming(position);
        else
            m_dragArmed = false;
    }
    event->accept();
}

void vorlaneWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint position = event->position().toPoint();
    m_geometry.setZoomAnchor(position);

    // A move with a second button held counts as hovering too, since the comparison is with the
    // left button alone.
    if (event->buttons() != Qt::LeftButton || !m_leftPressed) {
        m_panning = false;
        if (viewState() == stateReady) {
            if (overviewHolds(position)) {
                m_dragArmed = false;
                setCursor(Qt::SizeAllCursor);
            } else {
                updateCursorAndDragArming(position);
            }
            if (m_previewOnMouseOver)
                emitHovered(thumbAt(position));
        }
        event->ignore();
        return;
    }

    // Below the drag distance a press and release stays a click.
    if (!m_pastDragDistance) {
        if ((position - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
            event->accept();
            return;
        }
        // This stays set until the next press, so going back to the starting point does not turn
        // the gesture into a click again.
        m_pastDragDistance = true;
    }

    if ((m_pressModifiers & selectionKeys) || m_dragArmed) {
        if (m_dragArmed) {
            // This returns when the drop is over and has cleared the press state by then, so
            // nothing more may be done with this move.
            startDragging();
            event->accept();
            return;
        }
        if ((m_pressModifiers & Qt::ControlModifier) && (event->modifiers() & Qt::ControlModifier)) {
            if (m_anchorThumb && viewState() == stateReady) {
                // Sideways movement counts five times as much as up and down, for coarse and fine
                // control: 10 to the right and 4 down give 5 * 10 + 4 = 54. The direction does not
                // matter.
                const double d
                    = 5.0 * std::abs(position.x() - m_pressPosition.x()) + std::abs(position.y() - m_pressPosition.y());
                if (d > 0) {
                    // Alt has to be held at the press and still be held now.
                    const bool deselect
                        = (m_pressModifiers & Qt::AltModifier) && (event->modifiers() & Qt::AltModifier);
                    similarityMark(deselect, d);
                }
            }
        } else {
            // The corners are sorted so that the size is not negative when dragging up or left:
            // from (50, 40) to (30, 70) the band starts at (30, 40) and measures 20 by 30.
            m_rubberBand = QRect(
                QPoint(std::min(m_pressPosition.x(), position.x()), std::min(m_pressPosition.y(), position.y())),
                QSize(std::abs(position.x() - m_pressPosition.x()), std::abs(position.y() - m_pressPosition.y())));
        }
    } else {
        m_panning = true;
        // Moves may come faster than paints: add them up.
        m_geometry.setPendingPan(m_geometry.pendingPan() + QPointF(position - m_pressPos));
        // The next move is measured from here; otherwise the distance just added would be added
        // again.
        m_pressPos = position;
    }
    update();
    event->accept();
}

// Marks the images on screen that are closer to the anchor than the threshold. The selection
// itself does not change until commitMarkedSelection runs at the release.
void vorlaneWidget::similarityMark(bool deselect, double threshold)
{
    QMutexLocker lock(&m_set.listMutex);
    // The worker may have rebuilt the list since the press: use the anchor
    // only while it is still one of the records.
    const auto found = std::find_if(
        m_set.allThumbs.cbegin(), m_set.allThumbs.cend(), [this](const thumbnail &t) { return &t == m_anchorThumb; });
    if (found == m_set.allThumbs.cend()) {
        m_anchorThumb = nullptr;
        return;
    }
    const thumbnail &anchor = *found;
    const thumbnail::Flag mark = deselect ? thumbnail::LeaveMark : thumbnail::JoinMark;
    for (thumbnail &t : m_set.allThumbs) {
        // Joining looks at unselected images and leaving at selected ones, so that a mark always
        // stands for a real change.
        if (t.testFlag(thumbnail::Selected) != deselect || !t.testFlag(thumbnail::OnScreen) || !selectable(t))
            continue;
        const double delta = featureDistance(anchor, t);
        // Marks follow the pointer both ways. At a threshold of 54 an image at distance 40 is
        // marked; when the pointer comes back to a threshold of 30, it loses the mark. At exactly
        // the threshold the mark stays as it was.
        if (t.testFlag(mark) && delta > threshold)
            t.clearFlag(mark);
        else if (!t.testFlag(mark) && delta < threshold)
            t.setFlag(mark);
    }
}

// Takes listMutex itself, so the caller must not hold it. The argument is the keys held at the
// release.
void vorlaneWidget::commitMarkedSelection(Qt::KeyboardModifiers now)
{
    QMutexLocker lock(&m_set.listMutex);
    // The marks of one kind become selection changes, or are dropped when
    // the modifier was let go before the button.
    const auto settle = [this](thumbnail::Flag mark, bool commit, void (thumbnail::*apply)()) {
        for (thumbnail &t : m_set.allThumbs) {
            if (!t.testFlag(mark))
                continue;
            if (commit)
                (t.*apply)();
            else
                t.clearFlag(mark);
        }
        if (commit)
            m_numSelected = countSelectedLocked();
    };
    if (m_pressModifiers & Qt::AltModifier)
        settle(thumbnail::LeaveMark, now & Qt::AltModifier, &thumbnail::deselect);
    // The comparison is exact: Ctrl together with Alt or Shift at the release drops the marks for
    // joining.
    settle(thumbnail::JoinMark, now == Qt::ControlModifier, &thumbnail::select);
}

// Settles one of four cases: the end of a double click, a selection gesture, a plain click, or the
// end of a pan. The press state is cleared at the end in each of them.
void vorlaneWidget::mouseReleaseEvent(QMouseEvent *event)
{
    m_geometry.endDrags();
    m_panning = false;
    m_dragArmed = false;
    const QPoint position = event->position().toPoint();

    // After a drag out m_leftPressed is already clear, so a late release changes no selection.
    if (event->button() == Qt::LeftButton && m_leftPressed) {
        m_leftPressed = false;
        if (m_inDoubleClick) {
            // The second release of a double click: the selection stays as it was.
            m_inDoubleClick = false;
        } else if ((m_pressModifiers & selectionKeys) && collectionShown()) {
            m_lastClick = clickRecord();
            // If the gesture leaves the count as it was, it is treated below as a click that
            // toggles the image under the pointer.
            const unsigned before = m_numSelected;
            if (m_pressModifiers & Qt::ControlModifier) {
                commitMarkedSelection(event->modifiers());
            } else if ((event->modifiers() & Qt::ShiftModifier) && m_rubberBand.isValid()) {
                // A band without width or height is not valid, so a Shift drag straight to the
                // side does not get here and is handled as a click.
                const bool deselect = m_pressModifiers & Qt::AltModifier;
                QMutexLocker lock(&m_set.listMutex);
                for (thumbnail &t : m_set.allThumbs) {
                    if (!t.testFlag(thumbnail::OnScreen) || !selectable(t) || !t.screenRect.intersects(m_rubberBand))
                        continue;
                    if (deselect)
                        t.deselect();
                    else
                        t.select();
                }
                m_numSelected = countSelectedLocked();
            }
            if (m_numSelected == before) {
                thumbnail *t = nullptr;
                {
                    QMutexLocker lock(&m_set.listMutex);
                    t = m_set.allThumbs.empty() ? nullptr : viewGeometry::hitTest(m_recordOrder.of(m_set), position);
                    if (t) {
                        // The state is recorded before the toggle below, because
                        // mouseDoubleClickEvent needs the old selection and focus to restore them.
                        m_lastClick
                            = { t, t->testFlag(thumbnail::Selected), m_geometry.focusThumb(), event->timestamp() };
                        if (t->testFlag(thumbnail::Selected)) {
                            t->deselect();
                            --m_numSelected;
                        } else {
                            t->select();
                            ++m_numSelected;
                        }
                    }
                }
                // The signal waits until the lock is released, since its receivers may need the
                // list themselves.
                if (t && viewState() == stateReady)
                    emit imageClicked(t);
            }
            emit selectionChanged();
        } else if (viewState() == stateReady && !m_pastDragDistance) {
            m_lastClick = clickRecord();
            thumbnail *t = nullptr;
            bool nowSelected = false;
            {
                QMutexLocker lock(&m_set.listMutex);
                t = m_set.allThumbs.empty() ? nullptr : viewGeometry::hitTest(m_recordOrder.of(m_set), position);
                if (t) {
                    m_lastClick = { t, t->testFlag(thumbnail::Selected), m_geometry.focusThumb(), event->timestamp() };
                    if (t->testFlag(thumbnail::Selected)) {
                        t->deselect();
                        --m_numSelected;
                    } else {
                        t->select();
                        ++m_numSelected;
                        nowSelected = true;
                    }
                }
            }
            // Deselecting an image also takes the focus from it. A click beside the images keeps
            // the focus, though imageClicked still reports null.
            if (t)
                m_geometry.setFocusThumb(nowSelected ? t : nullptr);
            emit imageClicked(nowSelected ? t : nullptr);
            emit selectionChanged();
        } else {
            // A pan or a drag: a double click that follows has nothing to undo.
            m_lastClick = clickRecord();
        }
    } else {
        event->ignore();
    }

    m_pressModifiers = Qt::NoModifier;
    m_rubberBand = QRect(0, 0, 0, 0);
    m_anchorThumb = nullptr;
    // A map not shown keeps the status panel's "-".
    if (collectionShown())
        emit setNumSelected(QString::number(m_numSelected));
    update();
}

void vorlaneWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    // Qt sends this event in place of the second press, so the press state has to be set up here
    // as well.
    m_pressPosition = position;
    m_pressPos = position;
    m_leftPressed = true;
    m_pastDragDistance = false;
    m_dragArmed = false;
    m_inDoubleClick = true;
    event->accept();
    if (!collectionShown())
        return;

    // The first click of the pair toggled the image under the pointer: take that back.
    bool undone = false;
    {
        QMutexLocker lock(&m_set.listMutex);
        thumbnail *t = m_set.allThumbs.empty() ? nullptr : viewGeometry::hitTest(m_recordOrder.of(m_set), position);
        // Only a click just before belongs to this double click.
        const bool pair = event->timestamp() - m_lastClick.time <= quint64(QApplication::doubleClickInterval());
        // The time alone is not enough: the second click must hit the same record, or the toggle
        // of another image would be undone.
        if (t && t == m_lastClick.thumb && pair) {
            if (m_lastClick.wasSelected)
                t->select();
            else
                t->deselect();
            m_numSelected = countSelectedLocked();
            undone = true;
        }
    }
    if (undone) {
        // The first click also moved the focus, so that goes back together with the selection.
        m_geometry.setFocusThumb(m_lastClick.focusBefore);
        m_lastClick = clickRecord();
        emit selectionChanged();
        emit setNumSelected(QString::number(m_numSelected));
        update();
    }

    thumbnail *t = thumbAt(position);
    if (!t)
        return;
    // What is needed is copied out under the lock, because the message box below runs its own
    // event loop and must not keep the list locked.
    QString path;
    quint32 flags;
    QUrl page;
    {
        QMutexLocker lock(&m_set.listMutex);
        path = t->fileInfo.absoluteFilePath();
        flags = t->flags;
        if (flags & thumbnail::InternetImage)
            page = openUrlFor(*t);
    }
    // Failure is tested first, so an internet image that did not load shows the error instead of
    // opening its page.
    if (flags & thumbnail::LoadFailed) {
        QMessageBox::critical(this, tr("Error"), tr("Could not open image file ") + path, QMessageBox::Ok);
        return;
    }
    if (flags & thumbnail::InternetImage) {
        desktopServiceOpenUrlThread::open(page);
        return;
    }
    if (flags & thumbnail::RawImage) {
        // The layer shows what the raw converter made of the file.
        const QString converted = convertedPicturePath(path);
        // Without a converted picture the layer gets the raw file's own path.
        if (!converted.isEmpty())
            path = converted;
    }
    emit openLayer(path);
}

void vorlaneWidget::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    // One step per notch of 120; finer wheels and touchpads add up to one.
    if (m_wheelRemainder != 0 && (m_wheelRemainder > 0) != (delta > 0))
        m_wheelRemainder = 0;
    // Three turns of 50 add up to 150, which gives one step and leaves 30 for the next event. The
    // division rounds towards zero, so -150 gives one step back and leaves -30.
    m_wheelRemainder += delta;
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    m_geometry.setZoomAnchor(event->position().toPoint());
    // The sign of steps lets at most one of the two loops run.
    for (int i = 0; i < steps; ++i)
        zoomIn(false);
    for (int i = 0; i > steps; --i)
        zoomOut(false);
    if (steps != 0)
        update();
    event->accept();
}

void vorlaneWidget::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        abortLoadOrSort();
        event->accept();
        return;
    case Qt::Key_F5:
        // The file system refresh is asked for only when load reports that it did not start.
        if (!load(false))
            emit refreshFileSystem();
        event->accept();
        return;
    default:
        break;
    }
    if (event->modifiers() & selectionKeys) {
        // mouseMoveEvent looks at m_dragArmed before the selection keys, so an armed drag would
        // win over selecting.
        m_dragArmed = false;
        event->accept();
        return;
    }
    event->ignore();
}

void vorlaneWidget::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

void vorlaneWidget::enterEvent(QEnterEvent *) { }

void vorlaneWidget::leaveEvent(QEvent *)
{
    // Reporting null also makes the next image count as new, even if it is the one just left.
    if (m_previewOnMouseOver)
        emitHovered(nullptr);
}

// --- dragging out ---

VLMimeData *vorlaneWidget::dragPayload(const thumbnail &dragged)
{
    QMutexLocker lock(&m_set.listMutex);
    auto *data = new VLMimeData(dragged);
    QList<QUrl> urls;
    if (isLocalFile(dragged))
        urls << QUrl::fromLocalFile(dragged.fileInfo.absoluteFilePath());
    // An unselected image is dragged alone; a selected one takes the other selected local files
    // along. The dragged file stays first in the list.
    if (dragged.testFlag(thumbnail::Selected)) {
        for (const thumbnail &t : m_set.allThumbs) {
            if (&t != &dragged && t.testFlag(thumbnail::Selected) && selectable(t) && isLocalFile(t))
                urls << QUrl::fromLocalFile(t.fileInfo.absoluteFilePath());
        }
    }
    // If there is no local file among them, the payload carries just what VLMimeData took from the
    // dragged record.
    if (!urls.isEmpty())
        data->setUrls(urls);
    return data;
}

void vorlaneWidget::startDragging()
{
    // The image is looked up where the button went down, as the pointer may already be over a
    // neighbour.
    thumbnail *t = thumbAt(m_pressPosition);
    if (t) {
        emit startDrag();
        VLMimeData *data = dragPayload(*t);
        QPixmap picture;
        {
            // The lock is held just for making the picture. The drag below runs an event loop
            // until the drop, and the worker must be able to use the list meanwhile.
            QMutexLocker lock(&m_set.listMutex);
            picture = QPixmap::fromImage(t->picture().scaled(100, 100, Qt::KeepAspectRatio, Qt::FastTransformation));
        }
        auto *drag = new QDrag(this);
        // The drag takes ownership of the payload, so it is not deleted here.
        drag->setMimeData(data);
        drag->setPixmap(picture);
        drag->setHotSpot(QPoint(50, 50));
        // Copy only: a file moved by another program would vanish under the map.
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
    // The drag took the release with it.
    m_dragArmed = false;
    m_leftPressed = false;
    m_pressModifiers = Qt::NoModifier;
    m_anchorThumb = nullptr;
}

QUrl vorlaneWidget::openUrlFor(const thumbnail &t)
{
    if (t.testFlag(thumbnail::InternetImage)) {
        // An internet image without the Yahoo flag is taken to be from Flickr. Strict mode yields
        // an invalid address for a malformed one instead of repairing it.
        if (t.testFlag(thumbnail::YahooImage))
            return QUrl(t.yahooResult.ClickUrl, QUrl::StrictMode);
        return searchRequests::flickrPhotoPageAddress(t.flickrPhoto);
    }
    return QUrl::fromLocalFile(t.fileInfo.absoluteFilePath());
}

// --- selection ---

void vorlaneWidget::selectAll()
{
    if (!collectionShown())
        return;
    // A double click that follows must not take back a click made before this change.
    m_lastClick = clickRecord();
    {
        QMutexLocker lock(&m_set.listMutex);
        // This only adds to the selection; records that are not selectable keep the state they
        // have.
        for (thumbnail &t : m_set.allThumbs) {
            if (selectable(t))
                t.select();
        }
        m_numSelected = countSelectedLocked();
    }
    emit selectionChanged();
    emit setNumSelected(QString::number(m_numSelected));
    update();
}

// Makes the image at this path the whole selection. If no selectable record has the path, the
// selection ends up empty and the result is false.
bool vorlaneWidget::selectImage(const QString &path)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    const thumbnail *chosen = nullptr;
    {
        QMutexLocker lock(&m_set.listMutex);
        for (thumbnail &t : m_set.allThumbs) {
            t.deselect();
            // If several records have the same path, the first one is chosen and the rest are
            // deselected.
            if (!chosen && selectable(t) && t.fileInfo.absoluteFilePath() == wanted) {
                t.select();
                chosen = &t;
            }
        }
        m_numSelected = countSelectedLocked();
    }
    m_lastClick = clickRecord();
    emit selectionChanged();
    emit setNumSelected(QString::number(m_numSelected));
    if (chosen)
        emit imageClicked(chosen);
    update();
    return chosen != nullptr;
}

void vorlaneWidget::undoSelection()
{
    // With nothing selected there is no change to report, so no signal is sent.
    if (m_numSelected == 0)
        return;
    m_lastClick = clickRecord();
    {
        QMutexLocker lock(&m_set.listMutex);
        for (thumbnail &t : m_set.allThumbs)
            t.deselect();
    }
    m_numSelected = 0;
    emit selectionChanged();
    emit setNumSelected(QStringLiteral("0"));
    update();
}

void vorlaneWidget::invertSelection()
{
    if (!collectionShown())
        return;
    m_lastClick = clickRecord();
    {
        QMutexLocker lock(&m_set.listMutex);
        // Selected records are always deselected, but only selectable ones are added. Of 10
        // records with 3 selected and 2 of the others hidden, 5 are selected afterwards.
        for (thumbnail &t : m_set.allThumbs) {
            if (t.testFlag(thumbnail::Selected))
                t.deselect();
            else if (selectable(t))
                t.select();
        }
        m_numSelected = countSelectedLocked();
    }
    emit setNumSelected(QString::number(m_numSelected));
    emit selectionChanged();
    update();
}
