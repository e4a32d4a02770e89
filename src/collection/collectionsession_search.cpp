// The disk search: the dialog's steps, examples reaching the similarity
// container, and the worker commands a request turns into.

#include "collection/collectionsession.h"

#include "collection/folderaccess.h"

#include <QMutexLocker>

void collectionSession::startDiskSearch(const searchOptions &options)
{
    setState(stateSearchDialog);
    emit messagesHidden();
    emit repaintNeeded();
    m_search = searchStep::DiskSearch;
    m_worker.setSearchOptions(options);
    emit searchDialogRequested(tr("Please select a search folder from the explorer!"), false);
}

void collectionSession::folderChosenForDiskSearch()
{
    const imageFileList &files = m_worker.files();
    setState(stateSearchDialog);
    // The search deselected its folders on the way out; its answer stays until "OK".
    if (m_search == searchStep::DiskSearchFoundNothing && files.folders().isEmpty()) {
        emit repaintNeeded();
        return;
    }
    m_search = searchStep::DiskSearch;
    emit messagesHidden();
    // The scan passes over a folder it cannot read as if it were empty.
    const QStringList unreadable = folderAccess::unreadableFolders(files);
    const QString unreadableNote = tr("Could not read %1.").arg(unreadable.join(QStringLiteral(", ")));
    if (files.folders().isEmpty()) {
        // Every folder deselected: ask again instead of staying in the scan.
        emit searchDialogRequested(tr("Please select a search folder from the explorer!"), false);
    } else if (files.fileCount() > 0) {
        QString text
            = tr("Folder contains %1 images.\n\nUse CTRL- or Shift-click to add more folders.").arg(files.fileCount());
        if (!unreadable.isEmpty())
            text += QStringLiteral("\n\n") + unreadableNote;
        emit searchDialogRequested(text, true);
    } else if (!unreadable.isEmpty()) {
        emit searchDialogRequested(
            unreadableNote + QLatin1Char('\n') + tr("Please select another search folder."), false);
    } else {
        emit searchDialogRequested(
            tr("Selected folder does not contain any images.\nPlease select another search folder."), false);
    }
    emit repaintNeeded();
}

void collectionSession::searchFolder()
{
    // The dialog stays up while a folder chosen meanwhile is scanned; its
    // count comes with a fresh dialog, and the folder list is not touched now.
    if (workerBusy())
        return;
    emit messagesHidden();
    const searchOptions options = m_worker.storedSearchOptions();
    download(options);
}

void collectionSession::stopDiskSearch()
{
    setState(stateReady);
    m_search = searchStep::None;
    dirsChangeAborted();
}

void collectionSession::closeDiskSearch()
{
    // The folders' deselection may still be under way in the worker.
    m_worker.waitForIdle();
    releaseSearchFiles();
    leaveSearchMode();
}

void collectionSession::leaveSearchMode()
{
    setState(stateReady);
    m_search = searchStep::None;
    emit messagesHidden();
}

void collectionSession::releaseSearchFiles()
{
    m_worker.setFilterActive(false);
    m_worker.files().clearLoaded();
}

void collectionSession::addExamples(const searchOptions &options)
{
    if (options.examples.empty())
        return;
    QMutexLocker lock(&m_set.listMutex);
    similarityContainer &container = m_set.similarityResults;
    if (options.visualFilter == searchOptions::ExampleImages) {
        for (thumbnail example : options.examples) {
            example.setFlag(thumbnail::Present);
            example.setFlag(thumbnail::FeaturesValid);
            container.addExample(example);
        }
    } else if (options.examples.front().testFlag(thumbnail::Present)) {
        // A sketch or a colour picture: only the first entry counts.
        container.addExample(options.examples.front());
    }
    container.resetCount();
}

void collectionSession::download(const searchOptions &options)
{
    if (options.source != searchOptions::HardDisk && options.query.isEmpty()) {
        emit answerShown(searchAnswer::KeywordMissing, tr("Please enter a keyword !"));
        return;
    }
    // A running command ends before the examples of this search go in.
    if (options.source != searchOptions::HardDisk)
        waitForWorker();

    addExamples(options);
    m_worker.setSearchOptions(options);
    emit progressStarted();
    if (options.source == searchOptions::HardDisk)
        startDiskSearchLoad(options);
    else
        startInetSearch(options);
}

void collectionSession::startDiskSearchLoad(const searchOptions &options)
{
    // The chosen folders are read again, through the filters.
    m_worker.files().clearLoaded();
    resetState();
    emit layoutResetRequested();
    m_worker.setSearchText(options.query);
    // After resetState, which switches the filters off.
    m_worker.setFilterActive(true);
    int examples;
    {
        QMutexLocker lock(&m_set.listMutex);
        examples = m_set.similarityResults.exampleCount();
    }
    if (examples > 0) {
        m_loading = collectionSource::DiskSearchByExample;
        emit sortModeRequested(sortBySimilarity, true);
        m_worker.reload(true);
    } else {
        m_loading = collectionSource::DiskSearch;
        emit sortModeRequested(sortByColor, true);
        m_worker.reload(false);
    }
}

bool collectionSession::endDiskSearchOnEscape()
{
    // A search load that runs ends through its own abort.
    if (workerLoading())
        return false;
    // A folder chosen meanwhile may still be scanned.
    m_worker.abort();
    if (m_search == searchStep::DiskSearchFoundNothing)
        closeDiskSearch(); // as "OK" does
    else
        stopDiskSearch(); // as "Stop" does
    return true;
}

void collectionSession::diskSearchLoadAborted()
{
    takeLoadEnd();
    unsigned found;
    {
        QMutexLocker lock(&m_set.listMutex);
        found = unsigned(m_set.allThumbs.size());
        if (found > 0) {
            // What was found stays, in the order it came, on a map of its size.
            m_set.sizeMap(found);
            const unsigned side = m_set.mapSide;
            for (qsizetype i = 0; i < m_set.byName.size(); ++i) {
                m_set.byName.at(i)->gridX = qint32(i % side);
                m_set.byName.at(i)->gridY = qint32(i / side);
            }
            fillMapInListOrder();
        }
    }
    if (found > 0) {
        // As a stopped search by example: the results are shown, "Sort By Color" arranges them.
        finishLoad(false, false);
        emit geometryChanged();
        emit sortModeChanged();
        emit repaintNeeded();
        return;
    }
    resetState();
    closeDiskSearch();
    emit deSelectDirs();
    emit sortModeChanged();
    emit repaintNeeded();
}

void collectionSession::showNothingFound()
{
    m_search = searchStep::DiskSearchFoundNothing;
    // The search dialog stays up, so this answer replaces it.
    emit answerShown(searchAnswer::DiskFoundNothing, tr("No images found !"));
}
