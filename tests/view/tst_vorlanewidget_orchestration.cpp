// The map view driving the real worker: folder changes, loads, colour sorts,
// the sort cache and aborts, observed through the view's states, texts,
// overlays and working set.

#include "view/vorlanewidget.h"

#include "collection/collectionorder.h"
#include "loadfixture.h"
#include "testsupport.h"
#include "view/vlmsgwidget.h"
#include "view/vlprogressbar.h"

#include <QLabel>
#include <QMutexLocker>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace
{

using loadFixture::countOf;
using loadFixture::mapShowsPositions;
using loadFixture::positionsOf;
using loadFixture::setOf;

// Milliseconds, so three minutes. The QTRY macros poll and stop as soon as the condition holds, so
// a passing run does not wait this long; the limit bounds a run that hangs.
constexpr int longWait = 180000;

// Every state the view reports, with the status text it reported it with.
struct stateLog {
    QList<int> states;
    QStringList texts;
    // Declared last and therefore destroyed first, so the connection is gone before the two lists
    // it writes to.
    QObject scope; // ends the connection with the log

    // Both lists are filled in the same call, at the moment of the signal, so states[i] and
    // texts[i] belong together. Attach before the first changeDirs, or the opening stateScanning
    // is not recorded.
    void attach(vorlaneWidget &view)
    {
        QObject::connect(&view, &vorlaneWidget::stateChanged, &scope, [this, &view] {
            states << int(view.viewState());
            texts << view.statusText();
        });
    }
};

std::unique_ptr<vorlaneWidget> makeView()
{
    auto view = std::make_unique<vorlaneWidget>();
    view->resize(600, 400);
    // Called by name through the meta-object. The view lives on the calling thread, so the slot
    // has run before makeView returns.
    QMetaObject::invokeMethod(view.get(), "splashWindowShown");
    return view;
}

QString progressText(vorlaneWidget &view)
{
    // Depends on the label's object name: findChild returns null when no child of the overlay
    // carries it, and the result is dereferenced at once.
    return view.progressOverlay()->findChild<QLabel *>(QStringLiteral("progressBarLabel"))->text();
}

const QString readyText = QStringLiteral("Ready...");
const QString scanningText = QStringLiteral("Scanning directories... Press ESC to abort...");
const QString awaitingText = QStringLiteral("Double click main area or press F5 to load...");
const QString moreFolders = QStringLiteral("\n\nUse CTRL- or Shift-click to add more folders.");

} // namespace

class tst_vorlanewidget_orchestration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadSortAndSave();
    void folderInformation_data();
    void folderInformation();
    void autoLoadStartsOnce();
    void diskSearchDialog();
    void abortDuringLoad();
    void abortedSortKeepsLastPositions();

private:
    // Shared by all tests of the class, which is why each test picks folder names of its own.
    photoFolders m_folders;
    // Holds the view of loadSortAndSave past the end of that test; cleanupTestCase destroys it.
    std::unique_ptr<vorlaneWidget> m_loaded;
};

void tst_vorlanewidget_orchestration::initTestCase()
{
    // Comes before anything asks for a standard location, so that caches and settings resolve to
    // Qt's test directories and not to the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folders.init());
}

void tst_vorlanewidget_orchestration::cleanupTestCase()
{
    m_loaded.reset();
}

