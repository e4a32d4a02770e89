#include "panels/vltreeview.h"

#include <QEvent>
#include <QFileSystemModel>

VLTreeView::VLTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void VLTreeView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    emit selectionChangedSignal(selected, deselected);
}

void VLTreeView::enterEvent(QEnterEvent *event)
{
    showingFile = false;
    QTreeView::enterEvent(event);
}

void VLTreeView::leaveEvent(QEvent *event)
{
    // The preview shows a clicked file only while the pointer stays here.
    if (showingFile)
        emit fileClicked(QFileInfo());
    showingFile = false;
    QTreeView::leaveEvent(event);
}

QFileInfo VLTreeView::fileInfoAt(const QModelIndex &index) const
{
    if (const auto *fileModel = qobject_cast<const QFileSystemModel *>(model()))
        return fileModel->fileInfo(index);
    return QFileInfo();
}

QItemSelectionModel::SelectionFlags VLTreeView::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    if (!index.isValid())
        return QTreeView::selectionCommand(index, event);

    // The view asks at the press and again at the release of one click: the
    // preview reads the file once per click.
    const bool release = event && event->type() == QEvent::MouseButtonRelease;
    const QFileInfo info = fileInfoAt(index);
    if (info.isDir()) {
        if (!release) {
            emit const_cast<VLTreeView *>(this)->fileClicked(QFileInfo());
            showingFile = false;
        }
        return QTreeView::selectionCommand(index, event);
    }
    // A file is shown, never selected: the selection is the list of folders to load.
    if (!release) {
        emit const_cast<VLTreeView *>(this)->fileClicked(info.isSymLink() ? QFileInfo(info.symLinkTarget()) : info);
        showingFile = true;
    }
    return QItemSelectionModel::NoUpdate;
}
