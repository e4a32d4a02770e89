/*
 * Runs a collection from folder choice to finished map on the GUI side: commands go to a worker,
 * and the worker's reports come back as queued calls that set the state, the list orders, the
 * status texts and the view's signals. The working set is shared with the worker, so its lists and
 * counters are read and changed under listMutex, and most signals go out after it is released. A
 * load runs from load() through loadingStarted() and repaintRequested() to one of the end slots,
 * most of which call takeLoadEnd() and then finishLoad(). m_loading says what the running load
 * brings, while m_shown says what is on the map, so an end slot sets m_shown before finishLoad()
 * reads it.
 */
#include "collection/collectionsession.h"

#include "collection/collectionorder.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <algorithm>

collectionSession::collectionSession(QObject *parent)
    : QObject(parent)
    , m_statusText(tr("Ready..."))
{
    m_set.mapAreaFactor = 1.3;
    m_worker.init(&m_set);
    connectWorker();
    // Nothing can be connected to a session still under construction, so the signals sent by this
    // reset reach no listener. A view has to read its first values from the getters.
    resetState();
}

collectionSession::~collectionSession()
{
    // The worker writes into the lists; it must be gone before they are.
    m_worker.stop();
    // Its last wake-up of idleCondition happens under waitMutex. Taking the
    // mutex once more orders that wake-up before the condition is destroyed in
    // a way thread checkers see (the thread's end is signalled inside Qt).
    QMutexLocker lock(&m_set.waitMutex);
}

void collectionSession::connectWorker()
{
    // The worker emits on its own thread: every reaction runs queued on ours.
    const auto queued = Qt::QueuedConnection;
    using self = collectionSession;
    connect(&m_worker, &vorlaneWorker::dirsChanged, this, &self::dirsChanged, queued);
    connect(&m_worker, &vorlaneWorker::duplicatesFound, this, &self::duplicatesFound, queued);
    connect(&m_worker, &vorlaneWorker::duplicatesAborted, this, &self::duplicatesAborted, queued);
    connect(&m_worker, &vorlaneWorker::dirsChangeAborted, this, &self::dirsChangeAborted, queued);
    connect(&m_worker, &vorlaneWorker::loadingStarted, this, &self::loadingStarted, queued);
    connect(&m_worker, &vorlaneWorker::loadingThumbsDBStarted, this, &self::loadingThumbsDBStarted, queued);
    connect(&m_worker, &vorlaneWorker::loadingThumbsDBCompleted, this, &self::loadingThumbsDBCompleted, queued);
    connect(&m_worker, &vorlaneWorker::repaintWidget, this, &self::repaintRequested, queued);
    connect(&m_worker, &vorlaneWorker::loadCompleted, this, &self::loadCompleted, queued);
    connect(&m_worker, &vorlaneWorker::loadAborted, this, &self::loadAborted, queued);
    connect(&m_worker, &vorlaneWorker::loadSimilarCompleted, this, &self::loadSimilarCompleted, queued);
    connect(&m_worker, &vorlaneWorker::loadSimilarAborted, this, &self::loadSimilarAborted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadCompleted, this, &self::inetLoadCompleted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadAborted, this, &self::inetLoadAborted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadFailed, this, &self::inetLoadFailed, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadSimilarCompleted, this, &self::inetLoadSimilarCompleted, queued);
    connect(&m_worker, &vorlaneWorker::inetLoadSimilarAborted, this, &self::inetLoadSimilarAborted, queued);
    connect(&m_worker, &vorlaneWorker::sortingStarted, this, &self::colorSortStarted, queued);
    connect(&m_worker, &vorlaneWorker::newSort, this, &self::arrangementStep, queued);
    connect(&m_worker, &vorlaneWorker::sortCompleted, this, &self::colorSortCompleted, queued);
    connect(&m_worker, &vorlaneWorker::loadSortCompleted, this, &self::loadColorSortCompleted, queued);
    connect(&m_worker, &vorlaneWorker::sortAborted, this, &self::colorSortAborted, queued);
    connect(&m_worker, &vorlaneWorker::savingStarted, this, &self::savingStarted, queued);
    connect(&m_worker, &vorlaneWorker::saveCompleted, this, &self::saveCompleted, queued);
    // Left at the default connection type: Qt queues the call when the signal is emitted on
    // another thread than the session's, and calls directly otherwise.
    connect(&m_worker, &vorlaneWorker::dirCreated, this, &self::dirCreatedByWorker);
    // Joined signal to signal, like the two duplicate reports above: no slot here sees the count
    // on its way to the view.
    connect(&m_set.similarityResults, &similarityContainer::inserted, this, &self::examplesScanned, queued);
}

