#include "app/vorlanemainwindow.h"

#include "collection/collectionsession.h"
#include "panels/homefolderfollower.h"
#include "panels/vltreeview.h"
#include "view/vorlanewidget.h"

#include <QAction>
#include <QDir>
#include <QPersistentModelIndex>

void vorlaneMainWindow::handOverPendingDirs()
{
    // The selection model also reports re-sorts of the model (the file
    // watcher at work) as changes without content: no folder came or went,
    // and a rescan then would only get in the way of a running load.
    if (m_pendingRemovedDirs.isEmpty() && m_pendingAddedDirs.isEmpty())
        return;
    m_view->changeDirs(m_pendingRemovedDirs, m_pendingAddedDirs);
    m_pendingRemovedDirs.clear();
    m_pendingAddedDirs.clear();
}

void vorlaneMainWindow::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (m_ignoreSelectionChanges)
        return;
    // One index per column of every row, hidden columns included: the sets keep one path each.
    const QModelIndexList removed = deselected.indexes();
    for (const QModelIndex &index : removed)
        m_pendingRemovedDirs.insert(m_dirModel.fileInfo(index).absoluteFilePath());
    const QModelIndexList added = selected.indexes();
    for (const QModelIndex &index : added)
        m_pendingAddedDirs.insert(m_dirModel.fileInfo(index).absoluteFilePath());
    if (!m_collectSelectionChanges)
        handOverPendingDirs();
}

void vorlaneMainWindow::deSelectDirs()
{
    m_explorerSelection->clearSelection();
}

void vorlaneMainWindow::selectDirs(const QStringList &dirs)
{
    if (dirs.isEmpty())
        return;
    stopFollowingHome();
    m_collectSelectionChanges = true;
    m_explorerSelection->clearSelection();
    m_explorer->collapseAll();
    for (int i = 0; i < dirs.size(); ++i) {
        // The last selection hands everything collected to the view in one go.
        if (i == dirs.size() - 1)
            m_collectSelectionChanges = false;
        const QModelIndex index = m_dirModel.index(dirs.at(i));
        m_explorerSelection->select(index, QItemSelectionModel::Select);
        m_explorer->scrollTo(index, QAbstractItemView::EnsureVisible);
    }
    // A vanished last folder hands nothing over; what was collected goes with the next change.
}

void vorlaneMainWindow::scrollExplorerTo(const QString &absPath)
{
    stopFollowingHome();
    // The view made this folder itself and needs no news of it.
    m_ignoreSelectionChanges = true;
    m_explorerSelection->clearSelection();
    const QModelIndex index = m_dirModel.index(absPath);
    m_explorerSelection->select(index, QItemSelectionModel::Select);
    m_explorer->collapseAll();
    m_explorer->scrollTo(index, QAbstractItemView::EnsureVisible);
    m_ignoreSelectionChanges = false;
}

void vorlaneMainWindow::refreshFileSystem()
{
    // Folders reached through links would be listed under their targets again.
    if (m_session->files().anyLoadedThroughLink())
        return;
    // The model watches every folder it has listed and follows changes on
    // disk by itself; applying the filters again re-sorts and re-filters it.
    m_dirModel.setNameFilters(m_dirModel.nameFilters());
}

void vorlaneMainWindow::refreshFileSystemPath(const QString &path)
{
    if (m_session->files().anyLoadedThroughLink())
        return;
    const QModelIndex index = m_dirModel.index(path);
    if (index.isValid() && m_dirModel.canFetchMore(index))
        m_dirModel.fetchMore(index);
}

void vorlaneMainWindow::newRawFileExts()
{
    m_dirModel.setNameFilters(m_session->allPatterns());
}

void vorlaneMainWindow::restoreFolders(const QStringList &folders)
{
    QSet<QPersistentModelIndex> stored;
    for (const QString &folder : folders) {
        const QModelIndex index = m_dirModel.index(folder);
        if (index.isValid())
            stored.insert(index);
    }

    if (stored.isEmpty()) {
        showHomeFolder();
        return;
    }

    const bool recursive = m_loadSubdirectoriesAction->isChecked();
    qsizetype remaining = stored.size();
    for (const QPersistentModelIndex &folder : std::as_const(stored)) {
        const bool last = --remaining == 0;
        for (QModelIndex ancestor = folder.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
            // A folder loaded with its sub-folders stays collapsed around its stored sub-folders.
            if (recursive && stored.contains(QPersistentModelIndex(ancestor)))
                continue;
            m_explorer->expand(ancestor);
            if (last) {
                // The first selection of the last folder hands all of them over, to be loaded at once.
                m_collectSelectionChanges = false;
                m_session->enableAutoLoad(true);
            }
            m_explorerSelection->select(folder, QItemSelectionModel::Select);
        }
    }
}

void vorlaneMainWindow::showHomeFolder()
{
    const QString homePath = QDir::homePath();
    const QModelIndex home = m_dirModel.index(homePath);
    if (!home.isValid())
        return;
    for (QModelIndex ancestor = home.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        m_explorer->expand(ancestor);
    m_explorer->expand(home);

    m_homeFollower = new homeFolderFollower(m_explorer, &m_dirModel, homePath, this);
}

void vorlaneMainWindow::stopFollowingHome()
{
    if (m_homeFollower)
        m_homeFollower->stop();
}
