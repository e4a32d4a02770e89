// What the view does with its session's reports: the layout, the order shown,
// the overlays and the signals the main window and the panels follow. The
// session decides; every connection is direct, so the view follows in the
// session's order.

#include "view/vorlanewidget.h"

#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QMessageBox>
#include <QMutexLocker>

#include <algorithm>

// Wires the session to the view. Signals the view merely passes on are connected signal to signal;
// the rest run a slot or a short lambda.
void vorlaneWidget::connectSession()
{
    collectionSession *session = &m_session;
    using self = vorlaneWidget;
    // The session gets functions rather than numbers, so it reads the counts as they are at the
    // time it asks.
    m_session.setViewCounts([this] { return m_numSelected; }, [this] { return unsigned(m_removedThumbs.size()); });

    connect(session, &collectionSession::stateChanged, this, &self::stateChanged);
    connect(session, &collectionSession::sortModeChanged, this, &self::sortModeChanged);
    connect(session, &collectionSession::setStatusWidget, this, &self::setStatusWidget);
    connect(session, &collectionSession::setNumSelected, this, &self::setNumSelected);
    connect(session, &collectionSession::imagesHidden, this, &self::imagesHidden);
    connect(session, &collectionSession::lastLoadedDirs, this, &self::lastLoadedDirs);
    connect(session, &collectionSession::deSelectDirs, this, &self::deSelectDirs);
    connect(session, &collectionSession::refreshFileSystemPath, this, &self::refreshFileSystemPath);
    connect(session, &collectionSession::dirCreated, this, &self::dirCreated);
    connect(session, &collectionSession::previewCleared, this, [this] { emit imageClicked(nullptr); });

    connect(session, &collectionSession::collectionReset, this, &self::collectionReset);
    // Record pointers have to go while the old records still exist, which depends on this
    // connection staying direct.
    connect(session, &collectionSession::recordsReplacing, this, &self::forgetRecordPointers);
    connect(session, &collectionSession::layoutResetRequested, this, [this] { resetVisualization(true); });
    connect(session, &collectionSession::sortModeRequested, this,
        [this](int mode, bool redraw) { setSortMode(::sortMode(mode), redraw); });
    connect(session, &collectionSession::repaintNeeded, this, [this] { update(); });
    // Resets the counter only; no signal about the selection is sent from here.
    connect(session, &collectionSession::selectionCleared, this, [this] { m_numSelected = 0; });

    connect(session, &collectionSession::loadProgressed, this, &self::loadProgressed);
    connect(session, &collectionSession::examplesScanned, this, &self::updateProgressBar);
    // The bar is reset before it is shown, so it does not appear with the values of the previous
    // run, and the two messages make way for it.
    connect(session, &collectionSession::progressStarted, this, [this] {
        resetProgressOverlay();
        m_msgWidget->hide();
        m_msgStart->hide();
        m_progressBar->show();
    });
    connect(session, &collectionSession::progressEnded, this, [this] {
        m_progressBar->hide();
        resetProgressOverlay();
    });

    // A ranked result is shown by similarity at once. In both cases the colour sort is marked as
    // still to be done.
    connect(session, &collectionSession::shownUnarranged, this, [this](bool ranked) {
        if (ranked) {
            rebuildGeometry(false);
            setSortMode(sortBySimilarity, true);
        }
        m_colorSortPending = true;
    });
    connect(session, &collectionSession::arrangementShown, this, [this] {
        // The mode is switched without a redraw, since the records must first be placed and the
        // geometry rebuilt; the single update comes last.
        setSortMode(sortByColor, false);
        placeMap();
        rebuildGeometry(false);
        update();
    });
    connect(session, &collectionSession::arrangementStep, this, &self::newColorSort);
    connect(session, &collectionSession::arrangementCompleted, this, [this] {
        newColorSort();
        rebuildGeometry(false);
    });
    // newColorSort() does nothing outside colour mode, so the other modes need their own repaint
    // here.
    connect(session, &collectionSession::arrangementLoaded, this, [this] {
        rebuildGeometry(false);
        if (m_sortMode == sortByColor)
            newColorSort();
        else
            update();
    });
    connect(session, &collectionSession::geometryChanged, this, [this] {
        rebuildGeometry(false);
        update();
    });

    connect(session, &collectionSession::messagesHidden, this, &self::hideMsgWidgets);
    connect(session, &collectionSession::folderInformationRequested, this, &self::showFolderInformation);
    connect(session, &collectionSession::searchDialogRequested, this, &self::showSearchDialog);
    connect(session, &collectionSession::answerShown, this, &self::showSearchAnswer);
    connect(session, &collectionSession::internetSearchFailed, this, [this](const QString &reason) {
        QMessageBox::warning(this, tr("Internet search failed"), reason, QMessageBox::Ok);
    });
    connect(session, &collectionSession::duplicatesFound, this, &self::duplicatesFound);
    connect(session, &collectionSession::duplicatesAborted, this, &self::duplicatesAborted);
}

// Clears what the view keeps about the old collection. Records taken out by hiding are dropped
// too, so showAll() cannot bring them into the new one.
void vorlaneWidget::collectionReset()
{
    m_geometry.resetLayout();

    forgetRecordPointers();
    m_numSelected = 0;
    // Its keys are addresses of records in m_removedThumbs, so both have to be cleared together.
    m_removedPositions.clear();
    m_removedThumbs.clear();
    m_movedOrDeletedCount = 0;
    m_colorSortPending = false;
    m_sortCacheUsable = false;
}