// --- state ---

QString collectionSession::statusTextFor(int state, unsigned count, unsigned expected, unsigned hidden)
{
    // The counts go into the text as given. With 120 records and 3 hidden, stateSorting reads
    // "sorting 120 images by color... (3 hidden)" followed by the ESC hint; with 0 hidden the
    // parenthesis is left out. stateReady and stateSearchDialog have no case of their own and take
    // the default text.
    switch (state) {
    case stateScanning:
        return tr("Scanning directories... Press ESC to abort...");
    case stateLoading:
        return tr("loading ") + QString::number(expected) + tr(" images... Press ESC to abort...");
    case stateSorting: {
        QString text = tr("sorting ") + QString::number(count) + tr(" images by color...");
        if (hidden != 0)
            text += QStringLiteral(" (") + QString::number(hidden) + tr(" hidden") + QStringLiteral(") ");
        return text + tr(" Press ESC to abort...");
    }
    case stateSaving:
        return tr("saving thumbs database...");
    case stateFindingDuplicates:
        return tr("finding duplicates among ") + QString::number(count) + tr(" images... Press ESC to abort...");
    case stateAwaitingLoad:
        return tr("Double click main area or press F5 to load...");
    default:
        return tr("Ready...");
    }
}

void collectionSession::setState(int state)
{
    // The view's callback runs before listMutex is taken, so it is called without this lock held.
    // Without a callback the number is 0. Call setState() with the mutex released, as it takes the
    // lock itself.
    const unsigned takenOut = m_takenOutCount ? m_takenOutCount() : 0;
    unsigned count;
    unsigned expected;
    unsigned hidden;
    {
        QMutexLocker lock(&m_set.listMutex);
        count = unsigned(m_set.allThumbs.size());
        expected = m_set.expectedCount;
        hidden = m_set.hiddenCount + takenOut;
    }
    // The text is rebuilt before the comparison below, so repeating a state still refreshes its
    // numbers. No stateChanged() follows in that case, and a view that wants the new text has to
    // ask for it.
    m_statusText = statusTextFor(state, count, expected, hidden);
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void collectionSession::setViewCounts(std::function<unsigned()> selected, std::function<unsigned()> takenOut)
{
    m_selectedCount = std::move(selected);
    m_takenOutCount = std::move(takenOut);
}

unsigned collectionSession::hiddenNumber()
{
    const unsigned takenOut = m_takenOutCount ? m_takenOutCount() : 0;
    QMutexLocker lock(&m_set.listMutex);
    return m_set.hiddenCount + takenOut;
}

unsigned collectionSession::shownImageCount()
{
    // Counts flags instead of subtracting hiddenCount, so a record that is both hidden and removed
    // is left out once. Of 100 records with 4 hidden and 1 other removed, 95 are counted.
    QMutexLocker lock(&m_set.listMutex);
    return unsigned(std::count_if(m_set.allThumbs.cbegin(), m_set.allThumbs.cend(),
        [](const thumbnail &t) { return !t.testFlag(thumbnail::Hidden) && !t.testFlag(thumbnail::Removed); }));
}

void collectionSession::emitStatusCounts(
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

void collectionSession::emitImageCount()
{
    // The folder text is sent again as last stored; the selected and hidden texts are not touched.
    m_strNumFiles = QString::number(shownImageCount());
    emit setStatusWidget(m_strNumDirs, m_strNumFiles);
}

void collectionSession::setSearchOptions(const QString &query, uint nQueries, uint nSimilarQueries, uint nShowSimilars)
{
    // A search by example never fetches fewer candidates than a plain search
    // and never shows more results than it fetched.
    m_worker.setSearchText(query);
    // With 50 plain queries, 30 by example and 40 to show, the worker gets 50, max(50, 30) = 50
    // and min(30, 40) = 30. The number shown is limited by the value passed in, not the raised
    // one, and so stays within what is fetched either way.
    m_worker.setResultCounts(nQueries, std::max(nQueries, nSimilarQueries), std::min(nSimilarQueries, nShowSimilars));
}

void collectionSession::resetState()
{
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.expectedCount = 0;
        m_set.hiddenCount = 0;
        m_set.arrangementPresent = false;
        m_set.clear();
    }
    // Sent after the lock is released and the records are gone. Listeners must drop their pointers
    // without following them.
    emit collectionReset();
    m_thumbsDbLoading = false;
    m_statusText = tr("Ready...");
    m_autoLoad = false;
    m_shown = collectionSource::Folders;
    // Both sources fall back to Folders here, so a search that resets the session has to set
    // m_loading after this call. m_state and m_search are left alone and remain the caller's
    // business.
    m_loading = collectionSource::Folders;
    m_worker.setFilterActive(false);
    emitStatusCounts(QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"));
}

void collectionSession::waitForWorker()
{
    m_worker.waitUntilIdle();
    // Reports the silenced command sent before it stopped (repaints, sort
    // steps) are still queued; they describe a collection about to be dropped.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

// --- the map grid ---

void collectionSession::placeMap()
{
    m_set.clearMap();
    const unsigned side = m_set.mapSide;
    // Nothing is placed unless the grid matches the side exactly. The product is taken in size_t
    // because a 32-bit one would wrap for large sides: 70000 * 70000 is 4,900,000,000, above the
    // 32-bit limit of 4,294,967,295.
    if (side == 0 || m_set.mapGrid.size() != size_t(side) * side)
        return;
    for (thumbnail &t : m_set.allThumbs) {
        // Positions of another map size (a stale cache, a changed set) must not reach outside the grid.
        if (t.gridX < 0 || t.gridY < 0 || unsigned(t.gridX) >= side || unsigned(t.gridY) >= side)
            continue;
        m_set.setMapCell(unsigned(t.gridX), unsigned(t.gridY), &t);
    }
}

void collectionSession::fillMapInListOrder()
{
    m_set.clearMap();
    const unsigned side = m_set.mapSide;
    if (side == 0 || m_set.mapGrid.size() != size_t(side) * side)
        return;
    // Depends on m_shown through similarityMode(), so the source must be set before the grid is
    // filled.
    const QList<thumbnail *> &source = similarityMode() ? m_set.bySimilarity : m_set.byName;
    for (qsizetype i = 0; i < source.size(); ++i) {
        // Rows are filled from left to right. With a side of 4, entry 9 lands in column 1 of row
        // 2; entry 16 would open row 4, which is outside the grid, so the loop ends there and
        // later entries get no cell.
        const unsigned row = unsigned(i / side);
        if (row >= side)
            break;
        m_set.setMapCell(unsigned(i % side), row, source.at(i));
    }
}

// --- commands ---

void collectionSession::changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd)
{
    m_loadPosted = false;
    setState(stateScanning);
    emit repaintNeeded();
    m_worker.changeDirs(dirsToRemove, dirsToAdd, m_recursiveLoad);
    // The dashes are sent directly, not through emitStatusCounts(), so the stored texts still
    // describe the loaded collection. dirsChanged() needs the stored folder count to restore the
    // panel when the new choice turns out to equal what is loaded.
    emit setStatusWidget(QStringLiteral("-"), QStringLiteral("-"));
    emit setNumSelected(QStringLiteral("-"));
    emit imagesHidden(QStringLiteral("-"));
}

bool collectionSession::load(afterLoad then)
{
    // A running load or folder change writes the folder list: it is not read
    // before the command has stopped.
    if (workerBusy()) {
        const int command = m_worker.currentCommand();
        if (command == ChangeDirs)
            return false;
        // Just the two folder loads are stopped at this point. Another command, such as a colour
        // sort, keeps running until it is certain that there is something to load, so a refused
        // request does not cost the user a sort in progress.
        if (command == Load || command == LoadSimilar)
            waitForWorker();
    }
    if (!m_worker.files().differsFromLoaded())
        return false;
    emit previewCleared();
    waitForWorker();

    // An empty choice clears the map without posting a command. The result is still true, but no
    // report from the worker will follow.
    if (m_worker.files().isEmpty()) {
        resetState();
        emit repaintNeeded();
        return true;
    }
    resetState();
    emit layoutResetRequested();
    emit sortModeRequested(sortByColor, true);
    emit progressStarted();
    // Set after resetState() and before the command is posted. It stays true until
    // loadingStarted(), loadAborted() or a new folder change clears it.
    m_loadPosted = true;
    m_arrangeAfterLoad = then == afterLoad::Arrange;
    m_worker.load(false);
    return true;
}

void collectionSession::postColorSort(bool sortCacheUsable)
{
    if (sortCacheUsable)
        m_worker.loadSort(1);
    else
        m_worker.sort(1);
}

void collectionSession::findDuplicates(const duplicateFinder::options &options)
{
    // The state is set before the command is posted. The end reports are passed on signal to
    // signal, so no slot in this class leaves stateFindingDuplicates; it lasts until a further
    // setState() call.
    setState(stateFindingDuplicates);
    m_worker.findDuplicates(options);
}

void collectionSession::startColorSort()
{
    {
        QMutexLocker lock(&m_set.listMutex);
        if (m_set.allThumbs.empty())
            return;
    }
    emit layoutResetRequested();
    emit sortModeRequested(sortByColor, false);
    // The state does not change yet: stateSorting comes with the worker's own report in
    // colorSortStarted().
    m_worker.sort(1);
}

// --- worker reports ---

void collectionSession::dirsChanged()
{
    // The folder change has ended but its cycle may not have: wait for that,
    // so that the folder list is read safely and an auto-load is not refused.
    m_worker.waitForCycleEnd();
    // A folder change posted meanwhile is scanning; its own end brings us back.
    if (workerBusy() && m_worker.currentCommand() == ChangeDirs)
        return;
    // Tested before the ordinary handling: during a disk search a changed folder choice names the
    // place to search, not a collection to load.
    if (diskSearchActive()) {
        folderChosenForDiskSearch();
        return;
    }
    if (m_search == searchStep::InternetFoundNothing) {
        // The search deselected the folders on its way out; its answer stays until "OK".
        if (m_worker.files().folders().isEmpty()) {
            setState(stateReady);
            emit repaintNeeded();
            return;
        }
        m_search = searchStep::None;
    }
    setState(stateReady);
    if (m_autoLoad) {
        load();
        // load() clears the flag through resetState() once it goes ahead, but not when it returns
        // false early. Clearing it here makes one request serve one folder change in both cases.
        m_autoLoad = false;
        return;
    }
    const imageFileList &files = m_worker.files();
    if (files.differsFromLoaded()) {
        setState(stateAwaitingLoad);
        emit folderInformationRequested();
        emit setStatusWidget(QStringLiteral("-"), QStringLiteral("-"));
        emit setNumSelected(QStringLiteral("-"));
        emit imagesHidden(QStringLiteral("-"));
    } else {
        setState(stateReady);
        emit sortModeChanged();
        if (!isInternet(m_loading)) {
            // The folders the collection came from: after a search the
            // explorer was cleared, and its count (0) is not where they came from.
            const QString dirs
                = m_strNumDirs == QStringLiteral("-") ? QString::number(files.folders().size()) : m_strNumDirs;
            const unsigned selected = m_selectedCount ? m_selectedCount() : 0;
            emitStatusCounts(
                dirs, QString::number(shownImageCount()), QString::number(selected), QString::number(hiddenNumber()));
        }
        emit messagesHidden();
    }
    emit repaintNeeded();
}

void collectionSession::dirsChangeAborted()
{
    emit messagesHidden();
    const imageFileList &files = m_worker.files();
    QStringList dirs;
    if (m_recursiveLoad) {
        dirs = files.recursiveRoots();
    } else {
        dirs = QStringList(files.loadedFolders().cbegin(), files.loadedFolders().cend());
        // Sorted so that the list sent out does not depend on the order in which the container
        // yields its folders.
        dirs.sort();
    }
    emit lastLoadedDirs(dirs);
    setState(stateReady);
    emit sortModeChanged();
    emit repaintNeeded();
}

void collectionSession::loadingStarted()
{
    m_loadPosted = false;
    setState(stateLoading);
    emit repaintNeeded();
}

void collectionSession::loadingThumbsDBStarted()
{
    m_thumbsDbLoading = true;
    emit repaintNeeded();
}

void collectionSession::loadingThumbsDBCompleted()
{
    m_thumbsDbLoading = false;
}

void collectionSession::repaintRequested()
{
    unsigned n;
    {
        QMutexLocker lock(&m_set.listMutex);
        // A search by example shows its ranking as it grows.
        if (isRanked(m_loading)) {
            // Sent with listMutex held, so a directly connected listener must not try to take it.
            // It has to let go of its record pointers here, before takeResults() below replaces
            // the records.
            emit recordsReplacing();
            m_set.prepareCollection(unsigned(m_set.similarityResults.resultCount()), false);
            m_set.similarityResults.takeResults(m_set.allThumbs, m_set.byName);
            m_set.listChanged();
        }
        m_set.clearMap();
        n = unsigned(m_set.allThumbs.size());
    }
    if (n == 0)
        return;
    emit loadProgressed(n);
}

void collectionSession::takeLoadEnd()
{
    // Read and reset the worker's side of the ended load now: a deSelectDirs
    // that follows sets the worker to work on its folder list again.
    m_worker.waitForCycleEnd();
    // Kept because deSelectDirs may empty the folder list before finishLoad() writes the status. A
    // load from 3 folders is thus still reported as 3.
    m_foldersAtLoadEnd = int(m_worker.files().folders().size());
    if (!diskSearchActive())
        return;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        empty = m_set.allThumbs.empty();
    }
    if (!empty)
        releaseSearchFiles();
}

void collectionSession::finishLoad(bool sortAfter, bool similarityView)
{
    if (diskSearchActive()) {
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

    const bool inet = inetMode();
    const bool ranked = similarityMode();
    unsigned count;
    bool arrangementPresent;
    {
        QMutexLocker lock(&m_set.listMutex);
        count = unsigned(m_set.allThumbs.size());
        arrangementPresent = m_set.arrangementPresent;
        if (count > 0) {
            // Flickr gives neither sizes nor a useful name; internet results have no dates.
            const bool flickr = inet && m_internetSearchService == 1;
            workingSet::preparedOrders prepared = m_set.takePreparedOrders();
            m_set.byDate.clear();
            m_set.bySize.clear();
            // byName still holds the order of loading at this point, which for a ranked load is
            // the ranking. The copy must come before either branch below puts byName into name
            // order.
            if (ranked)
                m_set.bySimilarity = m_set.byName;
            if (prepared.valid) {
                // Sorted by the worker from this very list: a large collection
                // is not sorted here, on the GUI's thread.
                if (!inet)
                    m_set.byDate = std::move(prepared.byDate);
                if (!flickr) {
                    m_set.bySize = std::move(prepared.bySize);
                    m_set.byName = std::move(prepared.byName);
                }
            } else {
                if (!inet) {
                    // Both copies start from the order of loading, and the sorts are stable, so
                    // equal dates or sizes keep that order. byName is sorted last for this reason;
                    // sorted first, it would make ties follow the names instead.
                    m_set.byDate = m_set.byName;
                    collectionOrder::sortByDate(m_set.byDate);
                }
                if (!flickr) {
                    m_set.bySize = m_set.byName;
                    collectionOrder::sortBySize(m_set.bySize);
                    collectionOrder::sortByName(m_set.byName);
                }
            }
        }
    }
    if (count == 0) {
        setState(stateReady);
        emit messagesHidden();
        return;
    }
    const QString folders = QString::number(m_foldersAtLoadEnd);

    // Three endings: shown as listed, shown with the arrangement that came with the records, or
    // arranged anew. In the last case the state is not set to ready here, as the sort's reports
    // take over.
    if (!sortAfter) {
        emit shownUnarranged(similarityView);
        setState(stateReady);
    } else if (arrangementPresent) {
        setState(stateReady);
        emit arrangementShown();
    } else {
        startColorSort();
    }

    emitStatusCounts(
        inet ? QStringLiteral("-") : folders, QString::number(count), QStringLiteral("0"), QStringLiteral("0"));
    emit selectionCleared();
    emit messagesHidden();
}

void collectionSession::loadCompleted()
{
    takeLoadEnd();
    emit progressEnded();
    m_shown = m_loading == collectionSource::DiskSearch ? collectionSource::DiskSearch : collectionSource::Folders;
    // A search's results are always arranged.
    finishLoad(m_shown != collectionSource::Folders || m_arrangeAfterLoad, false);
}

void collectionSession::loadAborted()
{
    m_loadPosted = false;
    m_shown = m_loading == collectionSource::DiskSearch ? collectionSource::DiskSearch : collectionSource::Folders;
    if (diskSearchActive()) {
        diskSearchLoadAborted();
        return;
    }
    setState(stateAwaitingLoad);
    resetState();
    emit repaintNeeded();
}

void collectionSession::loadSimilarCompleted()
{
    takeLoadEnd();
    m_shown = collectionSource::DiskSearchByExample;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
    }
    emit deSelectDirs();
    finishLoad(false, true);
}

void collectionSession::loadSimilarAborted()
{
    takeLoadEnd();
    m_shown = collectionSource::DiskSearchByExample;
    bool empty;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
        // What was found before the stop is kept, so the map is sized to the records present and
        // finishLoad() shows them as a ranking.
        m_set.sizeMap(unsigned(m_set.allThumbs.size()));
        empty = m_set.allThumbs.empty();
    }
    // Stopped before anything was found: no "No images found !" to dismiss.
    if (diskSearchActive() && empty) {
        diskSearchLoadAborted();
        return;
    }
    emit deSelectDirs();
    finishLoad(false, true);
}

