/*
 * Leads the widget through the life of a collection: folder change, load, colour sort and saving,
 * including runs that are aborted or fail. Entry points such as changeDirs() and load() post a
 * command to the worker thread; its signals come back queued, and the slots here set the view
 * state, fill the sort orders and post the next command. A plain load ends in loadCompleted(),
 * where takeLoadEnd() and then finishLoad() either place an arrangement that is already there or
 * start a colour sort, whose end triggers saving. The record list is shared between the threads
 * under m_set.listMutex. The worker's folder list has no such lock here, so dirsChanged() and
 * takeLoadEnd() wait for the worker's cycle to end before reading it.
 */
#include "view/vorlanewidget.h"

#include "collection/collectionorder.h"
#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>

#include <algorithm>

// Meant to be called once: Qt would add a second set of connections on another call, and each
// reaction would then run twice.
void vorlaneWidget::connectWorker()
{
    // The worker emits on its own thread: every reaction runs queued on ours.
    const auto queued = Qt::QueuedConnection;
    connect(&m_worker, &vorlaneWorker::dirsChanged, this, &vorlaneWidget::dirsChanged, queued);
    connect(&m_worker, &vorlaneWorker::duplicatesFound, this, &vorlaneWidget::duplicatesFound, queued);
    connect(&m_worker, &vorlaneWorker::duplicatesAborted, this, &vorlaneWidget::duplicatesAborted, queued);
    connect(&m_worker, &vorlaneWorker::dirsChangeAborted, this, &vorlaneWidget::dirsChangeAborted, queued);
    connect(&m_worker, &vorlaneWorker::loadingStarted, this, &vorlaneWidget::loadingStarted, queued);
    connect(&m_worker, &vorlaneWorker::loadingThumbsDBStarted, this, &vorlaneWidget::loadingThumbsDBStarted, queued);
    connect(
        &m_worker, &vorlaneWorker::loadingThumbsDBCompleted, this, &vorlaneWidget::loadingThumbsDBCompleted, queued);
    connect(&m_worker, &vorlaneWorker::repaintWidget, this, &vorlaneWidget::repaintRequested, queued);
    connect(&m_worker, &vorlaneWorker::loadCompleted, this, &vorlaneWidget::loadCompleted, queued);
    connect(&m_worker, &vorlaneWorker::loadAborted, this, &vorlaneWidget::loadAborted, queued);
    connect(&m_worker, &vorlaneWorker::loadSimilarCompleted, this, &vorlaneWidget::loadSimilarCompleted, queued);
    connect(&m_worker, &vorlaneWorker::loadSimilarAborted, this, &vorlaneWidget::loadSimilarAborted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadCompleted, this, &vorlaneWidget::inetLoadCompleted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadAborted, this, &vorlaneWidget::inetLoadAborted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadFailed, this, &vorlaneWidget::inetLoadFailed, queued);
    connect(
        &m_worker, &vorlaneWorker::inetLoadSimilarCompleted, this, &vorlaneWidget::inetLoadSimilarCompleted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadSimilarAborted, this, &vorlaneWidget::inetLoadSimilarAborted, queued);
    connect(&m_worker, &vorlaneWorker::sortingStarted, this, &vorlaneWidget::colorSortStarted, queued);
    connect(&m_worker, &vorlaneWorker::newSort, this, &vorlaneWidget::newColorSort, queued);
    connect(&m_worker, &vorlaneWorker::sortCompleted, this, &vorlaneWidget::colorSortCompleted, queued);
    connect(&m_worker, &vorlaneWorker::loadSortCompleted, this, &vorlaneWidget::loadColorSortCompleted, queued);
    connect(&m_worker, &vorlaneWorker::sortAborted, this, &vorlaneWidget::colorSortAborted, queued);
    connect(&m_worker, &vorlaneWorker::savingStarted, this, &vorlaneWidget::savingStarted, queued);
    connect(&m_worker, &vorlaneWorker::saveCompleted, this, &vorlaneWidget::saveCompleted, queued);
    // Left at the default connection type, which is decided at each emit: queued when the signal
    // comes from the worker thread, direct when it comes from ours.
    connect(&m_worker, &vorlaneWorker::dirCreated, this, &vorlaneWidget::dirCreatedByWorker);
    // Progress of a similarity scan comes from the result container itself, not from the worker
    // object.
    connect(&m_set.similarityResults, &similarityContainer::inserted, this, &vorlaneWidget::updateProgressBar, queued);
}