// Drives one complete run from the scan to the saved database. Handlers collect evidence while the
// worker is busy; the states, labels, counters and finally the working set are checked once it is
// idle.
void tst_vorlanewidget_orchestration::loadSortAndSave()
{
    m_folders.freshCache();
    m_loaded = makeView();
    vorlaneWidget &view = *m_loaded;
    vorlaneWorker *worker = view.worker();
    stateLog log;
    log.attach(view);
    QSignalSpy status(&view, &vorlaneWidget::setStatusWidget);

    // The map during the load: list order, with the progress label counting.
    QStringList labels;
    int listOrderFaults = 0;
    int liveSorts = 0;
    // Context object for the handlers below, declared after the locals they capture. It is
    // destroyed before them and takes the connections along, which matters because the view
    // outlives this function.
    QObject scope;
    // The worker emits this on its own thread and scope lives on the test's thread, so the handler
    // is queued and the worker may be further on by the time it runs.
    QObject::connect(worker, &vorlaneWorker::repaintWidget, &scope, [&] {
        labels << progressText(view);
        workingSet &set = view.collection();
        QMutexLocker lock(&set.listMutex);
        int filled = 0;
        // The mapSide condition prevents a division by zero while the map has no size yet. With a
        // side of 7, entry 9 of the name list belongs in column 2 of row 1.
        for (qsizetype i = 0; i < set.byName.size() && set.mapSide > 0; ++i) {
            const unsigned row = unsigned(i / set.mapSide);
            // More names than cells: with a side of 7, entry 49 would fall in row 7, past the last
            // row.
            if (row >= set.mapSide)
                break;
            thumbnail *cell = set.mapCell(unsigned(i % set.mapSide), row);
            // An empty cell is not a fault here, since the load may not have reached that record.
            // A filled cell must hold exactly the record at the same place in the name list.
            if (cell) {
                ++filled;
                listOrderFaults += cell != set.byName.at(i);
            }
        }
        // A repaint that finds no filled cell at all counts as a fault too, so an empty map cannot
        // pass as one in list order.
        listOrderFaults += filled == 0;
    });
    QObject::connect(worker, &vorlaneWorker::newSort, &scope, [&] {
        if (view.viewState() == stateSorting && view.collection().arrangementPresent)
            ++liveSorts;
    });

    view.changeDirs({}, setOf(m_folders.photos()));
    QCOMPARE(view.viewState(), stateScanning);
    QCOMPARE(view.statusText(), scanningText);
    QTRY_COMPARE_WITH_TIMEOUT(view.viewState(), stateAwaitingLoad, longWait);
    QCOMPARE(view.statusText(), awaitingText);
    QVERIFY(!view.startOverlay()->isHidden());
    QCOMPARE(view.startOverlay()->text(), QStringLiteral("Selected folder contains 37 image files.") + moreFolders);

    QVERIFY(view.load());
    QVERIFY(!view.progressOverlay()->isHidden());
    QVERIFY(view.startOverlay()->isHidden());

    // Comparing the whole log also catches an extra, absent or swapped report. The log grows by
    // one entry at a time, so the wait ends when the eighth state, the ready after saving, has
    // arrived.
    const QList<int> expected { stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateSorting, stateReady,
        stateSaving, stateReady };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, expected, longWait);
    // The last state and the worker's idle flag are separate facts, so the end of the run is
    // awaited for both before the results are read.
    QTRY_VERIFY(worker->isIdle());
    QCOMPARE(log.texts,
        QStringList(
            { scanningText, readyText, awaitingText, QStringLiteral("loading 37 images... Press ESC to abort..."),
                QStringLiteral("sorting 37 images by color... Press ESC to abort..."), readyText,
                QStringLiteral("saving thumbs database..."), readyText }));

    // 37 images: a 7 x 7 map, so the worker asks for a repaint every 7 records and at the folder's end.
    const QRegularExpression label(QStringLiteral("^<b>Loading image (\\d+) of 37\\.\\.\\.</b>$"));
    int previous = 0;
    for (const QString &text : std::as_const(labels)) {
        const QRegularExpressionMatch match = label.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        // Equal numbers are allowed because two queued repaints can read the same label text; the
        // count must just not go backwards.
        QVERIFY(match.captured(1).toInt() >= previous);
        previous = match.captured(1).toInt();
    }
    // 37 is not a multiple of 7, so this text can come only from the repaint at the folder's end,
    // not from the one after record 35.
    QCOMPARE(labels.last(), QStringLiteral("<b>Loading image 37 of 37...</b>"));
    QCOMPARE(listOrderFaults, 0);
    // At least two training steps must have reached the view while it was sorting and an
    // arrangement existed; on failure the message prints the count.
    QVERIFY2(liveSorts >= 2, qPrintable(QString::number(liveSorts)));
    QVERIFY(view.progressOverlay()->isHidden());

    QCOMPARE(view.sortMode(), sortByColor);
    QVERIFY(mapShowsPositions(view.collection()));
    {
        workingSet &set = view.collection();
        QMutexLocker lock(&set.listMutex);
        QCOMPARE(set.allThumbs.size(), size_t(37));
        QCOMPARE(set.mapSide, 7u);
        QVERIFY(set.arrangementPresent);
        // A copy is sorted and compared with the original, so the check passes only when the set's
        // own list is already in name order.
        QList<thumbnail *> byName = set.byName;
        collectionOrder::sortByName(byName);
        QCOMPARE(set.byName, byName);
        QCOMPARE(set.byDate.size(), 37);
        QCOMPARE(set.bySize.size(), 37);
    }
    QVERIFY(!status.isEmpty());
    QCOMPARE(status.last(), QVariantList({ QStringLiteral("1"), QStringLiteral("37") }));
}

