#pragma once

#include "app/startup.h"
#include "app/vorlanemainwindow.h"
#include "collection/vorlaneworker.h"
#include "panels/previewcanvas.h"
#include "panels/vlinfowidget.h"
#include "panels/vlstatuswidget.h"
#include "panels/vltreeview.h"
#include "view/vorlanewidget.h"

#include "testsupport.h"

#include <QAction>
#include <QColor>
#include <QDockWidget>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Shared set-up of the main window tests: settings and caches in a private
// folder, and the window's parts found the way a style sheet finds them.
namespace windowfixture
{

// Settings in test mode, stored below `root`; caches there too. Call before
// the first window is made.
inline void isolate(const QTemporaryDir &root)
{
    startup::setIdentity();
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath(QStringLiteral("config")));
    testsupport::useCacheDir(root.filePath(QStringLiteral("cache")));
}

// Forgets everything an earlier test function stored.
inline void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}

// The file the window reads and writes.
inline QString settingsFile()
{
    return QSettings().fileName();
}

inline vorlaneWidget *view(const QWidget &window)
{
    return window.findChild<vorlaneWidget *>(QStringLiteral("sortWidget"));
}
inline VLTreeView *explorer(const QWidget &window)
{
    return window.findChild<VLTreeView *>(QStringLiteral("folderView"));
}
inline QFileSystemModel *dirModel(const QWidget &window)
{
    return qobject_cast<QFileSystemModel *>(explorer(window)->model());
}
inline PreviewCanvas *preview(const QWidget &window)
{
    return window.findChild<PreviewCanvas *>(QStringLiteral("canvasView"));
}
inline VLInfoWidget *infoPanel(const QWidget &window)
{
    return window.findChild<VLInfoWidget *>(QStringLiteral("infoView"));
}
inline VLStatusWidget *statusPanel(const QWidget &window)
{
    return window.findChild<VLStatusWidget *>(QStringLiteral("statusView"));
}
inline QWidget *searchPanel(const QWidget &window)
{
    return window.findChild<QWidget *>(QStringLiteral("searchView"));
}

inline QAction *action(const QWidget &window, const QString &text)
{
    const QList<QAction *> actions = window.findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

inline QDockWidget *dock(const QWidget &window, const QString &title)
{
    const QList<QDockWidget *> docks = window.findChildren<QDockWidget *>();
    for (QDockWidget *d : docks) {
        if (d->windowTitle() == title)
            return d;
    }
    return nullptr;
}

// Texts of the entries of a menu or tool bar, separators as empty texts.
inline QStringList entryTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (const QAction *a : actions)
        texts << (a->isSeparator() ? QString() : a->text());
    return texts;
}

// Small pictures of clearly different colours, as the map needs them.
inline QStringList makeImages(const QString &folder, int count, int hueOffset = 0)
{
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((hueOffset + i * 47) % 360, 200, 60 + (i * 37) % 180));
        const QString path = folder + QStringLiteral("/image%1.png").arg(i, 3, 10, QLatin1Char('0'));
        image.save(path, "PNG");
        paths << path;
    }
    return paths;
}

// The worker has run everything posted so far and its signals are out. Only
// meaningful once a signal of the last command was seen: right after a post
// the worker may still report idle from before.
inline bool waitForWorker(vorlaneWidget *view, int timeoutMs = 60000)
{
    const bool idle
        = QTest::qWaitFor([view] { return !view->worker()->isRunning() || view->worker()->isIdle(); }, timeoutMs);
    // Deliver what it sent before.
    QCoreApplication::sendPostedEvents();
    return idle;
}

// Counts a signal of the worker on the GUI thread. (QSignalSpy records on the
// emitting thread, which would race with the test reading it.)
class workerSignals : public QObject
{
public:
    template<typename Signal> workerSignals(const vorlaneWorker *worker, Signal signal)
    {
        connect(
            worker, signal, this, [this] { ++count; }, Qt::QueuedConnection);
    }
    qsizetype size() const { return count; }
    bool isEmpty() const { return count == 0; }
    void clear() { count = 0; }

private:
    qsizetype count = 0;
};

// Waits until `count` signals were seen in all; one that came before the call counts.
inline bool waitForSignals(const workerSignals &seen, qsizetype count, int timeoutMs = 30000)
{
    return QTest::qWaitFor([&seen, count] { return seen.size() >= count; }, timeoutMs);
}

// The folders the worker's list holds once the last command has run (the
// list is the worker's while it runs). Only after that command's signal was seen.
inline QStringList workerFolders(vorlaneWidget *view)
{
    if (!waitForWorker(view))
        return { QStringLiteral("<worker busy>") };
    return view->worker()->files().folders().keys();
}

// Images in the working set, read under its lock.
inline size_t thumbCount(vorlaneWidget *view)
{
    QMutexLocker lock(&view->collection().listMutex);
    return view->collection().allThumbs.size();
}

} // namespace windowfixture