void collectionSession::inetLoadCompleted()
{
    endInetLoad(false);
}

void collectionSession::inetLoadAborted()
{
    endInetLoad(true);
}

void collectionSession::inetLoadFailed(const QString &errStr)
{
    takeLoadEnd();
    emit deSelectDirs();
    m_shown = collectionSource::Folders;
    {
        // As after an aborted search: the next plain search must not rank by these examples.
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.clearResults();
        m_set.similarityResults.clearExamples();
    }
    emit internetSearchFailed(errStr);
    finishLoad(false, false);
}

void collectionSession::inetLoadSimilarCompleted()
{
    endInetSimilarLoad(false);
}

void collectionSession::inetLoadSimilarAborted()
{
    endInetSimilarLoad(true);
}

void collectionSession::colorSortStarted()
{
    setState(stateSorting);
}

void collectionSession::colorSortCompleted()
{
    emit arrangementCompleted();
    setState(stateReady);
    // The arrangement is saved just when no record is hidden or taken out, so the stored one
    // covers the whole collection. An aborted sort ends with the same signal and state but is not
    // saved.
    if (hiddenNumber() == 0)
        m_worker.saveSort();
}

void collectionSession::loadColorSortCompleted()
{
    setState(stateReady);
    emit arrangementLoaded();
}

void collectionSession::colorSortAborted()
{
    emit arrangementCompleted();
    setState(stateReady);
}

void collectionSession::savingStarted()
{
    setState(stateSaving);
}

void collectionSession::saveCompleted()
{
    setState(stateReady);
}

void collectionSession::dirCreatedByWorker(const QString &dir)
{
    emit refreshFileSystemPath(dir);
    emit dirCreated(dir);
}
