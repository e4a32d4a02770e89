#include "workerharness.h"

#include "testsupport.h"

#include <QtTest>

// The command loop: posting, completion and abort signals, idle waits, stop.
class tst_worker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void threadStartsOnce();
    void abortDuringLoadGivesLoadAborted();
    void silentAbortWakesViewWithoutSignal();
    void saveSortAlwaysCompletes();
    void sortWithEveryImageHidden();
    void sortPublishesPositionsLive();
    void changeDirsAbortRestoresSelection();
    void folderChangesPostedDuringAScanMerge();
    void folderChangeIsNotLostToALaterCommand();
    void newRawOptionsClearsCacheAndSignals();
    void stopDuringLongLoadReturns();
    void manyPostAbortWaitCycles();

private:
    QTemporaryDir m_tmp;
    // Written only by initTestCase; the tests after it just read it.
    QString m_photos;
};

void tst_worker::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The cache folder is set before the first harness exists, so no worker starts with another
    // one.
    testsupport::useCacheDir(m_tmp.filePath(QStringLiteral("cache")));
    m_photos = m_tmp.filePath(QStringLiteral("photos"));
    // With few or no photos, the loads and sorts below could pass without having done real work.
    QVERIFY(testsupport::copyFiles(testsupport::photosDir(), m_photos).size() >= 30);
}

void tst_worker::threadStartsOnce()
{
    workerHarness h;
    // The spy is attached after the harness has called init() but before the first command, so the
    // count of 1 below means that the thread starts with the first command and not in init().
    QSignalSpy started(&h.worker, &QThread::started);
    QVERIFY(h.selectFolders({ m_photos }));
    h.settle();
    // Emptying the selection and filling it again gives the worker two more commands with a pause
    // between them, which must reuse the running thread.
    QVERIFY(h.selectFolders({}, { m_photos }));
    QVERIFY(h.selectFolders({ m_photos }));
    QCOMPARE(started.count(), 1);
    QCOMPARE(h.worker.files().fileCount(), QDir(m_photos).entryList(QDir::Files).size());
}

void tst_worker::abortDuringLoadGivesLoadAborted()
{
    workerHarness h;
    QVERIFY(h.selectFolders({ m_photos }));
    h.settle();
    // Abort from the worker thread itself at the first progress step, so the
    // load is certainly running when the flag is set.
    connect(
        &h.worker, &vorlaneWorker::loadingStarted, &h.worker, [&h] { h.worker.abort(); }, Qt::DirectConnection);
    h.worker.load(false);
    QVERIFY(h.waitFor(QStringLiteral("loadAborted")));
    // Waiting for loadAborted alone is not enough: a wrong loadCompleted might still be queued,
    // and the zero below would then prove nothing.
    h.settle();
    QCOMPARE(h.signals_.count(QStringLiteral("loadCompleted")), 0);
    // An aborted load forgets what it loaded, so the next load starts again.
    QVERIFY(h.worker.files().loadedFolders().isEmpty());
    QVERIFY(h.worker.files().differsFromLoaded());
}

void tst_worker::silentAbortWakesViewWithoutSignal()
{
    workerHarness h;
    QVERIFY(h.selectFolders({ m_photos }));
    h.settle();
    QSemaphore loading;
    // The worker object lives in the test's thread, so an automatic connection would queue the
    // lambda there. That thread blocks in tryAcquire without running its event loop, and the
    // release would not happen. The direct connection releases the semaphore on the emitting
    // thread.
    connect(
        &h.worker, &vorlaneWorker::loadingStarted, &h.worker, [&loading] { loading.release(); }, Qt::DirectConnection);
    h.worker.load(false);
    // A release that comes before this call is kept by the semaphore, so the order does not
    // matter. The limit makes a load that does not start fail the test instead of hanging it.
    QVERIFY(loading.tryAcquire(1, 30000));
    h.worker.waitUntilIdle();
    h.settle();
    QCOMPARE(h.signals_.count(QStringLiteral("loadAborted")), 0);
    QCOMPARE(h.signals_.count(QStringLiteral("loadCompleted")), 0);
    // Shows that queued signals did reach the log, so the two zeros above are not just a log that
    // was never delivered.
    QVERIFY(h.signals_.contains(QStringLiteral("loadingStarted")));
}

void tst_worker::saveSortAlwaysCompletes()
{
    workerHarness h;
    QVERIFY(h.selectFolders({ m_photos }));
    h.worker.saveSort();
    // The abort may land before the save begins or while it runs; saveCompleted has to come in
    // both cases.
    h.worker.abort();
    QVERIFY(h.waitFor(QStringLiteral("saveCompleted")));
    h.worker.saveSort();
    h.worker.abortSilently(false);
    // The log keeps the first save's entry, so the second save is seen as a total of 2.
    QVERIFY(h.waitFor(QStringLiteral("saveCompleted"), 2));
}