// In each row exactly one of start and message is filled. The empty one tells the test that the
// overlay in question must be hidden.
void tst_vorlanewidget_orchestration::folderInformation_data()
{
    QTest::addColumn<QList<int>>("filesPerFolder");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("message");
    QTest::newRow("one folder, one file")
        << QList<int> { 1 } << QStringLiteral("Selected folder contains one image file.") + moreFolders << QString();
    // The folder word follows the number of folders and the image word the total: 1 + 0 files in
    // two folders gives "folders" with "one image file".
    QTest::newRow("two folders, one file")
        << QList<int> { 1, 0 } << QStringLiteral("Selected folders contain one image file.") + moreFolders << QString();
    QTest::newRow("two folders, three files")
        << QList<int> { 1, 2 } << QStringLiteral("Selected folders contain 3 image files.") + moreFolders << QString();
    QTest::newRow("folder without images")
        << QList<int> { 0 } << QString() << QStringLiteral("Selected folder does not contain image files.");
    QTest::newRow("folders without images")
        << QList<int> { 0, 0 } << QString() << QStringLiteral("Selected folders do not contain image files.");
}

void tst_vorlanewidget_orchestration::folderInformation()
{
    QFETCH(QList<int>, filesPerFolder);
    QFETCH(QString, start);
    QFETCH(QString, message);
    m_folders.freshCache();
    QSet<QString> folders;
    // The row's name and the index go into the folder name, as in "one folder, one file-0", so no
    // row picks up the files of another.
    for (int i = 0; i < filesPerFolder.size(); ++i)
        folders << m_folders.folder(
            QStringLiteral("%1-%2").arg(QLatin1String(QTest::currentDataTag())).arg(i), filesPerFolder.at(i));

    auto view = makeView();
    view->changeDirs({}, folders);
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateAwaitingLoad, longWait);
    view->grab();
    // isHidden is used because the view is never shown as a window: isVisible would be false for
    // its children whatever their own setting.
    QCOMPARE(view->startOverlay()->isHidden(), start.isEmpty());
    QCOMPARE(view->messageOverlay()->isHidden(), message.isEmpty());
    if (!start.isEmpty())
        QCOMPARE(view->startOverlay()->text(), start);
    else
        QCOMPARE(view->messageOverlay()->text(), message);
}

void tst_vorlanewidget_orchestration::autoLoadStartsOnce()
{
    m_folders.freshCache();
    const QString first = m_folders.folder(QStringLiteral("auto-first"), 2);
    const QString second = m_folders.folder(QStringLiteral("auto-second"), 1);
    auto view = makeView();
    stateLog log;
    log.attach(*view);
    view->enableAutoLoad(true);
    view->changeDirs({}, setOf(first));
    // There is no stateAwaitingLoad between the scan and the load: with auto load enabled the view
    // goes on by itself.
    const QList<int> loaded { stateScanning, stateReady, stateLoading, stateSorting, stateReady, stateSaving,
        stateReady };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, loaded, longWait);
    // The first automatic load uses up the setting. The second folder therefore stops at
    // stateAwaitingLoad, and its text counts both folders, 2 + 1 images.
    QVERIFY(!view->autoLoadEnabled());
    QTRY_VERIFY(view->worker()->isIdle());

    view->changeDirs({}, setOf(second));
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateAwaitingLoad, longWait);
    QVERIFY(!view->startOverlay()->isHidden());
    QCOMPARE(view->startOverlay()->text(), QStringLiteral("Selected folders contain 3 image files.") + moreFolders);
}

