/*
 * Hides, reorders, restores, opens, copies, moves and deletes the selected records of the map.
 * File work goes through one path: runWithProgress takes the selected records, drives a
 * fileOperations run behind a cancellable dialog, and hands back counts and source folders, which
 * the callers use to report failures and bring the view up to date. Hidden records leave in two
 * stages: first a flag in m_set, then, on resort(), a move into m_removedThumbs, from where
 * showAll() fetches them back. The record list is guarded by m_set.listMutex, which is released
 * before signals are emitted or a method is called that locks it again.
 */
#include "view/vorlanewidget.h"

#include "collection/collectionorder.h"
#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "view/desktopserviceopenurlthread.h"
#include "view/filetransfer.h"
#include "view/vlnotice.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QMutexLocker>
#include <QProgressDialog>

#include <algorithm>

namespace
{

// Takes out the first match and does nothing when the record is not in this order, so it can be
// called for all orders without asking which ones hold it.
void removePointer(QList<thumbnail *> &order, thumbnail *t)
{
    order.removeOne(t);
}

// The order without the records the predicate picks: a sorted order stays
// sorted, and one the service gave (Flickr) keeps its order.
template<typename Pred> void dropFrom(QList<thumbnail *> &order, Pred pred)
{
    // The predicate reads the records through their pointers, so this has to run while they still
    // exist, before they are erased from the list.
    order.erase(std::remove_if(order.begin(), order.end(), pred), order.end());
}

} // namespace

// --- helpers ---

QString vorlaneWidget::convertedPicturePath(const QString &rawPath)
{
    // The raw cache belongs to the worker thread while a command runs.
    if (m_worker.isRunning() && !m_worker.isIdle())
        return QString();
    // The path is only where a conversion would lie; the file need not be there, hence the test
    // for existence. Callers take an empty result to mean that no converted picture can be used
    // now.
    const QString converted = m_worker.convertedFilePath(rawPath);
    return QFileInfo::exists(converted) ? converted : QString();
}

// Builds a new object on every call around the shared set and the worker's file list, so nothing
// is kept between two operations.
fileOperations vorlaneWidget::fileOperationsHere()
{
    return fileOperations(m_set, m_worker.files());
}

// The records are picked once, before the run, so the dialog's maximum and the list handed to the
// run agree. The run is called synchronously: callers may capture their locals by reference, and
// the result is complete on return.
vorlaneWidget::fileRunResult vorlaneWidget::runWithProgress(const QString &label, const fileRun &run)
{
    fileOperations operations = fileOperationsHere();
    const QList<thumbnail *> records = operations.selectedRecords();
    emit startWorking();
    QProgressDialog progress(label, tr("Cancel"), 0, int(records.size()), this);
    progress.setObjectName(QStringLiteral("fileRunProgress"));
    progress.setWindowModality(Qt::WindowModal);
    // Without these two settings the dialog would reset and hide itself as soon as the value
    // reached the maximum, while the run may still be finishing. It is hidden explicitly below
    // instead.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // In milliseconds: a run expected to be shorter than this never brings up the dialog.
    progress.setMinimumDuration(800);
    progress.setValue(0);

    const fileRunResult result = run(operations, records, [&progress](unsigned attempted) {
        // Once the window-modal dialog is visible, setValue processes events itself, which is how
        // a click on Cancel gets through. The branch below covers the time before that.
        progress.setValue(int(attempted));
        // Until the dialog shows, keep painting and timers alive but take no
        // clicks: the user must not start another operation on these records.
        if (!progress.isVisible())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // False tells the run that the user cancelled.
        return !progress.wasCanceled();
    });
    progress.hide();
    emit stoppedWorking();
    return result;
}

// Adapts a single file action to runWithProgress. Holding act by reference is enough, because the
// lambda is not used after this call returns.
vorlaneWidget::fileRunResult vorlaneWidget::runOnSelectedFiles(
    const QString &label, bool removesFiles, const fileOperations::fileAction &act)
{
    return runWithProgress(
        label, [removesFiles, &act](fileOperations &operations, const auto &records, const auto &step) {
            return operations.apply(records, removesFiles, act, step);
        });
}

void vorlaneWidget::rescanSourceFolders(const QSet<QString> &folders)
{
    // The folders files left are listed again, here and in the explorer.
    emit startWorking();
    fileOperationsHere().rescanFolders(folders, [this](const QString &folder) { emit refreshFileSystemPath(folder); });
    emit stoppedWorking();
}

// Returns an empty string when the user cancels; the callers then do nothing.
QString vorlaneWidget::chooseDestination()
{
    return QFileDialog::getExistingDirectory(
        this, tr("Select Destination Directory"), m_worker.files().firstFolder(), QFileDialog::ShowDirsOnly);
}

