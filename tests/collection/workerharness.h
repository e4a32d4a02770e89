/*
 * Joins a worker to a working set and turns its signals into a list of names that tests can count
 * and order. The helpers post a command and then run the event loop until the expected name
 * arrives, so they belong on the thread that built the harness. The log is never cleared; helpers
 * therefore note the count before posting and wait for one more. The set is shared with the
 * worker's thread, so the helpers that touch it hold its listMutex. Folders have to be selected
 * before a load has anything to read.
 */
#pragma once

#include "collection/collectionorder.h"
#include "collection/vorlaneworker.h"
#include "collection/workingset.h"

#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <QtTest>

// The worker with a working set, as the view owns them, plus a log of the
// worker's signals in the order they arrived (queued onto the test's thread,
// as the view receives them).
class workerHarness : public QObject
{

public:
    workerHarness()
    {
        worker.init(&set);
        // Makes one slot per signal name. The slot keeps only the pointer, which is enough because
        // the names are string literals. With this as context object, signals emitted on the
        // worker's thread are queued to the test's thread, so signals_ needs no lock.
        const auto log = [this](const char *name) { return [this, name] { signals_ << QString::fromLatin1(name); }; };
        connect(&worker, &vorlaneWorker::repaintWidget, this, log("repaintWidget"));
        connect(&worker, &vorlaneWorker::loadingStarted, this, log("loadingStarted"));
        connect(&worker, &vorlaneWorker::loadingThumbsDBStarted, this, log("loadingThumbsDBStarted"));
        connect(&worker, &vorlaneWorker::loadingThumbsDBCompleted, this, log("loadingThumbsDBCompleted"));
        connect(&worker, &vorlaneWorker::loadAborted, this, log("loadAborted"));
        connect(&worker, &vorlaneWorker::loadCompleted, this, log("loadCompleted"));
        connect(&worker, &vorlaneWorker::loadSimilarAborted, this, log("loadSimilarAborted"));
        connect(&worker, &vorlaneWorker::loadSimilarCompleted, this, log("loadSimilarCompleted"));
        connect(&worker, &vorlaneWorker::sortingStarted, this, log("sortingStarted"));
        connect(&worker, &vorlaneWorker::newSort, this, log("newSort"));
        connect(&worker, &vorlaneWorker::sortAborted, this, log("sortAborted"));
        connect(&worker, &vorlaneWorker::sortCompleted, this, log("sortCompleted"));
        connect(&worker, &vorlaneWorker::loadSortCompleted, this, log("loadSortCompleted"));
        connect(&worker, &vorlaneWorker::savingStarted, this, log("savingStarted"));
        connect(&worker, &vorlaneWorker::saveCompleted, this, log("saveCompleted"));
        connect(&worker, &vorlaneWorker::newRawLoaderOptionsSet, this, log("newRawLoaderOptionsSet"));
        connect(&worker, &vorlaneWorker::dirsChanged, this, log("dirsChanged"));
        connect(&worker, &vorlaneWorker::dirsChangeAborted, this, log("dirsChangeAborted"));
    }

    // Stops the thread while the set, the log and the connections still exist.
    ~workerHarness() override { worker.stop(); }

    // Waits until `name` has arrived `count` times in all.
    bool waitFor(const QString &name, int count = 1, int timeoutMs = 60000)
    {
        // qWait runs the event loop, and that is what delivers the queued signals; a plain sleep
        // would wait for nothing. A name already logged often enough returns at once, and one that
        // never comes gives false after the timeout.
        QDeadlineTimer deadline(timeoutMs);
        while (signals_.count(name) < count && !deadline.hasExpired())
            QTest::qWait(5);
        return signals_.count(name) >= count;
    }

    // Lets queued signals arrive once the worker is idle.
    void settle()
    {
        QTRY_VERIFY_WITH_TIMEOUT(worker.isIdle(), 60000);
        // The worker can queue a last signal just before it turns idle, after the final round of
        // events in the wait above, so events are handled once more.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

    bool selectFolders(const QStringList &add, const QStringList &remove = {}, bool recursive = false)
    {
        // After one earlier selection the count is 1, so this call waits for 2 and cannot be
        // satisfied by the old entry.
        const int before = signals_.count(QStringLiteral("dirsChanged"));
        worker.changeDirs(
            QSet<QString>(remove.cbegin(), remove.cend()), QSet<QString>(add.cbegin(), add.cend()), recursive);
        return waitFor(QStringLiteral("dirsChanged"), before + 1);
    }

    // A full load, finished as the view finishes it: name order built.
    bool loadAll(bool reload = false)
    {
        const int before = signals_.count(QStringLiteral("loadCompleted"));
        if (reload)
            worker.reload(false);
        else
            worker.load(false);
        // Only loadCompleted counts, so a load that is aborted runs into the timeout and gives
        // false.
        if (!waitFor(QStringLiteral("loadCompleted"), before + 1))
            return false;
        QMutexLocker lock(&set.listMutex);
        collectionOrder::sortByName(set.byName);
        return true;
    }

    bool sortAndSave()
    {
        // Both counts are read before anything is posted. The save is posted only once the sort
        // has reported completion, so it cannot overtake or cut into it.
        const int sorted = signals_.count(QStringLiteral("sortCompleted"));
        const int saved = signals_.count(QStringLiteral("saveCompleted"));
        worker.sort(1);
        if (!waitFor(QStringLiteral("sortCompleted"), sorted + 1))
            return false;
        worker.saveSort();
        return waitFor(QStringLiteral("saveCompleted"), saved + 1);
    }

    // Path to cell of every record.
    QMap<QString, QPoint> positions()
    {
        // Copies the cells under the lock, so the result is a snapshot that can be compared with a
        // later one. Keying by path makes the comparison independent of the order of the records.
        QMutexLocker lock(&set.listMutex);
        QMap<QString, QPoint> cells;
        for (const thumbnail &record : set.allThumbs)
            cells.insert(record.fileInfo.absoluteFilePath(), QPoint(record.gridX, record.gridY));
        return cells;
    }

    // Declared before the worker and so destroyed after it; the worker was given a pointer to this
    // set.
    workingSet set;
    vorlaneWorker worker;
    QStringList signals_;
};
