// The view's side of searches: the disk-search dialog, examples reaching the
// similarity container, and the worker commands a request turns into.

#include "view/vorlanewidget.h"

#include "collection/folderaccess.h"
#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QMutexLocker>
#include <QPushButton>

void vorlaneWidget::startDiskSearch(const searchOptions &options)
{
    setViewState(stateSearchDialog);
    hideMsgWidgets();
    update();
    m_diskSearchActive = true;
    m_worker.setSearchOptions(options);
    showSearchDialog(tr("Please select a search folder from the explorer!"), false);
}

void vorlaneWidget::folderChosenForDiskSearch()
{
    const imageFileList &files = m_worker.files();
    setViewState(stateSearchDialog);
    // The search deselected its folders on the way out; its answer stays until "OK".
    if (m_searchFoundNothing && files.folders().isEmpty()) {
        update();
        return;
    }
    m_searchFoundNothing = false;
    hideMsgWidgets();
    // The scan passes over a folder it cannot read as if it were empty.
    const QStringList unreadable = folderAccess::unreadableFolders(files);
    const QString unreadableNote = tr("Could not read %1.").arg(unreadable.join(QStringLiteral(", ")));
    if (files.folders().isEmpty()) {
        // Every folder deselected: ask again instead of staying in the scan.
        showSearchDialog(tr("Please select a search folder from the explorer!"), false);
    } else if (files.fileCount() > 0) {
        QString text
            = tr("Folder contains %1 images.\n\nUse CTRL- or Shift-click to add more folders.").arg(files.fileCount());
        if (!unreadable.isEmpty())
            text += QStringLiteral("\n\n") + unreadableNote;
        showSearchDialog(text, true);
    } else if (!unreadable.isEmpty()) {
        showSearchDialog(unreadableNote + QLatin1Char('\n') + tr("Please select another search folder."), false);
    } else {
        showSearchDialog(
            tr("Selected folder does not contain any images.\nPlease select another search folder."), false);
    }
    update();
}

void vorlaneWidget::showSearchDialog(const QString &text, bool offerSearch)
{
    m_msgWidget->clear();
    m_msgWidget->setText(text);
    if (offerSearch) {
        QPushButton *search = m_msgWidget->addButton(tr("Search images"));
        search->setMinimumWidth(150);
        search->setMaximumWidth(QWIDGETSIZE_MAX);
        connect(search, &QPushButton::clicked, this, &vorlaneWidget::searchFolder);
    }
    connect(m_msgWidget->addButton(tr("Stop")), &QPushButton::clicked, this, &vorlaneWidget::searchDiskAborted);
    m_msgWidget->show();
}

void vorlaneWidget::searchFolder()
{
    // The dialog stays up while a folder chosen meanwhile is scanned; its
    // count comes with a fresh dialog, and the folder list is not touched now.
    if (m_worker.isRunning() && !m_worker.isIdle())
        return;
    hideMsgWidgets();
    const searchOptions options = m_worker.storedSearchOptions();
    download(options);
}

void vorlaneWidget::searchDiskAborted()
{
    setViewState(stateReady);
    m_diskSearchActive = false;
    m_searchFoundNothing = false;
    dirsChangeAborted();
}

void vorlaneWidget::stopSearchDisk()
{
    // The folders' deselection may still be under way in the worker.
    m_worker.waitForIdle();
    releaseSearchFiles();
    leaveSearchMode();
}

void vorlaneWidget::leaveSearchMode()
{
    setViewState(stateReady);
    m_diskSearchActive = false;
    m_searchFoundNothing = false;
    hideMsgWidgets();
}

void vorlaneWidget::releaseSearchFiles()
{
    m_worker.setFilterActive(false);
    m_worker.files().clearLoaded();
}

void vorlaneWidget::addExamples(const searchOptions &options)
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

void vorlaneWidget::download(const searchOptions &options)
{
    if (options.source != searchOptions::HardDisk && options.query.isEmpty()) {
        showKeywordMissing();
        return;
    }
    // A running command ends before the examples of this search go in.
    if (options.source != searchOptions::HardDisk)
        waitForWorker();

    addExamples(options);
    m_worker.setSearchOptions(options);
    hideMsgWidgets();
    m_progressBar->reset();
    m_progressBar->show();
    if (options.source == searchOptions::HardDisk)
        startDiskSearchLoad(options);
    else
        startInetSearch(options);
}

void vorlaneWidget::startDiskSearchLoad(const searchOptions &options)
{
    // The chosen folders are read again, through the filters.
    m_worker.files().clearLoaded();
    resetState();
    resetVisualization(true);
    m_worker.setSearchText(options.query);
    // After resetState, which switches the filters off.
    m_worker.setFilterActive(true);
    int examples;
    {
        QMutexLocker lock(&m_set.listMutex);
        examples = m_set.similarityResults.exampleCount();
    }
    if (examples > 0) {
        m_diskSimilarStarted = true;
        setSortMode(sortBySimilarity, true);
        m_worker.reload(true);
    } else {
        setSortMode(sortByColor, true);
        m_worker.reload(false);
    }
}

bool vorlaneWidget::endDiskSearchOnEscape()
{
    // A search load that runs ends through its own abort.
    if (workerLoading())
        return false;
    // A folder chosen meanwhile may still be scanned.
    m_worker.abort();
    if (m_searchFoundNothing)
        stopSearchDisk(); // as "OK" does
    else
        searchDiskAborted(); // as "Stop" does
    return true;
}

void vorlaneWidget::diskSearchLoadAborted()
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
        rebuildGeometry(false);
        emit sortModeChanged();
        update();
        return;
    }
    resetState();
    stopSearchDisk();
    emit deSelectDirs();
    emit sortModeChanged();
    update();
}

void vorlaneWidget::showNothingFound()
{
    m_searchFoundNothing = true;
    // The search dialog stays up, so this message bypasses showMessage.
    m_progressBar->hide();
    m_msgStart->hide();
    m_msgWidget->clear();
    m_msgWidget->setText(tr("No images found !"));
    connect(m_msgWidget->addButton(tr("OK")), &QPushButton::clicked, this, &vorlaneWidget::stopSearchDisk);
    m_msgWidget->show();
}