// Gives an empty string when nothing failed, so callers can append it to their message without a
// test. Otherwise it starts with a blank line and names the first failed file and its error.
QString vorlaneWidget::failureReason(const fileTransfer::batch &run)
{
    if (run.failed() == 0)
        return QString();
    return QStringLiteral("\n\n") + tr("First failure: %1").arg(QDir::toNativeSeparators(run.firstFailedFile()))
        + QLatin1Char('\n') + run.firstError();
}

void vorlaneWidget::reportTransfer(const fileTransfer::batch &run, const QString &destination)
{
    // A copy leaves the map as it was: without a word the user cannot tell it
    // happened, nor that some files arrived under another name.
    const bool move = run.kind() == fileTransfer::batch::mode::Move;
    const QString folder = QDir::toNativeSeparators(destination);
    // The plural texts fill both places with one arg call. Chained calls would search the already
    // inserted text again, and a folder name containing a percent sign and a digit could be
    // altered.
    QString text;
    if (run.done() == 1)
        text = move ? tr("Moved 1 image to %1.").arg(folder) : tr("Copied 1 image to %1.").arg(folder);
    else
        text = (move ? tr("Moved %1 images to %2.") : tr("Copied %1 images to %2."))
                   .arg(QString::number(run.done()), folder);
    // With no renamed file the notice stays at one line; with several, just the first new name is
    // given as a sample.
    if (run.renamed() == 1)
        text += QLatin1Char('\n') + tr("1 got a new name, as its name was taken there: %1").arg(run.firstNewName());
    else if (run.renamed() > 1)
        text += QLatin1Char('\n')
            + tr("%1 got a new name, as their names were taken there (such as %2).")
                  .arg(QString::number(run.renamed()), run.firstNewName());
    m_notice->showText(text);
}

// Brings the counters and the map up to date after files left. It does not erase records itself:
// that happens in purgeRemoved(), reached through resort().
void vorlaneWidget::afterRemoval(unsigned count)
{
    // Both numbers are unsigned, so the subtraction is capped: with 3 selected and a count of 5, 3
    // are taken off and 0 remains instead of a huge wrapped value.
    m_numSelected -= std::min(count, m_numSelected);
    // A count above zero is what makes a later resort() purge, even if no record is hidden.
    // Without an immediate resort it adds up over several operations.
    m_movedOrDeletedCount += count;
    emit setNumSelected(QString::number(m_numSelected));
    emitImageCount();
    if (count > 0)
        emit imageClicked(nullptr);
    if (m_resortOnHideMoveDelete) {
        resort();
    } else {
        // The records stay in the list until the next resort, so only the geometry is rebuilt
        // here.
        rebuildGeometry(false);
        setViewState(stateReady);
        update();
    }
}

// --- hide, resort, show all ---

void vorlaneWidget::hideSelected()
{
    if (!operationsAllowed())
        return;
    unsigned hidden;
    {
        QMutexLocker lock(&m_set.listMutex);
        // Counted afresh over the whole list, since records hidden earlier may still be in it: 2
        // hidden before and 3 selected now give 5.
        m_set.hiddenCount = 0;
        for (thumbnail &t : m_set.allThumbs) {
            if (t.testFlag(thumbnail::Selected))
                t.hide();
            if (t.testFlag(thumbnail::Hidden))
                ++m_set.hiddenCount;
        }
        hidden = m_set.hiddenCount;
    }
    // The number shown adds the records already taken out of the set: 5 flagged here and 4 in
    // m_removedThumbs are reported as 7 + 2 = 9 hidden.
    emit imagesHidden(QString::number(hidden + unsigned(m_removedThumbs.size())));
    m_numSelected = 0;
    emit setNumSelected(QStringLiteral("0"));
    emitImageCount();
    // Leaves when no record in the set is hidden, whether from this call or an earlier one.
    if (hidden == 0)
        return;
    if (m_resortOnHideMoveDelete) {
        resort();
    } else {
        rebuildGeometry(false);
        update();
    }
    emit imageClicked(nullptr);
}