// Sends the duplicate summary along with the image count, as hiding or deleting can change both.
// Empty texts tell the receivers that no groups are shown.
void vorlaneWidget::emitImageCount()
{
    m_session.emitImageCount();
    if (m_duplicatesShown)
        emit duplicatesSummaryChanged(QString::number(m_duplicates.groupCount()), m_duplicates.summary());
    else
        emit duplicatesSummaryChanged(QString(), QString());
}

void vorlaneWidget::resetProgressOverlay()
{
    m_progressBar->reset();
}

// Hands over the cache flag before clearing it. The permission to use the cache is thus good for
// one sort, and showAll() has to grant it again.
void vorlaneWidget::postColorSort()
{
    m_session.postColorSort(m_sortCacheUsable);
    m_colorSortPending = false;
    m_sortCacheUsable = false;
}

// --- entry points ---

void vorlaneWidget::changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd)
{
    m_session.changeDirs(dirsToRemove, dirsToAdd);
    setCursor(Qt::ArrowCursor);
}

void vorlaneWidget::loadImgages()
{
    // The start message goes away even if the state does not allow a load.
    m_msgStart->hide();
    if (viewState() == stateAwaitingLoad)
        load(false);
}

bool vorlaneWidget::load()
{
    return load(false);
}

// The argument is ignored; both overloads end in the same session call.
bool vorlaneWidget::load(bool)
{
    return m_session.load();
}

// Escape undoes one thing per call, in a fixed order: a disk search that agrees to end, then the
// duplicate groups, and only then whatever load or sort is running.
void vorlaneWidget::abortLoadOrSort()
{
    // The second call acts as well as answers, and is reached only while a disk search is active.
    // If it returns false, the steps below still get their turn.
    if (m_session.diskSearchActive() && m_session.endDiskSearchOnEscape())
        return;
    // With nothing running, Escape leaves the duplicate groups.
    if (m_duplicatesShown && viewState() == stateReady && !m_session.workerBusy()) {
        leaveDuplicates();
        return;
    }
    hideMsgWidgets();
    m_session.abort();
}

void vorlaneWidget::download()
{
    m_session.download();
}

void vorlaneWidget::download(const searchOptions &options)
{
    m_session.download(options);
}

void vorlaneWidget::startDiskSearch(const searchOptions &options)
{
    m_session.startDiskSearch(options);
}

// --- overlays ---

void vorlaneWidget::hideMsgWidgets()
{
    m_msgWidget->hide();
    m_msgStart->hide();
    m_progressBar->hide();
}

// Replaces the progress bar and the start message with a text. During a disk search the call is
// ignored, so it leaves the overlays as they are.
void vorlaneWidget::showMessage(const QString &text)
{
    if (m_session.diskSearchActive())
        return;
    m_progressBar->hide();
    m_msgStart->hide();
    // Painting shows messages: redoing an unchanged one would only make the
    // frame flicker and ask for the next paint.
    if (m_msgWidget->text() != text || !m_msgWidget->buttons().isEmpty()) {
        // A message with buttons is rebuilt even if its text is the same, since a plain message
        // must not keep them.
        m_msgWidget->clear();
        m_msgWidget->setText(text);
    }
    // Outside the test, because an unchanged message may have been hidden in the meantime.
    m_msgWidget->show();
}

// --- load and arrangement ---

void vorlaneWidget::loadProgressed(unsigned n)
{
    const collectionSource loading = m_session.loading();
    if (loading == collectionSource::InternetSearch || loading == collectionSource::InternetByExample) {
        // The run lowers the count to what the service has and what
        // downloaded: the bar ends where the search ends.
        unsigned expected;
        {
            QMutexLocker lock(&m_set.listMutex);
            expected = m_set.expectedCount;
        }
        // The larger number wins, so the count never passes the maximum: 40 expected with 25
        // loaded gives 40, but 40 expected with 42 loaded gives 42.
        m_progressBar->setMaximum(int(std::max(expected, n)));
    } else if (m_progressBar->value() == 0) {
        // Set while the bar is still at zero; later calls keep that maximum, and it is not
        // computed again for every image.
        m_progressBar->setMaximum(m_session.files().fileCount());
    }
    // A search by example counts the examples it compared instead.
    if (loading != collectionSource::InternetByExample && loading != collectionSource::DiskSearchByExample) {
        // Left out for searches by example, because updateProgressBar() moves the bar for them and
        // the two counts would overwrite each other.
        m_progressBar->setValue(int(n));
        m_progressBar->setText(
            tr("<b>Loading image %1 of %2...</b>").arg(QString::number(n), QString::number(m_progressBar->maximum())));
    }

    {
        QMutexLocker lock(&m_set.listMutex);
        // Filling the map reads and changes the shared set, so it runs under the lock; the
        // geometry follows once the lock is released.
        m_session.fillMapInListOrder();
    }
    rebuildGeometry(true);
    update();
}

void vorlaneWidget::updateProgressBar(uint num)
{
    // Without a maximum there is nothing to measure against, and the text would read as image 5 of
    // 0.
    if (m_progressBar->maximum() == 0)
        return;
    m_progressBar->setValue(int(num));
    m_progressBar->setText(
        tr("<b>Scanning image %1 of %2...</b>").arg(QString::number(num), QString::number(m_progressBar->maximum())));
}

// Shows the current state of the colour arrangement. It is called for intermediate steps as well
// as for the finished sort, and in other sort modes it leaves the map untouched.
void vorlaneWidget::newColorSort()
{
    if (m_sortMode != sortByColor)
        return;
    {
        QMutexLocker lock(&m_set.listMutex);
        // The old places are wiped first, so that no record remains at its former position when
        // placeMap() fills the map again.
        m_set.clearMap();
        m_set.arrangementPresent = true;
    }
    placeMap();
    update();
}