// Keeps the texts as well as sending them: emitImageCount() and dirsChanged() reuse the folder
// count later. A "-" stands for a count that is not known.
void vorlaneWidget::emitStatusCounts(
    const QString &dirs, const QString &files, const QString &selected, const QString &hidden)
{
    m_strNumDirs = dirs;
    m_strNumFiles = files;
    m_strSelected = selected;
    m_strHidden = hidden;
    emit setStatusWidget(dirs, files);
    emit setNumSelected(selected);
    emit imagesHidden(hidden);
}

// Counts what the user can see: 10 records with 2 hidden and 1 removed give 7. It takes the list
// lock itself, so callers must have released theirs.
unsigned vorlaneWidget::shownImageCount()
{
    QMutexLocker lock(&m_set.listMutex);
    return unsigned(std::count_if(m_set.allThumbs.cbegin(), m_set.allThumbs.cend(),
        [](const thumbnail &t) { return !t.testFlag(thumbnail::Hidden) && !t.testFlag(thumbnail::Removed); }));
}

void vorlaneWidget::emitImageCount()
{
    m_strNumFiles = QString::number(shownImageCount());
    emit setStatusWidget(m_strNumDirs, m_strNumFiles);
    // Empty texts go out when no duplicate groups are shown, so that an earlier summary does not
    // stay on display.
    if (m_duplicatesShown)
        emit duplicatesSummaryChanged(QString::number(m_duplicates.groupCount()), m_duplicates.summary());
    else
        emit duplicatesSummaryChanged(QString(), QString());
}

// Empties the collection and sets the modes and counts that belong to it back to their start
// values. load() waits for the worker before calling it, as the record list is cleared here.
void vorlaneWidget::resetState()
{
    // Only the layout's reset part: zoom, projection and gap stay as they are.
    const double zoom = m_geometry.zoom();
    const bool sphere = m_geometry.sphereEnabled();
    const double gap = m_geometry.gapFraction();
    m_geometry.resetVisualization();
    m_geometry.setZoom(zoom);
    m_geometry.setSphereEnabled(sphere);
    m_geometry.setGapFraction(gap);

    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.expectedCount = 0;
        m_set.hiddenCount = 0;
        m_set.arrangementPresent = false;
        m_set.clear();
    }
    // The records are gone, so pointers the widget still keeps to them would dangle.
    forgetRecordPointers();
    m_thumbsDbLoading = false;
    m_statusText = tr("Ready...");
    m_numSelected = 0;
    // The positions are keyed by the addresses of the records in m_removedThumbs, so the two must
    // be emptied together.
    m_removedPositions.clear();
    m_removedThumbs.clear();
    m_movedOrDeletedCount = 0;
    m_colorSortPending = false;
    m_sortCacheUsable = false;
    m_autoLoad = false;
    m_inetMode = false;
    m_similarityMode = false;
    m_worker.setFilterActive(false);
    m_inetSearchStarted = false;
    m_inetSimilarStarted = false;
    m_diskSimilarStarted = false;
    emitStatusCounts(QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"));
}

void vorlaneWidget::waitForWorker()
{
    // The wait has to come first: a signal sent after the queue was emptied would still get
    // through. Note that the removal takes every slot call queued for this widget, not just those
    // from the worker.
    m_worker.waitUntilIdle();
    // Signals the silenced command sent before it stopped (repaints, sort
    // steps) are still queued; they describe a collection about to be dropped.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void vorlaneWidget::resetProgressOverlay()
{
    m_progressBar->reset();
}

// --- entry points ---

void vorlaneWidget::changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd)
{
    m_loadPosted = false;
    setViewState(stateScanning);
    update();
    m_worker.changeDirs(dirsToRemove, dirsToAdd, m_recursiveLoad);
    // Sent directly rather than through emitStatusCounts(), so the stored texts survive.
    // dirsChanged() needs the old folder count if the collection turns out to be unchanged.
    emit setStatusWidget(QStringLiteral("-"), QStringLiteral("-"));
    emit setNumSelected(QStringLiteral("-"));
    emit imagesHidden(QStringLiteral("-"));
    setCursor(Qt::ArrowCursor);
}

