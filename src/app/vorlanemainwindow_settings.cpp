/*
 * Loads the window's, view's and session's settings from QSettings at start and writes them back
 * at closing. Reading pushes each value into the view, the preview, the search panel or the
 * session, and ends the "Vorlane" group by selecting the stored folders in the explorer, which
 * starts their loading. Writing first stops the session's worker, then collects the current values
 * under the same groups and keys. A key renamed on one side alone falls back to its default at the
 * next start.
 */
#include "app/vorlanemainwindow.h"

#include "collection/collectionsession.h"
#include "panels/homefolderfollower.h"
#include "panels/previewcanvas.h"
#include "panels/vlsearchwidget.h"
#include "panels/vltreeview.h"
#include "view/vorlanewidget.h"

#include <QAction>
#include <QColor>
#include <QSettings>

namespace
{

// Used where no "bgColor" is stored yet; the view, the preview and the search panel then start
// with the same opaque grey.
const QColor defaultBackground(64, 64, 64, 255);

// Sets the action from the store; toggled() informs the receiver when the
// state changes, and the receiver is told once more in any case.
template<typename Receiver>
void readToggle(
    QSettings &settings, const QString &key, QAction *action, Receiver *receiver, void (Receiver::*setter)(bool))
{
    // A missing key counts as false, so a toggle that was never stored starts switched off.
    action->setChecked(settings.value(key, false).toBool());
    (receiver->*setter)(action->isChecked());
}

} // namespace

// Order matters in here: the options that shape a load are applied before the folders are
// selected, because that selection can already set the load going.
void vorlaneMainWindow::readSettings()
{
    QSettings settings;

    settings.beginGroup(QStringLiteral("MainWindow"));
    // Takes effect when no usable geometry is stored: restoreGeometry() then returns false and the
    // window opens here at 800 x 600. A restored geometry brings its own position and replaces
    // this one.
    move(settings.value(QStringLiteral("windowPos"), QPoint(100, 100)).toPoint());
    if (!restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray()))
        resize(800, 600);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Vorlane"));
    m_view->setBackgroundColor(settings.value(QStringLiteral("bgColor"), defaultBackground).value<QColor>());
    m_preview->setBackgroundColor(settings.value(QStringLiteral("bgColor"), defaultBackground).value<QColor>());
    m_searchPanel->setBackgroundColor(settings.value(QStringLiteral("bgColor"), defaultBackground).value<QColor>());

    readToggle(settings, QStringLiteral("previewOnMouseOver"), m_previewOnMouseOverAction, m_view,
        &vorlaneWidget::enablePreviewOnMouseOver);
    readToggle(settings, QStringLiteral("highResPreview"), m_highQualityPreviewAction, m_preview,
        &PreviewCanvas::enableHighResPreview);
    readToggle(settings, QStringLiteral("resortOnHideMoveDelete"), m_resortAction, m_view,
        &vorlaneWidget::enableResortOnHideMoveDelete);
    // Has to come before restoreFolders(), which asks this action whether stored sub-folders of a
    // stored folder need expanding.
    readToggle(settings, QStringLiteral("loadRecursive"), m_loadSubdirectoriesAction, m_view,
        &vorlaneWidget::enableRecursiveLoad);
    checkDuplicateStrictness(
        settings.value(QStringLiteral("duplicateStrictness"), duplicateFinder::DefaultStrictness).toInt());
    readToggle(settings, QStringLiteral("duplicateMirror"), m_duplicateMirrorAction, m_view,
        &vorlaneWidget::enableDuplicateMirror);

    // An empty path keeps the built-in one; the options are taken as stored,
    // an empty list included, without clearing the converted files.
    m_session->setDcrawPath(settings.value(QStringLiteral("rawLoaderAbsPath")).toString());
    m_session->setDcrawOptions(settings.value(QStringLiteral("rawLoaderOptions")).toStringList(), true);
    m_view->setRawFileExts(settings.value(QStringLiteral("rawLoaderExts")).toStringList());

    readToggle(
        settings, QStringLiteral("Disable Warnings"), m_disableWarningsAction, m_view, &vorlaneWidget::disableWarnings);

    // From here on selectionChanged() only gathers paths. restoreFolders() switches this off
    // before selecting its last folder, so with three stored folders two selections are gathered
    // and the third hands all three to the view in one changeDirs().
    m_collectSelectionChanges = true;
    m_pendingRemovedDirs.clear();
    m_pendingAddedDirs.clear();
    // A count of 2 reads "folder0" and "folder1". With 0 the list stays empty and restoreFolders()
    // shows the home folder instead.
    const int numFolders = settings.value(QStringLiteral("numFolders"), 0).toInt();
    QStringList folders;
    for (int i = 0; i < numFolders; ++i)
        folders << settings.value(QStringLiteral("folder") + QString::number(i)).toString();
    // Start folders replace the stored ones and are not merged with them. If none of the folders
    // is found, restoreFolders() may already have created a follower for the home folder, hence
    // the check of m_homeFollower below.
    restoreFolders(m_startFolders.isEmpty() ? folders : m_startFolders);
    // Folders named on the command line stay in view while the explorer fills in around them.
    if (!m_startFolders.isEmpty() && !m_homeFollower)
        m_homeFollower = new homeFolderFollower(m_explorer, &m_dirModel, m_startFolders.first(), this);
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Internet Options"));
    // The fallbacks stand in for missing keys; a stored value that is not a number reads as 0.
    const uint nQueries = settings.value(QStringLiteral("number of queries"), 150u).toUInt();
    const uint nSimilarQueries = settings.value(QStringLiteral("number of similar queries"), 450u).toUInt();
    const uint nShowSimilars = settings.value(QStringLiteral("number of similar shown"), 50u).toUInt();
    m_session->setSearchOptions(QString(), nQueries, nSimilarQueries, nShowSimilars);
    m_session->setInetSearchService(settings.value(QStringLiteral("inet search service"), 0).toInt());
    settings.endGroup();
    // Called outside any group, just as write() is in writeSettings(). Moving one of the two calls
    // into a group would make them use different keys.
    m_session->setInternetServices(internetServices::read(settings));
}

