/*
 * Runs a real main window over a folder of raw files and changes the dcraw path, options and
 * extensions in the middle of a load. The setters must show the new values at once, while the
 * running load still finishes whole; a second load must then use them. The steps depend on each
 * other: the folder is listed first, F5 starts the load, the changes follow while it is in
 * progress, and the reload comes only once the worker is idle.
 */
#include "windowfixture.h"

#include "collection/imageloader.h"

#include <QtTest>

using namespace windowfixture;

// The raw settings of the Options menu while the worker loads raw files: the
// entries are off, and a change made anyway reaches the worker only between
// commands.
class tst_rawsettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void changesDuringALoadWaitForTheNextCommand();

private:
    QTemporaryDir m_root;
};

// Qt Test calls this once before the tests, so isolate() has run before any window exists.
void tst_rawsettings::initTestCase()
{
    QVERIFY(m_root.isValid());
    isolate(m_root);
}

void tst_rawsettings::changesDuringALoadWaitForTheNextCommand()
{
    // Enough raw files, each converted a little slowly, for a load that lasts.
    const QString folder = m_root.filePath(QStringLiteral("raw"));
    const QStringList originals = testsupport::copyFiles(testsupport::rawDir(), folder);
    // Two further copies under new names triple the folder: 4 originals would give 12 files, named
    // like copy1-x and copy2-x.
    for (int copy = 1; copy < 3; ++copy) {
        for (const QString &original : originals)
            QVERIFY(QFile::copy(
                original, QStringLiteral("%1/copy%2-%3").arg(folder).arg(copy).arg(QFileInfo(original).fileName())));
    }
    // Counted on disk, so the expectations below follow whatever number of samples there is.
    const int files = int(QDir(folder).entryList(QDir::Files).size());
    const QString converter = m_root.filePath(QStringLiteral("slow-dcraw.sh"));
    {
        QFile script(converter);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Waits 0.2 s per call, then hands its arguments unchanged to the real dcraw. The single
        // quotes keep a path with blanks in one piece.
        script.write("#!/bin/sh\nsleep 0.2\nexec '" + QStandardPaths::findExecutable(QStringLiteral("dcraw")).toUtf8()
            + "' \"$@\"\n");
        // Closed before it is used: the script must be fully written, and Linux refuses to execute
        // a file still open for writing.
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }

    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    vorlaneWidget *v = view(window);
    vorlaneWorker *worker = v->worker();
    QVERIFY(worker->setDcrawPath(converter));
    worker->setDcrawOptions({}, true);
    v->setRawFileExts({ QStringLiteral("*.DNG"), QStringLiteral("*.dng") });
    v->changeDirs({}, { folder });
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);
    QVERIFY(waitForWorker(v));
    QCOMPARE(worker->files().fileCount(), files);

    const QList<QAction *> rawEntries { action(window, QStringLiteral("dcraw path")),
        action(window, QStringLiteral("dcraw Options")), action(window, QStringLiteral("dcraw File Extensions")) };
    // The null check comes first, so a missing menu entry fails here and the later loops can use
    // the pointers directly.
    for (QAction *entry : rawEntries)
        QVERIFY(entry && entry->isEnabled());

    // Connected before F5 so that the first signal is not missed. The count runs on: 1 after this
    // load, 2 after the reload.
    workerSignals completed(worker, &vorlaneWorker::loadCompleted);
    // The counter is shared by all loaders and keeps growing, so only differences are compared.
    const quint64 decodedBefore = imageLoader::filesDecoded();
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_F5);
    // The changes below prove something only if the load has started and is not yet over.
    QTRY_COMPARE(v->viewState(), stateLoading);
    for (QAction *entry : rawEntries)
        QVERIFY(!entry->isEnabled());

    // What the dialogs hand on, had one been open when the load began.
    const QString dcraw = QStandardPaths::findExecutable(QStringLiteral("dcraw"));
    QVERIFY(worker->setDcrawPath(dcraw));
    worker->setDcrawOptions({ QStringLiteral("-h") }, false);
    v->setRawFileExts({ QStringLiteral("*.DNG"), QStringLiteral("*.dng"), QStringLiteral("*.NEF") });
    QCOMPARE(worker->dcrawPath(), dcraw);
    QCOMPARE(worker->dcrawOptions(), QStringList { QStringLiteral("-h") });
    QVERIFY(v->rawFileExts().contains(QStringLiteral("*.NEF")));
    QVERIFY(dirModel(window)->nameFilters().contains(QStringLiteral("*.NEF")));

    // The running load finishes with the settings it started with.
    QVERIFY(waitForSignals(completed, 1, 120000));
    QCOMPARE(thumbCount(v), size_t(files));
    // One decode per file: the changes neither restarted the load nor cut it short.
    QCOMPARE(imageLoader::filesDecoded() - decodedBefore, quint64(files));
    // The entries may come back a little after loadCompleted, hence the retry.
    QTRY_VERIFY_WITH_TIMEOUT(rawEntries.first()->isEnabled(), 120000);
    QVERIFY(waitForWorker(v, 120000));
    {
        // The list is shared with the worker, so the lock is held for the whole walk.
        QMutexLocker lock(&v->collection().listMutex);
        for (const thumbnail &record : v->collection().allThumbs)
            QVERIFY2(!record.testFlag(thumbnail::LoadFailed), qPrintable(record.fileInfo.fileName()));
    }

    // The next load converts every raw file again, with the new options.
    const quint64 decodedAfterFirst = imageLoader::filesDecoded();
    worker->reload(false);
    QVERIFY(waitForSignals(completed, 2, 120000));
    QCOMPARE(imageLoader::filesDecoded() - decodedAfterFirst, quint64(files));
    QVERIFY(waitForWorker(v, 120000));
    // Read once the worker is idle. This is the conversion setup itself, whereas the getters
    // checked earlier already gave the new values during the first load.
    QCOMPARE(worker->rawConversion().options(), QStringList { QStringLiteral("-h") });
    QCOMPARE(worker->rawConversion().dcrawPath(), dcraw);
    QVERIFY(QFile::exists(worker->convertedFilePath(folder + QStringLiteral("/IMG_0001.DNG"))));
}

QTEST_MAIN(tst_rawsettings)
#include "tst_rawsettings.moc"