// Decides what follows a folder change. A disk search takes the new folder for itself, an empty
// search result keeps its message, an auto-load starts at once; otherwise the user is asked to
// load if the folders differ from the loaded ones, and the old counts come back if they do not.
void vorlaneWidget::dirsChanged()
{
    // The folder change has ended but its cycle may not have: wait for that,
    // so that the folder list is read safely and an auto-load is not refused.
    m_worker.waitForCycleEnd();
    // A folder change posted meanwhile is scanning; its own end brings us back.
    if (m_worker.isRunning() && !m_worker.isIdle() && m_worker.currentCommand() == ChangeDirs)
        return;
    if (m_diskSearchActive) {
        folderChosenForDiskSearch();
        return;
    }
    if (m_inetNothingFound) {
        // The search deselected the folders on its way out; its answer stays until "OK".
        if (m_worker.files().folders().isEmpty()) {
            setViewState(stateReady);
            update();
            return;
        }
        m_inetNothingFound = false;
    }
    setViewState(stateReady);
    if (m_autoLoad) {
        load(false);
        // A load that goes through clears this in resetState() already. A refused one does not,
        // and the flag would then start a load after some later folder change.
        m_autoLoad = false;
        return;
    }
    const imageFileList &files = m_worker.files();
    if (files.differsFromLoaded()) {
        // This state is what lets loadImgages() start the load.
        setViewState(stateAwaitingLoad);
        showFolderInformation();
        emit setStatusWidget(QStringLiteral("-"), QStringLiteral("-"));
        emit setNumSelected(QStringLiteral("-"));
        emit imagesHidden(QStringLiteral("-"));
    } else {
        setViewState(stateReady);
        emit sortModeChanged();
        // During an internet search the counts belong to that search and are left alone.
        if (!m_inetSearchStarted && !m_inetSimilarStarted) {
            // The folders the collection came from: after a search the
            // explorer was cleared, and its count (0) is not where they came from.
            const QString dirs
                = m_strNumDirs == QStringLiteral("-") ? QString::number(files.folders().size()) : m_strNumDirs;
            emitStatusCounts(dirs, QString::number(shownImageCount()), QString::number(m_numSelected),
                QString::number(hiddenNumber()));
        }
        hideMsgWidgets();
    }
    update();
}

// The collection on display stays as it was, so its folders are reported again for receivers to
// return to.
void vorlaneWidget::dirsChangeAborted()
{
    hideMsgWidgets();
    const imageFileList &files = m_worker.files();
    QStringList dirs;
    // A recursive load is described by its root folders alone; the folders found below them are
    // not listed.
    if (m_recursiveLoad) {
        dirs = files.recursiveRoots();
    } else {
        dirs = QStringList(files.loadedFolders().cbegin(), files.loadedFolders().cend());
        dirs.sort();
    }
    emit lastLoadedDirs(dirs);
    setViewState(stateReady);
    emit sortModeChanged();
    update();
}

void vorlaneWidget::loadImgages()
{
    m_msgStart->hide();
    // In any other state the call merely hides the start message.
    if (m_viewState == stateAwaitingLoad)
        load(false);
}

bool vorlaneWidget::load()
{
    return load(false);
}

// Returns true when the request was carried out, which includes clearing the view because there is
// nothing to load. It returns false while a folder change is running and when the folders are the
// ones already loaded.
bool vorlaneWidget::load(bool)
{
    // A running load or folder change writes the folder list: it is not read
    // before the command has stopped.
    if (m_worker.isRunning() && !m_worker.isIdle()) {
        const int command = m_worker.currentCommand();
        // Refused rather than waited for: when the folder change ends, dirsChanged() looks at the
        // new folder list anyway.
        if (command == ChangeDirs)
            return false;
        // Other commands, such as a sort, are not interrupted yet, since the check below may still
        // find that no load is needed.
        if (command == Load || command == LoadSimilar)
            waitForWorker();
    }
    if (!m_worker.files().differsFromLoaded())
        return false;
    emit imageClicked(nullptr);
    // Now whatever still runs has to end, because resetState() is about to clear the records the
    // worker uses.
    waitForWorker();

    // No folders are left, or they hold no files: the view is emptied and no command is posted.
    if (m_worker.files().isEmpty()) {
        resetState();
        update();
        return true;
    }
    resetState();
    resetVisualization(true);
    setSortMode(sortByColor, true);
    resetProgressOverlay();
    m_msgWidget->hide();
    m_msgStart->hide();
    m_progressBar->show();
    // Covers the time between posting the command and the worker's loadingStarted signal, which
    // clears it again.
    m_loadPosted = true;
    m_worker.load(false);
    return true;
}