// Erases the records flagged Removed for good. It takes no lock itself, so the caller must hold
// listMutex and must have dropped the view's own record pointers.
void vorlaneWidget::purgeRemoved()
{
    for (auto it = m_set.allThumbs.begin(); it != m_set.allThumbs.end();) {
        if (!it->testFlag(thumbnail::Removed)) {
            ++it;
            continue;
        }
        // The address is needed to find the record in the four orders; they must let go of it
        // before the erase below makes it dangle.
        thumbnail *t = &*it;
        removePointer(m_set.byName, t);
        removePointer(m_set.byDate, t);
        removePointer(m_set.bySize, t);
        removePointer(m_set.bySimilarity, t);
        it = m_set.allThumbs.erase(it);
        m_set.listChanged();
    }
    // The expected count shrinks along with the list, as these files will not come back.
    // takeHiddenOut() leaves it alone, because its records can be restored.
    m_set.expectedCount = unsigned(m_set.allThumbs.size());
    m_set.sizeMap(unsigned(m_set.allThumbs.size()));
    m_movedOrDeletedCount = 0;
}

// Moves the hidden records into m_removedThumbs, remembering their place in the similarity
// ranking. Like purgeRemoved(), it relies on the caller for the lock.
void vorlaneWidget::takeHiddenOut()
{
    auto hidden = [](const thumbnail *t) { return t->testFlag(thumbnail::Hidden); };
    // The orders have to be filtered first: the loop below clears the Hidden flag the predicate
    // tests, and then erases the records.
    dropFrom(m_set.byName, hidden);
    dropFrom(m_set.byDate, hidden);
    dropFrom(m_set.bySize, hidden);
    for (auto it = m_set.allThumbs.begin(); it != m_set.allThumbs.end();) {
        if (!it->testFlag(thumbnail::Hidden)) {
            ++it;
            continue;
        }
        thumbnail *t = &*it;
        // Unhidden before it is copied, so the stored record is already visible when showAll()
        // brings it back.
        t->unhide();
        m_removedThumbs.push_back(*t);
        if (m_session.similarityMode()) {
            // The index is the one at this moment, after earlier removals. From A B C D, taking
            // out B stores 1, and taking out C from A C D stores 1 again. Putting C back at 1 and
            // then B at 1 gives A B C D. A record that is not ranked stores -1.
            const qsizetype index = m_set.bySimilarity.indexOf(t);
            // Keyed by the address of the stored copy, not of the record about to be erased.
            m_removedPositions.insert(&m_removedThumbs.back(), int(index));
            if (index >= 0)
                m_set.bySimilarity.removeAt(index);
        }
        it = m_set.allThumbs.erase(it);
        m_set.listChanged();
    }
    m_set.hiddenCount = 0;
    m_set.sizeMap(unsigned(m_set.allThumbs.size()));
}

// Closes the gaps left by hidden, moved and deleted records and lays out the map anew. With
// nothing hidden and nothing removed it returns without touching the layout.
void vorlaneWidget::resort()
{
    if (!operationsAllowed())
        return;
    unsigned hidden;
    {
        QMutexLocker lock(&m_set.listMutex);
        hidden = m_set.hiddenCount;
    }
    if (hidden == 0 && m_movedOrDeletedCount == 0)
        return;
    bool empty;
    if (hidden > 0)
        emit startWorking();
    {
        QMutexLocker lock(&m_set.listMutex);
        // Records are erased: nothing may keep pointing at them.
        forgetRecordPointers();
        // The purge comes first, so a record that is both removed and hidden is erased and does
        // not end up among those showAll() can restore.
        if (m_movedOrDeletedCount > 0)
            purgeRemoved();
        if (m_set.hiddenCount > 0)
            takeHiddenOut();
        empty = m_set.allThumbs.empty();
    }
    if (hidden > 0)
        emit stoppedWorking();
    // The focused record may be one of those just erased.
    m_geometry.setFocusThumb(nullptr);
    emit imagesHidden(QString::number(hiddenNumber()));
    emitImageCount();
    if (empty) {
        update();
        return;
    }
    m_geometry.resetLayout();
    // The colour arrangement no longer fits the reduced set. In another sort mode the flag stays
    // set, so the sort is still owed; in colour mode it is started right below.
    m_colorSortPending = true;
    m_sortCacheUsable = false;
    if (m_sortMode == sortByColor) {
        rebuildGeometry(true);
        m_worker.sort(1);
        m_colorSortPending = false;
    } else {
        placeMap();
        rebuildGeometry(false);
        update();
    }
}

