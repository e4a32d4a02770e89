#include "app/vorlanemainwindow.h"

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
    if (pendingRemovedDirs.isEmpty() && pendingAddedDirs.isEmpty())
        return;
    view->changeDirs(pendingRemovedDirs, pendingAddedDirs);
    pendingRemovedDirs.clear();
    pendingAddedDirs.clear();
}

void vorlaneMainWindow::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (ignoreSelectionChanges)
        return;
    // One index per column of every row, hidden columns included: the sets keep one path each.
    const QModelIndexList removed = deselected.indexes();
    for (const QModelIndex &index : removed)
        pendingRemovedDirs.insert(dirModel.fileInfo(index).absoluteFilePath());
    const QModelIndexList added = selected.indexes();
    for (const QModelIndex &index : added)
        pendingAddedDirs.insert(dirModel.fileInfo(index).absoluteFilePath());
    if (!collectSelectionChanges)
        handOverPendingDirs();
}

void vorlaneMainWindow::deSelectDirs()
{
    explorerSelection->clearSelection();
}

void vorlaneMainWindow::selectDirs(const QStringList &dirs)
{
    if (dirs.isEmpty())
        return;
    stopFollowingHome();
    collectSelectionChanges = true;
    explorerSelection->clearSelection();
    explorer->collapseAll();
    for (int i = 0; i < dirs.size(); ++i) {
        // The last selection hands everything collected to the view in one go.
        if (i == dirs.size() - 1)
            collectSelectionChanges = false;
        const QModelIndex index = dirModel.index(dirs.at(i));
        explorerSelection->select(index, QItemSelectionModel::Select);
        explorer->scrollTo(index, QAbstractItemView::EnsureVisible);
    }
    // A vanished last folder hands nothing over; what was collected goes with the next change.
}

void vorlaneMainWindow::scrollExplorerTo(const QString &absPath)
{
    stopFollowingHome();
    // The view made this folder itself and needs no news of it.
    ignoreSelectionChanges = true;
    explorerSelection->clearSelection();
    const QModelIndex index = dirModel.index(absPath);
    explorerSelection->select(index, QItemSelectionModel::Select);
    explorer->collapseAll();
    explorer->scrollTo(index, QAbstractItemView::EnsureVisible);
    ignoreSelectionChanges = false;
}

void vorlaneMainWindow::refreshFileSystem()
{
    // Folders reached through links would be listed under their targets again.
    if (view->worker()->files().anyLoadedThroughLink())
        return;
    // The model watches every folder it has listed and follows changes on
    // disk by itself; applying the filters again re-sorts and re-filters it.
    dirModel.setNameFilters(dirModel.nameFilters());
}

void vorlaneMainWindow::refreshFileSystemPath(const QString &path)
{
    if (view->worker()->files().anyLoadedThroughLink())
        return;
    const QModelIndex index = dirModel.index(path);
    if (index.isValid() && dirModel.canFetchMore(index))
        dirModel.fetchMore(index);
}

void vorlaneMainWindow::newRawFileExts()
{
    dirModel.setNameFilters(view->worker()->allPatterns());
}

void vorlaneMainWindow::restoreFolders(const QStringList &folders)
{
    QSet<QPersistentModelIndex> stored;
    for (const QString &folder : folders) {
        const QModelIndex index = dirModel.index(folder);
        if (index.isValid())
            stored.insert(index);
    }

    if (stored.isEmpty()) {
        showHomeFolder();
        return;
    }

    const bool recursive = loadSubdirectoriesAction->isChecked();
    qsizetype remaining = stored.size();
    for (const QPersistentModelIndex &folder : std::as_const(stored)) {
        const bool last = --remaining == 0;
        for (QModelIndex ancestor = folder.parent(); ancestor.isValid(); ancestor = ancestor.parent()) {
            // A folder loaded with its sub-folders stays collapsed around its stored sub-folders.
            if (recursive && stored.contains(QPersistentModelIndex(ancestor)))
                continue;
            explorer->expand(ancestor);
            if (last) {
                // The first selection of the last folder hands all of them over, to be loaded at once.
                collectSelectionChanges = false;
                view->enableAutoLoad(true);
            }
            explorerSelection->select(folder, QItemSelectionModel::Select);
        }
    }
}

void vorlaneMainWindow::showHomeFolder()
{
    const QString homePath = QDir::homePath();
    const QModelIndex home = dirModel.index(homePath);
    if (!home.isValid())
        return;
    for (QModelIndex ancestor = home.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        explorer->expand(ancestor);
    explorer->expand(home);

    homeFollower = new homeFolderFollower(explorer, &dirModel, homePath, this);
}

void vorlaneMainWindow::stopFollowingHome()
{
    if (homeFollower)
        homeFollower->stop();
}