// Escape ends one thing at a time: first a disk search, then the view of duplicate groups, and
// only then the command that is running.
void vorlaneWidget::abortLoadOrSort()
{
    if (m_diskSearchActive && endDiskSearchOnEscape())
        return;
    // With nothing running, Escape leaves the duplicate groups.
    if (m_duplicatesShown && m_viewState == stateReady && (!m_worker.isRunning() || m_worker.isIdle())) {
        leaveDuplicates();
        return;
    }
    hideMsgWidgets();
    // Only asks the worker to stop. The rest happens when its aborted signal arrives, for example
    // in loadAborted() or colorSortAborted().
    m_worker.abort();
}

void vorlaneWidget::hideMsgWidgets()
{
    m_msgWidget->hide();
    m_msgStart->hide();
    m_progressBar->hide();
}

void vorlaneWidget::showMessage(const QString &text)
{
    if (m_diskSearchActive)
        return;
    m_progressBar->hide();
    m_msgStart->hide();
    // Painting shows messages: redoing an unchanged one would only make the
    // frame flicker and ask for the next paint.
    if (m_msgWidget->text() != text || !m_msgWidget->buttons().isEmpty()) {
        // Also reached when the text is the same but buttons remain from an earlier message.
        m_msgWidget->clear();
        m_msgWidget->setText(text);
    }
    m_msgWidget->show();
}

// --- worker reactions ---

void vorlaneWidget::loadingStarted()
{
    m_loadPosted = false;
    setViewState(stateLoading);
    update();
}

void vorlaneWidget::loadingThumbsDBStarted()
{
    m_thumbsDbLoading = true;
    update();
}

void vorlaneWidget::loadingThumbsDBCompleted()
{
    m_thumbsDbLoading = false;
}

// Shows the images that have arrived so far while a load is still running, and moves the progress
// bar along.
void vorlaneWidget::repaintRequested()
{
    unsigned n;
    {
        QMutexLocker lock(&m_set.listMutex);
        if (m_sortMode == sortBySimilarity) {
            // In similarity order the list is rebuilt from the results at each repaint, so
            // pointers to the previous records have to go first.
            forgetRecordPointers();
            m_set.prepareCollection(unsigned(m_set.similarityResults.resultCount()), false);
            m_set.similarityResults.takeResults(m_set.allThumbs, m_set.byName);
        }
        m_set.clearMap();
        n = unsigned(m_set.allThumbs.size());
    }
    if (n == 0)
        return;

    if (m_inetSearchStarted || m_inetSimilarStarted) {
        // The run lowers the count to what the service has and what
        // downloaded: the bar ends where the search ends.
        unsigned expected;
        {
            QMutexLocker lock(&m_set.listMutex);
            expected = m_set.expectedCount;
        }
        // The larger of the two, so the bar cannot run past its end: 50 expected and 53 present
        // give a maximum of 53.
        m_progressBar->setMaximum(int(std::max(expected, n)));
    } else if (m_progressBar->value() == 0) {
        // Set while the bar still stands at 0, so the total is not changed again once progress has
        // been shown.
        m_progressBar->setMaximum(m_worker.files().fileCount());
    }
    // Similarity runs report through updateProgressBar() instead, with the number of images
    // scanned rather than found.
    if (!m_inetSimilarStarted && !m_diskSimilarStarted) {
        m_progressBar->setValue(int(n));
        m_progressBar->setText(
            tr("<b>Loading image %1 of %2...</b>").arg(QString::number(n), QString::number(m_progressBar->maximum())));
    }

    {
        // Taken a second time because the progress bar was updated without it;
        // fillMapInListOrder() relies on the caller holding it.
        QMutexLocker lock(&m_set.listMutex);
        fillMapInListOrder();
    }
    rebuildGeometry(true);
    update();
}

void vorlaneWidget::updateProgressBar(uint num)
{
    // Until a total is known the text would read "1 of 0".
    if (m_progressBar->maximum() == 0)
        return;
    m_progressBar->setValue(int(num));
    m_progressBar->setText(
        tr("<b>Scanning image %1 of %2...</b>").arg(QString::number(num), QString::number(m_progressBar->maximum())));
}