void vorlaneWidget::showAll()
{
    if (!operationsAllowed())
        return;
    {
        QMutexLocker lock(&m_set.listMutex);
        if (m_set.hiddenCount == 0 && m_removedThumbs.empty())
            return;
    }
    emit startWorking();
    // Has to be read before the splice below empties m_removedThumbs, as it also steers the steps
    // after it.
    const bool restore = !m_removedThumbs.empty();
    // For this service the names are listed but not sorted, and no size order is built, so its own
    // order survives.
    const bool flickr = m_session.inetMode() && m_session.inetSearchService() == 1;
    {
        QMutexLocker lock(&m_set.listMutex);
        forgetRecordPointers();
        if (restore) {
            // Each index was taken from the ranking as it stood when its record
            // left: putting them back in the reverse order, each at its own
            // index, gives the ranking as it was.
            QList<std::pair<thumbnail *, int>> ranked;
            if (m_session.similarityMode()) {
                // The positions are looked up by address, which works because these are the same
                // list nodes whose addresses takeHiddenOut() stored.
                for (thumbnail &t : m_removedThumbs)
                    ranked.append({ &t, m_removedPositions.value(&t, -1) });
                m_removedPositions.clear();
            }
            // splice keeps the nodes, so the records keep their addresses.
            m_set.allThumbs.splice(m_set.allThumbs.end(), m_removedThumbs);
            m_set.listChanged();
            for (auto it = ranked.crbegin(); it != ranked.crend(); ++it) {
                // An index equal to the size is a valid insert at the end. A record stored with
                // -1, or with an index beyond the present ranking, is appended.
                if (it->second >= 0 && it->second <= m_set.bySimilarity.size())
                    m_set.bySimilarity.insert(it->second, it->first);
                else
                    m_set.bySimilarity.append(it->first);
            }
            // Restored records sit at the end of the list, so these orders are emptied and filled
            // again from the whole list. If nothing was taken out, the orders still hold the
            // merely flagged records and stay as they are.
            m_set.byName.clear();
            m_set.byDate.clear();
            m_set.bySize.clear();
            m_set.sizeMap(unsigned(m_set.allThumbs.size()));
            m_colorSortPending = true;
            m_sortCacheUsable = true;
        }
        // Recounted from the flags, since restored records may carry a selection the counter does
        // not know.
        m_numSelected = 0;
        for (thumbnail &t : m_set.allThumbs) {
            if (t.testFlag(thumbnail::Hidden))
                t.unhide();
            if (t.testFlag(thumbnail::Selected))
                ++m_numSelected;
            if (restore) {
                m_set.byName.append(&t);
                if (!flickr)
                    m_set.bySize.append(&t);
                if (!m_session.inetMode())
                    m_set.byDate.append(&t);
            }
        }
        m_set.hiddenCount = 0;
        if (restore) {
            if (!flickr) {
                collectionOrder::sortByName(m_set.byName);
                collectionOrder::sortBySize(m_set.bySize);
            }
            if (!m_session.inetMode())
                collectionOrder::sortByDate(m_set.byDate);
        }
    }
    emit stoppedWorking();
    emit imagesHidden(QString::number(hiddenNumber()));
    emit setNumSelected(QString::number(m_numSelected));
    emitImageCount();
    emit selectionChanged();
    if (m_sortMode == sortByColor) {
        rebuildGeometry(true);
        // Unlike resort(), which calls sort(), this asks for the arrangement to be loaded.
        m_worker.loadSort(1);
        m_colorSortPending = false;
        m_sortCacheUsable = false;
    } else {
        placeMap();
        rebuildGeometry(false);
        update();
    }
}

// --- open, clipboard ---