void tst_vorlanewidget_orchestration::diskSearchDialog()
{
    m_folders.freshCache();
    const QString photos = m_folders.folder(QStringLiteral("search-dialog"), 3);
    const QString empty = m_folders.path(QStringLiteral("search-dialog-empty"));
    QVERIFY(QDir().mkpath(empty));
    auto view = makeView();
    const VLMsgWidget *dialog = view->messageOverlay();
    // Asks for the buttons on each call, because the dialog changes its set of buttons with its
    // text.
    auto buttonTexts = [dialog] {
        QStringList texts;
        for (const QPushButton *button : dialog->buttons())
            texts << button->text();
        return texts;
    };

    view->startDiskSearch(searchOptions());
    QCOMPARE(view->viewState(), stateSearchDialog);
    QVERIFY(view->diskSearchActive());
    QVERIFY(!dialog->isHidden());
    QCOMPARE(dialog->text(), QStringLiteral("Please select a search folder from the explorer!"));
    QCOMPARE(buttonTexts(), QStringList { "Stop" });

    view->changeDirs({}, setOf(empty));
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateSearchDialog, longWait);
    QTRY_COMPARE(dialog->text(),
        QStringLiteral("Selected folder does not contain any images.\nPlease select another search folder."));
    QCOMPARE(buttonTexts(), QStringList { "Stop" });

    // The first argument holds the folders deselected and the second those newly selected, so the
    // empty folder leaves in the same step as the photos arrive.
    view->changeDirs(setOf(empty), setOf(photos));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->text(),
        QStringLiteral("Folder contains 3 images.\n\nUse CTRL- or Shift-click to add more folders."), longWait);
    QCOMPARE(view->viewState(), stateSearchDialog);
    QCOMPARE(buttonTexts(), (QStringList { "Search images", "Stop" }));
    QVERIFY(dialog->buttons().first()->minimumWidth() >= 150);

    // "Search images" while another folder is being scanned does nothing; the
    // dialog comes back with the new count. The folder holds enough entries
    // (none of them images) that its scan is still running at the click.
    const QString noise = m_folders.path(QStringLiteral("search-dialog-noise"));
    QVERIFY(QDir().mkpath(noise));
    for (int n = 0; n < 20000; ++n) {
        QFile f(noise + QStringLiteral("/note%1.txt").arg(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    view->changeDirs({}, setOf(noise));
    // click() works on an enabled button even when it is not visible. Its handlers run before it
    // returns, so the state checked next is the one right after the click.
    dialog->buttons().first()->click();
    QCOMPARE(view->viewState(), stateScanning);
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateSearchDialog, longWait);
    QVERIFY(view->diskSearchActive());
    QCOMPARE(buttonTexts(), (QStringList { "Search images", "Stop" }));
    QCOMPARE(
        dialog->text(), QStringLiteral("Folder contains 3 images.\n\nUse CTRL- or Shift-click to add more folders."));
    view->changeDirs(setOf(noise), {});
    QTRY_VERIFY_WITH_TIMEOUT(view->worker()->isIdle(), longWait);

    // Every folder deselected: the dialog asks again.
    view->changeDirs(setOf(photos), {});
    QTRY_COMPARE_WITH_TIMEOUT(
        dialog->text(), QStringLiteral("Please select a search folder from the explorer!"), longWait);
    QCOMPARE(view->viewState(), stateSearchDialog);

    // "Stop" returns to the folders loaded before (none here).
    QSignalSpy lastLoaded(view.get(), &vorlaneWidget::lastLoadedDirs);
    // "Stop" is the last button in either set of buttons. The spy is created just before the
    // click, so earlier emissions of the signal do not count.
    dialog->buttons().last()->click();
    QCOMPARE(view->viewState(), stateReady);
    QVERIFY(!view->diskSearchActive());
    QCOMPARE(lastLoaded.size(), 1);
    QVERIFY(dialog->isHidden());
}

void tst_vorlanewidget_orchestration::abortDuringLoad()
{
    // A fresh cache makes the worker decode every file; the first repaint
    // holds it until the view has been told to abort.
    m_folders.freshCache();
    auto view = makeView();
    vorlaneWorker *worker = view->worker();
    stateLog log;
    log.attach(*view);
    const auto aborted = countOf(worker, &vorlaneWorker::loadAborted, view.get());

    QSemaphore abortSent;
    std::atomic_bool held { false };
    bool abortCalled = false;
    // Queued to the test's thread, the only one that touches abortCalled. The semaphore is
    // released after the abort, so the worker cannot resume before the request has been made.
    QObject::connect(worker, &vorlaneWorker::repaintWidget, view.get(), [&] {
        if (abortCalled)
            return;
        abortCalled = true;
        view->abortLoadOrSort();
        abortSent.release();
    });
    // Runs on the worker's thread and blocks it. Slots are invoked in the order of connection, so
    // the queued handler above is already posted when the worker stops here; the other way round
    // both would wait for the timeout.
    QObject::connect(
        worker, &vorlaneWorker::repaintWidget, view.get(),
        [&] {
            // exchange returns the old value, so the first repaint waits and later ones pass,
            // including those of the second load. The 30 second limit lets the worker go on if the
            // abort is never sent.
            if (!held.exchange(true))
                abortSent.tryAcquire(1, 30000);
        },
        Qt::DirectConnection);

    view->changeDirs({}, setOf(m_folders.photos()));
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateAwaitingLoad, longWait);
    QVERIFY(view->load());
    // After an abort the view goes straight back to stateAwaitingLoad, without a stateReady in
    // between.
    const QList<int> expected { stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateAwaitingLoad };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, expected, longWait);
    QTRY_COMPARE(*aborted, 1);
    QCOMPARE(log.texts.last(), awaitingText);
    QVERIFY(abortCalled);
    QVERIFY(view->progressOverlay()->isHidden());
    {
        workingSet &set = view->collection();
        QMutexLocker lock(&set.listMutex);
        QVERIFY(set.allThumbs.empty());
        QVERIFY(set.byName.isEmpty());
        QCOMPARE(set.mapSide, 0u);
    }
    view->grab();
    QVERIFY(!view->startOverlay()->isHidden());

    // The aborted load forgot its folders, so loading again starts over;
    // closing the view in the middle stops the worker without a signal.
    // The log, not a poll: the load may pass through its state between two polls.
    log.states.clear();
    QVERIFY(view->load());
    QTRY_VERIFY_WITH_TIMEOUT(log.states.contains(stateLoading), longWait);
    // Ends the connections that have the view as their context while the semaphore and flags they
    // capture still exist.
    view.reset();
}