// The common end of the loads. The callers set m_inetMode and m_similarityMode before it, since
// these decide which orders are built, and takeLoadEnd() must have stored the folder count.
// sortAfter asks for the colour arrangement at once; similarityView shows the ranking instead.
void vorlaneWidget::finishLoad(bool sortAfter, bool similarityView)
{
    // A disk search is left only when it found something. Otherwise its message stays up and the
    // code below is skipped.
    if (m_diskSearchActive) {
        emit deSelectDirs();
        bool empty;
        {
            QMutexLocker lock(&m_set.listMutex);
            empty = m_set.allThumbs.empty();
        }
        if (!empty) {
            leaveSearchMode(); // the worker's side went in takeLoadEnd()
        } else {
            showNothingFound();
            return;
        }
    }

    unsigned count;
    bool arrangementPresent;
    {
        QMutexLocker lock(&m_set.listMutex);
        count = unsigned(m_set.allThumbs.size());
        arrangementPresent = m_set.arrangementPresent;
        if (count > 0) {
            // Flickr gives neither sizes nor a useful name; internet results have no dates.
            const bool flickr = m_inetMode && m_internetSearchService == 1;
            m_set.byDate.clear();
            m_set.bySize.clear();
            if (m_similarityMode)
                m_set.bySimilarity.clear();
            // byName still has the order in which the results were delivered. bySimilarity takes
            // that over as its ranking, so this loop has to run before byName is sorted.
            for (thumbnail *t : std::as_const(m_set.byName)) {
                if (!m_inetMode)
                    m_set.byDate.append(t);
                if (!flickr)
                    m_set.bySize.append(t);
                if (m_similarityMode)
                    m_set.bySimilarity.append(t);
            }
            if (!flickr)
                collectionOrder::sortByName(m_set.byName);
            if (!m_inetMode)
                collectionOrder::sortByDate(m_set.byDate);
            if (!flickr)
                collectionOrder::sortBySize(m_set.bySize);
        }
    }
    // Nothing was loaded, so there is nothing to place or sort.
    if (count == 0) {
        setViewState(stateReady);
        hideMsgWidgets();
        return;
    }
    // The count stored by takeLoadEnd() is used because a deSelectDirs sent since then may have
    // changed the worker's folder list.
    const QString folders = QString::number(m_foldersAtLoadEnd);

    if (!sortAfter) {
        if (similarityView) {
            rebuildGeometry(false);
            setSortMode(sortBySimilarity, true);
        }
        // The colour sort is put off: postColorSort() does it and clears the flag.
        m_colorSortPending = true;
        setViewState(stateReady);
    } else if (arrangementPresent) {
        // The arrangement came with the collection, so it is placed straight away and no sort is
        // run.
        setViewState(stateReady);
        setSortMode(sortByColor, false);
        placeMap();
        rebuildGeometry(false);
        update();
    } else {
        startColorSort();
    }

    emitStatusCounts(
        m_inetMode ? QStringLiteral("-") : folders, QString::number(count), QStringLiteral("0"), QStringLiteral("0"));
    m_numSelected = 0;
    hideMsgWidgets();
}

void vorlaneWidget::takeLoadEnd()
{
    // Read and reset the worker's side of the ended load now: a deSelectDirs
    // that follows sets the worker to work on its folder list again.
    m_worker.waitForCycleEnd();
    // Stored now for finishLoad(), which runs after the folders may have been deselected.
    m_foldersAtLoadEnd = int(m_worker.files().folders().size());
    if (!m_diskSearchActive)
        return;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        empty = m_set.allThumbs.empty();
    }
    // An empty result keeps the search files, because the search is not over yet: finishLoad()
    // shows that nothing was found.
    if (!empty)
        releaseSearchFiles();
}

void vorlaneWidget::startColorSort()
{
    {
        QMutexLocker lock(&m_set.listMutex);
        if (m_set.allThumbs.empty())
            return;
    }
    resetVisualization(false);
    // The mode is set before the worker starts, as newColorSort() ignores arrangements that arrive
    // in another mode.
    setSortMode(sortByColor, false);
    m_worker.sort(1);
}

// Catches up on a colour sort that was put off, from the stored arrangement if that may be used
// and by computing it if not.
void vorlaneWidget::postColorSort()
{
    if (m_sortCacheUsable)
        m_worker.loadSort(1);
    else
        m_worker.sort(1);
    m_colorSortPending = false;
    // The permission holds for one use; after that a sort is computed again until showAll()
    // restores images.
    m_sortCacheUsable = false;
}

