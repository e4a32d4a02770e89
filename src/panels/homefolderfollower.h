#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemModel;
class QTreeView;

// Keeps one folder at the top of a folder tree while the model lists the
// folders around it. The model fills in rows asynchronously, and the file
// watcher adds and removes rows whenever something changes on disk (a busy
// /tmp does all the time); each such change moves the folder. Following ends
// for good as soon as the user touches the tree, or when stop() is called
// because the program shows something else there.
class homeFolderFollower : public QObject
{
    Q_OBJECT

public:
    homeFolderFollower(QTreeView *tree, QFileSystemModel *model, const QString &path, QObject *parent = nullptr);

    void stop();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QObject *> watchedWidgets() const;
    void scheduleScroll();
    void scrollToFolder();

    QTreeView *tree;
    QFileSystemModel *model;
    QString path;
    QTimer scrollTimer;
    QList<QMetaObject::Connection> connections;
    bool following = true;
};