void vorlaneWidget::openSelected()
{
    if (m_numSelected == 0 || !collectionShown())
        return;
    // Ten images open without a question; eleven ask first.
    if (!m_warningsDisabled && m_numSelected > 10) {
        const auto answer = QMessageBox::question(this, tr("Confirm open"),
            tr("Do you really want to open %1 images?").arg(QString::number(m_numSelected)),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The addresses are collected under the lock and opened after its release, so the list is not
    // blocked while other programs are started.
    QList<QUrl> urls;
    {
        QMutexLocker lock(&m_set.listMutex);
        for (const thumbnail &t : m_set.allThumbs) {
            if (t.testFlag(thumbnail::Selected) && imageFileList::isUsablePath(t.fileInfo.absoluteFilePath()))
                urls << openUrlFor(t);
        }
    }
    for (const QUrl &url : std::as_const(urls))
        desktopServiceOpenUrlThread::open(url);
}

void vorlaneWidget::copySelectedToClipboard()
{
    // The clipboard takes one picture, so nothing happens with none or several selected.
    if (m_numSelected != 1 || !collectionShown())
        return;
    QClipboard *clipboard = QApplication::clipboard();
    QString path;
    bool raw = false;
    {
        QMutexLocker lock(&m_set.listMutex);
        for (const thumbnail &t : m_set.allThumbs) {
            if (t.testFlag(thumbnail::Selected)) {
                path = t.fileInfo.absoluteFilePath();
                raw = t.testFlag(thumbnail::RawImage);
                break;
            }
        }
    }
    // An empty path leads to a null picture and so to the message at the end. The same happens
    // when no selected record was found.
    if (!imageFileList::isUsablePath(path))
        path.clear();
    if (raw && !path.isEmpty()) {
        // If the worker is busy or no conversion exists, the path stays that of the raw file, and
        // loading is tried with that.
        const QString converted = convertedPicturePath(path);
        if (!converted.isEmpty())
            path = converted;
    }
    const QImage picture = path.isEmpty() ? QImage() : imageLoader::loadUpright(path);
    if (clipboard && !picture.isNull()) {
        clipboard->setImage(picture, QClipboard::Clipboard);
        return;
    }
    QMessageBox::information(this, tr("Clipboard Operation failed"), tr("Could not copy image to clipboard"));
}

// --- delete, move, copy ---

void vorlaneWidget::deleteSelected()
{
    if (!operationsAllowed() || m_numSelected == 0)
        return;
    // No is the default button, so pressing Enter does not delete anything.
    if (!m_warningsDisabled) {
        const auto answer = QMessageBox::question(this, tr("Confirm Deletion"),
            tr("Do you really want do delete the selected files?\nNote: The files will not be moved to the recycle "
               "bin..."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    const fileRunResult run = runWithProgress(
        tr("Deleting files..."), [](fileOperations &operations, const auto &records, const auto &step) {
            return operations.deleteFiles(records, step);
        });
    // Compared with the files attempted, not with the selection: 10 selected, 6 attempted and 5
    // done is reported as 1 failure.
    if (run.done != run.attempted)
        QMessageBox::warning(this, tr("Deletion failed"),
            tr("Deletion failed for ") + QString::number(run.attempted - run.done) + tr(" files..."));
    rescanSourceFolders(run.sourceFolders);
    afterRemoval(run.done);
}

void vorlaneWidget::moveSelected()
{
    if (!operationsAllowed() || m_numSelected == 0)
        return;
    const QString destination = chooseDestination();
    if (!destination.isEmpty())
        moveSelectedTo(destination);
}

// Repeats the checks of moveSelected(): it can be called with a destination directly, and the
// state may have changed while the folder dialog was open.
void vorlaneWidget::moveSelectedTo(const QString &destination)
{
    if (!operationsAllowed() || m_numSelected == 0)
        return;
    if (fileOperationsHere().isLoadedFolder(destination)) {
        QMessageBox::critical(this, tr("Error"), tr("Cannot move to directories currently loaded"));
        return;
    }
    // Outlives the run on purpose: afterwards it supplies the first failure and the figures for
    // the notice.
    fileTransfer::batch moves(fileTransfer::batch::mode::Move, destination);
    const fileRunResult run = runWithProgress(
        tr("Moving files..."), [&moves](fileOperations &operations, const auto &records, const auto &step) {
            return operations.transfer(moves, records, step);
        });
    if (run.done != run.attempted)
        QMessageBox::warning(this, tr("Moving failed"),
            tr("Moving failed for ") + QString::number(run.attempted - run.done)
                + tr(" files...\nPossible reason: destination files exist...") + failureReason(moves));
    rescanSourceFolders(run.sourceFolders);
    if (run.done > 0) {
        emit refreshFileSystemPath(destination);
        reportTransfer(moves, destination);
    }
    afterRemoval(run.done);
}

void vorlaneWidget::copySelected()
{
    if (!operationsAllowed() || m_numSelected == 0)
        return;
    const QString destination = chooseDestination();
    if (!destination.isEmpty())
        copySelectedTo(destination);
}

// Same course as moveSelectedTo(), but the sources stay where they are, so no folder is rescanned
// and afterRemoval() is not called: selection and map remain unchanged.
void vorlaneWidget::copySelectedTo(const QString &destination)
{
    if (!operationsAllowed() || m_numSelected == 0)
        return;
    if (fileOperationsHere().isLoadedFolder(destination)) {
        QMessageBox::critical(this, tr("Error"), tr("Cannot copy to directories currently loaded"));
        return;
    }
    fileTransfer::batch copies(fileTransfer::batch::mode::Copy, destination);
    const fileRunResult run = runWithProgress(
        tr("Copying files..."), [&copies](fileOperations &operations, const auto &records, const auto &step) {
            return operations.transfer(copies, records, step);
        });
    if (run.done != run.attempted)
        QMessageBox::warning(this, tr("Copy failed"),
            tr("Copying failed for ") + QString::number(run.attempted - run.done) + tr(" files...")
                + failureReason(copies));
    if (run.done > 0) {
        emit refreshFileSystemPath(destination);
        reportTransfer(copies, destination);
    }
}