void vorlaneWidget::loadCompleted()
{
    takeLoadEnd();
    m_progressBar->hide();
    resetProgressOverlay();
    // Both are cleared before finishLoad(), which then builds the date, size and name orders and
    // no ranking.
    m_inetMode = false;
    m_similarityMode = false;
    finishLoad(true, false);
}

// A stopped plain load keeps nothing: the partly filled list is cleared and the view waits for a
// new start. A disk search has its own way back.
void vorlaneWidget::loadAborted()
{
    m_loadPosted = false;
    m_inetMode = false;
    m_similarityMode = false;
    if (m_diskSearchActive) {
        diskSearchLoadAborted();
        return;
    }
    setViewState(stateAwaitingLoad);
    resetState();
    update();
}

void vorlaneWidget::loadSimilarCompleted()
{
    takeLoadEnd();
    m_inetMode = false;
    m_similarityMode = true;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
    }
    // Follows takeLoadEnd() on purpose, since deselecting puts the worker to work on its folder
    // list again.
    emit deSelectDirs();
    finishLoad(false, true);
}

// What was found before the stop is kept and shown as a ranking, just as after a completed search.
void vorlaneWidget::loadSimilarAborted()
{
    takeLoadEnd();
    m_inetMode = false;
    m_similarityMode = true;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
        // The map may have been sized for more results than arrived; after a stop with 12 found it
        // is fitted to those 12.
        m_set.sizeMap(unsigned(m_set.allThumbs.size()));
        empty = m_set.allThumbs.empty();
    }
    // Stopped before anything was found: no "No images found !" to dismiss.
    if (m_diskSearchActive && empty) {
        diskSearchLoadAborted();
        return;
    }
    emit deSelectDirs();
    finishLoad(false, true);
}

void vorlaneWidget::inetLoadCompleted()
{
    endInetLoad(false);
}

void vorlaneWidget::inetLoadAborted()
{
    endInetLoad(true);
}

void vorlaneWidget::inetLoadFailed(const QString &errStr)
{
    takeLoadEnd();
    emit deSelectDirs();
    m_inetMode = false;
    m_similarityMode = false;
    {
        // As after an aborted search: the next plain search must not rank by these examples.
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
    }
    // The message box runs its own event loop, so paints and queued slots can come in here and
    // find the modes and results already reset.
    QMessageBox::warning(this, tr("Internet search failed"), errStr, QMessageBox::Ok);
    finishLoad(false, false);
}

void vorlaneWidget::inetLoadSimilarCompleted()
{
    endInetSimilarLoad(false);
}

void vorlaneWidget::inetLoadSimilarAborted()
{
    endInetSimilarLoad(true);
}

void vorlaneWidget::colorSortStarted()
{
    setViewState(stateSorting);
}

void vorlaneWidget::newColorSort()
{
    // Sort steps arrive queued, so one may come in after the user has switched to another order;
    // it must not overwrite that map.
    if (m_sortMode != sortByColor)
        return;
    {
        QMutexLocker lock(&m_set.listMutex);
        // The old placement is cleared before placeMap() fills the map from the new arrangement.
        m_set.clearMap();
        m_set.arrangementPresent = true;
    }
    placeMap();
    update();
}

void vorlaneWidget::colorSortCompleted()
{
    newColorSort();
    rebuildGeometry(false);
    setViewState(stateReady);
    // Saved only for the full collection: showAll() loads the stored arrangement once the hidden
    // images are back.
    if (hiddenNumber() == 0)
        m_worker.saveSort();
}

void vorlaneWidget::loadColorSortCompleted()
{
    setViewState(stateReady);
    rebuildGeometry(false);
    // In another sort mode newColorSort() would return without painting, hence the separate
    // update().
    if (m_sortMode == sortByColor)
        newColorSort();
    else
        update();
}

// Keeps the arrangement as far as the sort got, but unlike colorSortCompleted() does not save it.
void vorlaneWidget::colorSortAborted()
{
    newColorSort();
    rebuildGeometry(false);
    setViewState(stateReady);
}

void vorlaneWidget::savingStarted()
{
    setViewState(stateSaving);
}

void vorlaneWidget::saveCompleted()
{
    setViewState(stateReady);
}

void vorlaneWidget::dirCreatedByWorker(const QString &dir)
{
    // Sent before dirCreated, so that the new folder can be listed by the time that signal is
    // handled.
    emit refreshFileSystemPath(dir);
    emit dirCreated(dir);
}