// Picks the folders that bring back the present selection. The recursive case comes first and also
// holds during a load: the roots are enough, since the stored "loadRecursive" makes the next start
// load their sub-folders again.
QStringList vorlaneMainWindow::foldersToStore(bool workerWasLoading) const
{
    const imageFileList &files = m_session->files();
    QStringList folders;
    if (m_session->recursiveLoadEnabled()) {
        folders = files.recursiveRoots();
    } else if (workerWasLoading) {
        // A load stopped by closing has forgotten what it loaded so far; the
        // folders it was loading are the selection to come back to.
        folders = files.folders().keys();
    } else {
        folders = QStringList(files.loadedFolders().cbegin(), files.loadedFolders().cend());
    }
    QStringList asAdded;
    for (const QString &folder : std::as_const(folders))
        asAdded << files.pathAsAdded(folder);
    return asAdded;
}

void vorlaneMainWindow::writeSettings()
{
    // The folder list and the raw-loader values belong to the worker thread
    // while it runs a command. The window is closing: end the thread (a
    // running command stops silently) before reading them.
    const bool workerWasLoading = m_session->workerLoading();
    // workerLoading() is asked before this call because foldersToStore() needs the state from
    // before the stop.
    m_session->stop();

    QSettings settings;

    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(QStringLiteral("windowPos"), pos());
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    // The 0 is the version of the layout; restoreState() accepts the data only when given the same
    // number.
    settings.setValue(QStringLiteral("state"), saveState(0));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Vorlane"));
    settings.setValue(QStringLiteral("bgColor"), m_view->backgroundColor());
    settings.setValue(QStringLiteral("previewOnMouseOver"), m_previewOnMouseOverAction->isChecked());
    settings.setValue(QStringLiteral("highResPreview"), m_highQualityPreviewAction->isChecked());
    settings.setValue(QStringLiteral("resortOnHideMoveDelete"), m_resortAction->isChecked());
    settings.setValue(QStringLiteral("rawLoaderAbsPath"), m_session->dcrawPath());
    settings.setValue(QStringLiteral("rawLoaderOptions"), m_session->dcrawOptions());
    settings.setValue(QStringLiteral("rawLoaderExts"), m_session->rawFileExts());
    // Taken from the session, the same source foldersToStore() branches on, so the stored flag and
    // the stored folder list fit together.
    settings.setValue(QStringLiteral("loadRecursive"), m_session->recursiveLoadEnabled());
    settings.setValue(QStringLiteral("duplicateStrictness"), m_view->duplicateStrictness());
    settings.setValue(QStringLiteral("duplicateMirror"), m_view->duplicateMirrorEnabled());
    settings.setValue(QStringLiteral("Disable Warnings"), m_disableWarningsAction->isChecked());
    // Keys beyond the new count stay from earlier runs; they are never read.
    const QStringList folders = foldersToStore(workerWasLoading);
    settings.setValue(QStringLiteral("numFolders"), int(folders.size()));
    for (int i = 0; i < folders.size(); ++i)
        settings.setValue(QStringLiteral("folder") + QString::number(i), folders.at(i));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("Internet Options"));
    settings.setValue(QStringLiteral("number of queries"), m_session->nQueries());
    settings.setValue(QStringLiteral("number of similar queries"), m_session->nSimilarQueries());
    settings.setValue(QStringLiteral("number of similar shown"), m_session->nShowSimilars());
    settings.setValue(QStringLiteral("inet search service"), m_session->inetSearchService());
    settings.endGroup();
    m_session->internetServicesInUse().write(settings);
}