void tst_vorlanewidget_orchestration::abortedSortKeepsLastPositions()
{
    m_folders.freshCache();
    const QString folder = m_folders.folder(QStringLiteral("sort-abort"), 12);
    auto view = makeView();
    vorlaneWorker *worker = view->worker();
    stateLog log;
    log.attach(*view);
    const auto sortAborted = countOf(worker, &vorlaneWorker::sortAborted, view.get());
    const auto saving = countOf(worker, &vorlaneWorker::savingStarted, view.get());

    // On the worker thread: abort at the first training step and remember
    // the positions of every step.
    std::mutex positionsMutex;
    QMap<QString, QPoint> lastPositions;
    std::atomic_int steps { 0 };
    // The direct connection keeps the worker inside this handler, so the arrangement is read at
    // the very step that was announced and not at some later one.
    QObject::connect(
        worker, &vorlaneWorker::newSort, view.get(),
        [&] {
            // The old value is zero for the first step alone, so the abort is requested once.
            // Steps that still follow overwrite lastPositions, and the last one counts.
            if (steps++ == 0)
                worker->abort();
            const QMap<QString, QPoint> cells = positionsOf(view->collection());
            std::lock_guard<std::mutex> lock(positionsMutex);
            lastPositions = cells;
        },
        Qt::DirectConnection);

    view->changeDirs({}, setOf(folder));
    QTRY_COMPARE_WITH_TIMEOUT(view->viewState(), stateAwaitingLoad, longWait);
    QVERIFY(view->load());
    const QList<int> expected { stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateSorting, stateReady };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, expected, longWait);
    QTRY_VERIFY(worker->isIdle());
    // Delivers signals already queued for this thread. Without it a savingStarted still waiting in
    // the queue would be overlooked by the check for zero.
    QCoreApplication::processEvents();
    QCOMPARE(*sortAborted, 1);
    QCOMPARE(*saving, 0);
    QCOMPARE(log.states, expected);

    QMap<QString, QPoint> last;
    {
        std::lock_guard<std::mutex> lock(positionsMutex);
        last = lastPositions;
    }
    // Ensures that the comparison below is between twelve real positions and not between two empty
    // maps.
    QCOMPARE(last.size(), 12);
    QCOMPARE(positionsOf(view->collection()), last);
    QVERIFY(view->collection().arrangementPresent);
    QVERIFY(mapShowsPositions(view->collection()));

    // Shown: every image is on the plane at zoom 1.
    view->grab();
    workingSet &set = view->collection();
    QMutexLocker lock(&set.listMutex);
    for (const thumbnail &t : set.allThumbs)
        QVERIFY(t.testFlag(thumbnail::OnScreen));
}

QTEST_MAIN(tst_vorlanewidget_orchestration)
#include "tst_vorlanewidget_orchestration.moc"
