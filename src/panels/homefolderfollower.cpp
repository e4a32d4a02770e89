/*
 * Scrolls a folder tree back to one folder after each burst of model changes. The model's signals
 * start a single-shot timer through scheduleScroll(), and its timeout looks the folder up and
 * scrolls to it. An event filter on the tree and its parts calls stop() at the first user action,
 * after which nothing starts the following again.
 */
#include "panels/homefolderfollower.h"

#include <QEvent>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTreeView>

homeFolderFollower::homeFolderFollower(QTreeView *tree, QFileSystemModel *model, const QString &path, QObject *parent)
    : QObject(parent)
    , tree(tree)
    , model(model)
    , path(path)
{
    // One scroll after a burst of model changes, once the view has laid them out.
    scrollTimer.setSingleShot(true);
    // A zero timeout fires when control is back in the event loop, and starting a running timer
    // only restarts it, so many signals in a row end in one scroll.
    scrollTimer.setInterval(0);
    connect(&scrollTimer, &QTimer::timeout, this, &homeFolderFollower::scrollToFolder);

    const auto follow = [this] { scheduleScroll(); };
    connections << connect(model, &QAbstractItemModel::rowsInserted, this, follow)
                << connect(model, &QAbstractItemModel::rowsRemoved, this, follow)
                << connect(model, &QAbstractItemModel::layoutChanged, this, follow)
                << connect(model, &QAbstractItemModel::modelReset, this, follow);

    // What the user does with the tree: pressing, wheeling, typing, dragging a scroll bar.
    for (QObject *watched : watchedWidgets())
        watched->installEventFilter(this);

    scheduleScroll();
}

QList<QObject *> homeFolderFollower::watchedWidgets() const
{
    // The viewport and the scroll bars are widgets with events of their own, which a filter on the
    // tree alone would miss.
    return { tree, tree->viewport(), tree->verticalScrollBar(), tree->horizontalScrollBar() };
}

void homeFolderFollower::stop()
{
    if (!following)
        return;
    // Cleared first and never set again, so further calls return at once.
    following = false;
    scrollTimer.stop();
    for (const QMetaObject::Connection &connection : std::as_const(connections))
        disconnect(connection);
    connections.clear();
    for (QObject *watched : watchedWidgets())
        watched->removeEventFilter(this);
}

bool homeFolderFollower::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
        stop();
        break;
    default:
        break;
    }
    // The event is passed on, so the click or key that ends the following still does its work in
    // the tree.
    return QObject::eventFilter(watched, event);
}

void homeFolderFollower::scheduleScroll()
{
    if (following)
        scrollTimer.start();
}

void homeFolderFollower::scrollToFolder()
{
    // Looked up by path each time, because an index kept across row changes could be stale.
    const QModelIndex index = model->index(path);
    if (!index.isValid()) {
        // The folder is gone: nothing left to show.
        stop();
        return;
    }
    tree->scrollTo(index, QAbstractItemView::PositionAtTop);
}