void tst_worker::sortWithEveryImageHidden()
{
    workerHarness h;
    QVERIFY(h.selectFolders({ m_photos }));
    QVERIFY(h.loadAll());
    {
        // The worker shares the set, so the field is written under listMutex. The block ends
        // before positions() is called, because that method locks the same mutex.
        QMutexLocker lock(&h.set.listMutex);
        h.set.hiddenCount = unsigned(h.set.allThumbs.size());
    }
    const auto before = h.positions();
    h.worker.sort(1);
    QVERIFY(h.waitFor(QStringLiteral("sortCompleted")));
    // The sort still reports completion, but with nothing visible it publishes no new order and
    // moves no image.
    QCOMPARE(h.signals_.count(QStringLiteral("newSort")), 0);
    QCOMPARE(h.positions(), before);
}

void tst_worker::sortPublishesPositionsLive()
{
    workerHarness h;
    QVERIFY(h.selectFolders({ m_photos }));
    QVERIFY(h.loadAll());
    h.worker.sort(5);
    QVERIFY(h.waitFor(QStringLiteral("sortCompleted")));
    // Passes 0, 5, 10, 15 and 20, then once more at the end.
    QCOMPARE(h.signals_.count(QStringLiteral("newSort")), 6);
    QCOMPARE(
        h.signals_.indexOf(QStringLiteral("sortingStarted")) < h.signals_.indexOf(QStringLiteral("newSort")), true);

    // Every image on its own cell of the map.
    const auto cells = h.positions();
    // The set drops repeated points, so the sizes match only if no two images share a cell.
    QSet<QPoint> distinct;
    for (const QPoint &cell : cells)
        distinct.insert(cell);
    QCOMPARE(distinct.size(), cells.size());
}

void tst_worker::changeDirsAbortRestoresSelection()
{
    QTemporaryDir root;
    QStringList folders;
    for (int i = 0; i < 5; ++i) {
        const QString folder = root.filePath(QStringLiteral("f%1").arg(i));
        testsupport::copyFiles(testsupport::photosDir(), folder, { QStringLiteral("k*.jpg") });
        folders << folder;
    }
    // Folders long enough to list that the abort always lands inside the command.
    for (int i = 2; i < 5; ++i) {
        // That makes 3 x 3000 = 9000 files without content, which take time to list but cost
        // little to create.
        for (int n = 0; n < 3000; ++n) {
            QFile f(folders[i] + QStringLiteral("/empty%1.jpg").arg(n));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
    }
    workerHarness h;
    QVERIFY(h.selectFolders({ folders[0], folders[1] }));
    h.settle();
    // Taken after settle(), so both values describe the finished selection of folders 0 and 1.
    const QString keyBefore = h.worker.files().folderKey();
    const int countBefore = h.worker.files().fileCount();

    // One command both removes a folder and adds three, so the abort has two kinds of change to
    // undo.
    h.worker.changeDirs({ folders[0] }, { folders[2], folders[3], folders[4] }, false);
    h.worker.abort();
    QVERIFY(h.waitFor(QStringLiteral("dirsChangeAborted")));
    h.settle();
    // This one is from selectFolders above; a second would mean that the aborted command had
    // finished as well.
    QCOMPARE(h.signals_.count(QStringLiteral("dirsChanged")), 1);
    // The removal is undone too.
    QCOMPARE(h.worker.files().folderKey(), keyBefore);
    QCOMPARE(h.worker.files().fileCount(), countBefore);
}

// A folder of 5,000 empty files, which takes a while to list.
static bool makeLongFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    for (int n = 0; n < 5000; ++n) {
        QFile f(path + QStringLiteral("/empty%1.jpg").arg(n));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

void tst_worker::folderChangesPostedDuringAScanMerge()
{
    QTemporaryDir root;
    // Long enough to list that the two changes below arrive while it runs.
    const QString big = root.filePath(QStringLiteral("big"));
    QVERIFY(makeLongFolder(big));
    QStringList small;
    for (const char *name : { "a", "b", "c" }) {
        small << root.filePath(QString::fromLatin1(name));
        testsupport::copyFiles(testsupport::photosDir(), small.last(), { QStringLiteral("k*.jpg") });
    }

    workerHarness h;
    h.worker.changeDirs({}, { big }, false);
    h.worker.changeDirs({}, { small[0], small[2] }, false);
    h.worker.changeDirs({ small[2] }, { small[1] }, false);
    h.settle();
    // Both later changes count, in order: c was added, then removed again.
    QStringList folders = h.worker.files().folders().keys();
    folders.sort();
    QCOMPARE(folders, (QStringList { small[0], small[1], big }));
}

void tst_worker::folderChangeIsNotLostToALaterCommand()
{
    QTemporaryDir root;
    // Long enough to list that the posts below arrive while it runs.
    const QString big = root.filePath(QStringLiteral("big"));
    QVERIFY(makeLongFolder(big));
    const QString small = root.filePath(QStringLiteral("small"));
    testsupport::copyFiles(testsupport::photosDir(), small, { QStringLiteral("k*.jpg") });

    workerHarness h;
    h.worker.changeDirs({}, { big }, false);
    // A session saving an arrangement just as the user picks another folder.
    h.worker.changeDirs({}, { small }, false);
    h.worker.saveSort();
    QVERIFY(h.waitFor(QStringLiteral("saveCompleted")));
    h.settle();
    // The change may have merged with the first one; either way it ran after the save.
    QCOMPARE(h.signals_.last(), QStringLiteral("dirsChanged"));
    QCOMPARE(h.signals_.count(QStringLiteral("saveCompleted")), 1);
    QStringList folders = h.worker.files().folders().keys();
    folders.sort();
    QCOMPARE(folders, (QStringList { big, small }));
}

void tst_worker::newRawOptionsClearsCacheAndSignals()
{
    workerHarness h;
    h.worker.setDcrawOptions({ QStringLiteral("-w") }, false);
    QVERIFY(h.waitFor(QStringLiteral("newRawLoaderOptionsSet")));
    // The same options again post nothing.
    h.worker.setDcrawOptions({ QStringLiteral("-w") }, false);
    h.settle();
    QCOMPARE(h.signals_.count(QStringLiteral("newRawLoaderOptionsSet")), 1);
    // Options taken without applying them post nothing either.
    h.worker.setDcrawOptions({}, true);
    h.settle();
    QCOMPARE(h.signals_.count(QStringLiteral("newRawLoaderOptionsSet")), 1);
    // The empty list shows that the options were stored, although no signal was sent.
    QCOMPARE(h.worker.dcrawOptions(), QStringList());
}

void tst_worker::stopDuringLongLoadReturns()
{
    QTemporaryDir big;
    // Enough pictures that the load is still running when stop() comes.
    for (int copy = 0; copy < 8; ++copy) {
        const QString folder = big.filePath(QStringLiteral("c%1").arg(copy));
        testsupport::copyFiles(testsupport::photosDir(), folder);
    }
    // Declared after the temporary folder and so destroyed before it, which means the worker has
    // stopped by the time the pictures are deleted.
    auto h = std::make_unique<workerHarness>();
    QStringList folders;
    for (int copy = 0; copy < 8; ++copy)
        folders << big.filePath(QStringLiteral("c%1").arg(copy));
    QVERIFY(h->selectFolders(folders));
    QSemaphore loading;
    connect(
        &h->worker, &vorlaneWorker::loadingStarted, &h->worker, [&loading] { loading.release(); },
        Qt::DirectConnection);
    h->worker.load(false);
    QVERIFY(loading.tryAcquire(1, 30000));
    h->worker.stop();
    // Checked without any wait in between, so stop() must return only after the thread has ended.
    QVERIFY(h->worker.isFinished());
    // Delivers whatever the worker queued before it ended; without this the two counts would be
    // zero in any case.
    QCoreApplication::processEvents();
    // A stopped load is silent.
    QCOMPARE(h->signals_.count(QStringLiteral("loadAborted")), 0);
    QCOMPARE(h->signals_.count(QStringLiteral("loadCompleted")), 0);
}

void tst_worker::manyPostAbortWaitCycles()
{
    // Races between posting, aborting and the idle wait show up here
    // (run it under ThreadSanitizer: make test-tsan).
    workerHarness h;
    QVERIFY(h.selectFolders({ m_photos }));
    for (int i = 0; i < 150; ++i) {
        h.worker.waitUntilIdle();
        // The command repeats every 4 rounds and the abort every 3, so 12 rounds pair each command
        // with and without an abort. The reload is aborted at i = 0 but not at i = 4, the sort at
        // i = 3 but not at i = 7.
        switch (i % 4) {
        case 0:
            h.worker.reload(false);
            break;
        case 1:
            h.worker.changeDirs({ m_photos }, { m_photos }, false);
            break;
        case 2:
            h.worker.saveSort();
            break;
        default:
            h.worker.sort(1);
            break;
        }
        if (i % 3 == 0)
            h.worker.abort();
    }
    h.worker.waitUntilIdle();
    h.settle();
    // No signals are counted, because an abort may land before, during or after its command. What
    // must hold is that every wait returns and the worker ends idle.
    QVERIFY(h.worker.isIdle());
}

QTEST_MAIN(tst_worker)
#include "tst_worker.moc"
