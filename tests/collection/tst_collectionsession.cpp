// The collection session without a window, on the real worker: folder
// changes, loads, colour sorts, the sort cache, disk searches and aborts,
// observed through its states, texts, signals and working set.

#include "collection/collectionsession.h"

#include "collection/collectionorder.h"
#include "loadfixture.h"
#include "photoservicetestserver.h"
#include "testsupport.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <memory>
#include <utility>

namespace
{

using loadFixture::countOf;
using loadFixture::mapShowsPositions;
using loadFixture::positionsOf;
using loadFixture::setOf;

// Upper bound in milliseconds, three minutes, for the waits on the worker. Each wait ends as soon
// as its condition holds, so the size of the bound costs time only when a test fails.
constexpr int longWait = 180000;

// Every state the session reports, with the status text it reported it with.
struct stateLog {
    QList<int> states;
    QStringList texts;
    QObject scope; // ends the connection with the log

    // Both values are read back from the session inside the slot, so entry n of texts always
    // belongs to entry n of states. The connection must be made before the first action, or the
    // opening states are missing from the list.
    void attach(collectionSession &session)
    {
        QObject::connect(&session, &collectionSession::stateChanged, &scope, [this, &session] {
            states << session.state();
            texts << session.statusText();
        });
    }
};

// What a view does with the arrangement reports: the map shows the positions.
void placeOnArrangement(collectionSession &session, QObject *scope)
{
    // The flag and the map change under one hold of listMutex, so other code that takes the mutex
    // never sees an arrangement marked present without its map. placeMap is called with the mutex
    // already held.
    auto place = [&session] {
        QMutexLocker lock(&session.collection().listMutex);
        session.collection().arrangementPresent = true;
        session.placeMap();
    };
    // The loop deduces one pointer type for the whole list, so these four signals must keep the
    // same signature. The connections last until scope is destroyed, which lets the caller decide
    // how long the view's part is played.
    for (auto signal : { &collectionSession::arrangementStep, &collectionSession::arrangementCompleted,
             &collectionSession::arrangementLoaded, &collectionSession::arrangementShown })
        QObject::connect(&session, signal, scope, place);
}

// The texts of the dialog the session asks for, and whether it offers the search.
struct dialogLog {
    QStringList texts;
    QList<bool> offers;
    QObject scope;

    void attach(collectionSession &session)
    {
        QObject::connect(
            &session, &collectionSession::searchDialogRequested, &scope, [this](const QString &text, bool offerSearch) {
                texts << text;
                offers << offerSearch;
            });
    }
    // Only the latest request counts, and no request at all counts as no offer. Clearing offers
    // therefore makes a wait on this ignore the dialogs that came before.
    bool offersSearch() const { return !offers.isEmpty() && offers.last(); }
};

// Written out in full and compared literally with statusText(), so a change of wording in the
// session has to be repeated here.
const QString readyText = QStringLiteral("Ready...");
const QString scanningText = QStringLiteral("Scanning directories... Press ESC to abort...");
const QString awaitingText = QStringLiteral("Double click main area or press F5 to load...");

} // namespace

// Qt Test runs the slots in the order they are declared, and the first three cases depend on it.
// loadSortAndSave leaves its session in m_loaded and its saved cache behind; the two cases after
// it go on from them without calling freshCache(). The later loading cases each begin with a fresh
// cache and a session of their own.
class tst_collectionsession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loadSortAndSave();
    void sameFoldersAgainStayReady();
    void secondSessionRestoresArrangement();
    void folderChangeDuringScanDoesNotBlock();
    void abortedLoadStartsOver();
    void loadInListOrderThenFindDuplicates();
    void diskSearchPlainAndByExample();
    void diskSearchFindingNothing();
    void statusAfterSearchKeepsItsFolders();
    void internetSearchesTellWhatIsShown();
    void sortingText_data();
    void sortingText();

private:
    photoFolders m_folders;
    // Null until loadSortAndSave has made it. The two cases that use it check it first, so running
    // one of them alone fails at that check instead of using a null pointer.
    std::unique_ptr<collectionSession> m_loaded;
};

void tst_collectionsession::initTestCase()
{
    // Turns the standard locations to Qt's test directories before any session asks for one, so a
    // run neither reads nor changes the user's own settings and caches.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folders.init());
}

void tst_collectionsession::cleanupTestCase()
{
    // Does nothing when loadSortAndSave did not run and the pointer is still null.
    m_loaded.reset();
}

// One load from a fresh cache, followed through its whole cycle: scan, load, colour sort, save.
void tst_collectionsession::loadSortAndSave()
{
    m_folders.freshCache();
    m_loaded = std::make_unique<collectionSession>();
    collectionSession &session = *m_loaded;
    QObject scope;
    placeOnArrangement(session, &scope);
    // The log and the spies are connected before the first changeDirs(), because the expected
    // lists below begin with the very first state and the first sort request.
    stateLog log;
    log.attach(session);
    QSignalSpy status(&session, &collectionSession::setStatusWidget);
    QSignalSpy folderInformation(&session, &collectionSession::folderInformationRequested);
    QSignalSpy progress(&session, &collectionSession::loadProgressed);
    QSignalSpy orders(&session, &collectionSession::sortModeRequested);
    QSignalSpy steps(&session, &collectionSession::arrangementStep);
    QSignalSpy completed(&session, &collectionSession::arrangementCompleted);

    session.changeDirs({}, setOf(m_folders.photos()));
    // Compared without a wait: changeDirs() has to switch the state and text itself, before any
    // event from the worker is handled.
    QCOMPARE(session.state(), int(stateScanning));
    QCOMPARE(session.statusText(), scanningText);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateAwaitingLoad), longWait);
    QCOMPARE(session.statusText(), awaitingText);
    QCOMPARE(folderInformation.size(), 1);
    QCOMPARE(session.files().fileCount(), 37);

    // Created only now, so that the count of one belongs to load() alone and leaves out whatever
    // the scan reported.
    QSignalSpy progressStarted(&session, &collectionSession::progressStarted);
    QVERIFY(session.load());
    QCOMPARE(progressStarted.size(), 1);
    QVERIFY(session.loadPosted());
    // A load shows the colour map.
    QCOMPARE(orders.first(), QVariantList({ int(sortByColor), true }));

    // Ready appears three times: after the scan, after the sort and after the save. Comparing the
    // whole list, not just the last state, also catches a step that is missing, repeated or out of
    // order.
    const QList<int> expected { stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateSorting, stateReady,
        stateSaving, stateReady };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, expected, longWait);
    // The state list can be complete while the worker is still finishing its last job, so idleness
    // is awaited separately before the results are read.
    QTRY_VERIFY(session.worker().isIdle());
    QCOMPARE(log.texts,
        QStringList(
            { scanningText, readyText, awaitingText, QStringLiteral("loading 37 images... Press ESC to abort..."),
                QStringLiteral("sorting 37 images by color... Press ESC to abort..."), readyText,
                QStringLiteral("saving thumbs database..."), readyText }));
    // Set directly after load() above, and cleared again by the time the run is over.
    QVERIFY(!session.loadPosted());

    // 37 images: a 7 x 7 map, a report every 7 records and at the folder's end, counting up.
    QVERIFY(!progress.isEmpty());
    // Starting from 0 lets the first report pass. Equal neighbours are accepted, a falling count
    // is not, and the value left after the loop is the last report, which must cover all 37
    // images.
    unsigned previous = 0;
    for (const QList<QVariant> &report : std::as_const(progress)) {
        QVERIFY(report.first().toUInt() >= previous);
        previous = report.first().toUInt();
    }
    QCOMPARE(previous, 37u);
    // How many steps the sort reports is not fixed here, only that there are at least two; the
    // message prints the actual number when the check fails.
    QVERIFY2(steps.size() >= 2, qPrintable(QString::number(steps.size())));
    QCOMPARE(completed.size(), 1);

    QVERIFY(session.shown() == collectionSource::Folders);
    QVERIFY(!session.inetMode());
    QVERIFY(!session.similarityMode());
    QVERIFY(mapShowsPositions(session.collection()));
    {
        workingSet &set = session.collection();
        // The working set is shared with the worker's thread, so its lists are read under
        // listMutex. The enclosing block gives the mutex back before the test goes on.
        QMutexLocker lock(&set.listMutex);
        QCOMPARE(set.allThumbs.size(), size_t(37));
        // A side of 6 gives 36 cells, one too few for 37 images; a side of 7 gives 49 and leaves
        // 12 empty.
        QCOMPARE(set.mapSide, 7u);
        QVERIFY(set.arrangementPresent);
        // Sorting works on a copy of the list, so the set keeps its own order. If the sorted copy
        // equals the original, the set was in name order already. The lists hold pointers, so
        // equality means the same records in the same places.
        QList<thumbnail *> byName = set.byName;
        collectionOrder::sortByName(byName);
        QCOMPARE(set.byName, byName);
        QCOMPARE(set.byDate.size(), 37);
        QCOMPARE(set.bySize.size(), 37);
    }
    // The first text is the number of folders, the second the number of images.
    QCOMPARE(status.last(), QVariantList({ QStringLiteral("1"), QStringLiteral("37") }));
}

// Goes on with the loaded session: choosing again what is already shown must cost a scan and
// nothing more.
void tst_collectionsession::sameFoldersAgainStayReady()
{
    QVERIFY(m_loaded);
    collectionSession &session = *m_loaded;
    const QMap<QString, QPoint> before = positionsOf(session.collection());
    stateLog log;
    log.attach(session);
    // Counts through a shared counter, read later as *loads, how often the worker starts to load.
    // The session log alone would not show a load that left the state unchanged.
    const auto loads = countOf(&session.worker(), &vorlaneWorker::loadingStarted, &session);
    QSignalSpy status(&session, &collectionSession::setStatusWidget);
    QSignalSpy hidden(&session, &collectionSession::imagesHidden);
    QSignalSpy reset(&session, &collectionSession::collectionReset);

    // The same folder is removed and added in one call, so the set of folders ends up as it was.
    // The worker still scans, but neither a load nor a reset may follow.
    session.changeDirs(setOf(m_folders.photos()), setOf(m_folders.photos()));
    QTRY_COMPARE_WITH_TIMEOUT(log.states, QList<int>({ stateScanning, stateReady }), longWait);
    QTRY_VERIFY(session.worker().isIdle());
    // Delivers signals that the worker queued before it went idle. Without this, a late load,
    // reset or state change would slip past the checks that follow.
    QCoreApplication::processEvents();
    QCOMPARE(*loads, 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(log.states, QList<int>({ stateScanning, stateReady }));
    QCOMPARE(status.last(), QVariantList({ QStringLiteral("1"), QStringLiteral("37") }));
    QCOMPARE(hidden.last(), QVariantList({ QStringLiteral("0") }));
    // The positions are compared by image, so a map that was rebuilt with the same images in other
    // cells would fail here.
    QCOMPARE(positionsOf(session.collection()), before);
    // Nothing is waiting to be loaded, which load() reports by returning false.
    QVERIFY(!session.load());
}

// A new session on the same folder has to take the arrangement from the cache saved by the first
// one, cell for cell, without sorting.
void tst_collectionsession::secondSessionRestoresArrangement()
{
    QVERIFY(m_loaded);
    const QMap<QString, QPoint> arranged = positionsOf(m_loaded->collection());
    // Makes sure the reference is complete; otherwise two empty or partial maps could agree
    // further down.
    QCOMPARE(arranged.size(), 37);

    collectionSession session;
    QObject scope;
    placeOnArrangement(session, &scope);
    stateLog log;
    log.attach(session);
    QSignalSpy shown(&session, &collectionSession::arrangementShown);
    const auto sorts = countOf(&session.worker(), &vorlaneWorker::sortingStarted, &session);
    session.changeDirs({}, setOf(m_folders.photos()));
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateAwaitingLoad), longWait);
    QVERIFY(session.load());
    // Compared with the first load, Sorting and Saving are missing: loading leads straight to
    // Ready.
    const QList<int> expected { stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateReady };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, expected, longWait);
    QTRY_VERIFY(session.worker().isIdle());
    QCoreApplication::processEvents();
    // Repeated after the worker is idle and the queue is empty, since the wait above would also
    // succeed just before an unwanted sixth state arrived.
    QCOMPARE(log.states, expected);
    QCOMPARE(*sorts, 0);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(positionsOf(session.collection()), arranged);
    QVERIFY(mapShowsPositions(session.collection()));
}

void tst_collectionsession::folderChangeDuringScanDoesNotBlock()
{
    m_folders.freshCache();
    const QString photos = m_folders.folder(QStringLiteral("change-photos"), 2);
    // A tree whose recursive scan lasts long enough to be caught running.
    const QString tree = m_folders.path(QStringLiteral("change-tree"));
    // Makes 8000 folders with one subfolder each, d0/e to d7999/e, so a recursive scan has 16000
    // directories to visit below the tree.
    for (int i = 0; i < 8000; ++i)
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/d%1/e").arg(i)));

    collectionSession session;
    session.enableRecursiveLoad(true);
    vorlaneWorker *worker = &session.worker();
    QObject scope;
    // The second change is posted from the end of the first, while its cycle runs.
    int ends = 0;
    // A direct connection runs the lambda in the emitting thread before the emit returns, so the
    // second change is posted before the worker can go idle. ends is 0 only at the first end; the
    // end of the tree scan finds 1 and posts nothing, which stops the chain after two changes.
    QObject::connect(
        worker, &vorlaneWorker::dirsChanged, &scope,
        [&] {
            if (ends++ == 0)
                worker->changeDirs({}, setOf(tree), true);
        },
        Qt::DirectConnection);
    // Queued after the session's own slot: what the session left when it returned.
    QList<bool> busyAfterSession;
    QList<int> stateAfterSession;
    // Relies on the session's slot having been connected earlier: queued calls to one thread are
    // delivered in the order they were posted. The lists then take one entry for each end of a
    // folder change.
    QObject::connect(
        worker, &vorlaneWorker::dirsChanged, &scope,
        [&] {
            busyAfterSession << !worker->isIdle();
            stateAfterSession << session.state();
        },
        Qt::QueuedConnection);

    session.changeDirs({}, setOf(photos));
    QTRY_COMPARE_WITH_TIMEOUT(stateAfterSession.size(), 2, longWait);
    // The session did not wait for the tree scan, and kept showing the scan.
    QCOMPARE(busyAfterSession, QList<bool>({ true, false }));
    // At the first end the tree scan is still under way, so the session must go on showing
    // Scanning. Only the second end may bring it to AwaitingLoad.
    QCOMPARE(stateAfterSession.first(), int(stateScanning));
    QCOMPARE(session.state(), int(stateAwaitingLoad));
    QVERIFY(session.files().folders().contains(photos));
    // The last folder made, two levels down: the change posted during the first cycle was scanned
    // recursively, and the photos folder from the first change was kept beside it.
    QVERIFY(session.files().folders().contains(tree + QStringLiteral("/d7999/e")));
}

void tst_collectionsession::abortedLoadStartsOver()
{
    // A fresh cache makes the worker decode every file; the first report of
    // progress aborts the load, and the worker waits for that at its first repaint.
    m_folders.freshCache();
    collectionSession session;
    stateLog log;
    log.attach(session);
    QSignalSpy reset(&session, &collectionSession::collectionReset);
    QSemaphore abortSent;
    // Atomic because the direct connection below reads and sets it in whichever thread emits the
    // repaint. exchange() returns the old value, so exactly one caller sees false and waits.
    std::atomic_bool held { false };
    bool abortCalled = false;
    // Later reports return early, so abort() is called once and the semaphore is released once,
    // after the abort has been sent.
    QObject::connect(&session, &collectionSession::loadProgressed, &session, [&] {
        if (std::exchange(abortCalled, true))
            return;
        session.abort();
        abortSent.release();
    });
    // Direct, so it blocks the emitting thread itself. Without this hold a quick load could be
    // over before the abort arrived, and the case would test nothing. The wait ends after 30
    // seconds at the latest, so a missing progress report leads to a failed check and not to a
    // hang.
    QObject::connect(
        &session.worker(), &vorlaneWorker::repaintWidget, &session,
        [&] {
            if (!held.exchange(true))
                abortSent.tryAcquire(1, 30000);
        },
        Qt::DirectConnection);

    session.changeDirs({}, setOf(m_folders.photos()));
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateAwaitingLoad), longWait);
    QVERIFY(session.load());
    // Loading is followed directly by AwaitingLoad: an aborted load reaches neither the sort nor
    // Ready.
    const QList<int> expected { stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateAwaitingLoad };
    QTRY_COMPARE_WITH_TIMEOUT(log.states, expected, longWait);
    QVERIFY(abortCalled);
    QCOMPARE(log.texts.last(), awaitingText);
    QCOMPARE(reset.size(), 2); // at the load's start and after its abort
    {
        workingSet &set = session.collection();
        QMutexLocker lock(&set.listMutex);
        // The records loaded before the abort must be gone from the owning list and from the name
        // order alike.
        QVERIFY(set.allThumbs.empty());
        QVERIFY(set.byName.isEmpty());
    }
    // The aborted load forgot its folders, so loading again starts over.
    log.states.clear();
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
    // Returns true here, unlike in sameFoldersAgainStayReady, because the folders count as not
    // loaded again although they are still chosen.
    QVERIFY(session.load());
    QTRY_VERIFY_WITH_TIMEOUT(log.states.contains(stateLoading), longWait);
}

void tst_collectionsession::loadInListOrderThenFindDuplicates()
{
    m_folders.freshCache();
    const QString photos = m_folders.folder(QStringLiteral("duplicates-run"), 3);
    const QString first = QDir(photos).entryList(QDir::Files, QDir::Name).first();
    // A copy of the first of the three photos makes four files with exactly one pair among them.
    // The prefix zz puts the copy last by name.
    QVERIFY(QFile::copy(photos + QLatin1Char('/') + first, photos + QStringLiteral("/zz-copy.jpg")));
    collectionSession session;
    stateLog log;
    log.attach(session);
    QSignalSpy unarranged(&session, &collectionSession::shownUnarranged);
    QSignalSpy steps(&session, &collectionSession::arrangementStep);

    // Read only: the records come unarranged, and no arrangement is trained or stored.
    session.changeDirs({}, setOf(photos));
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateAwaitingLoad), longWait);
    QVERIFY(session.load(afterLoad::ListOrder));
    QTRY_COMPARE_WITH_TIMEOUT(
        log.states, QList<int>({ stateScanning, stateReady, stateAwaitingLoad, stateLoading, stateReady }), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
    QCoreApplication::processEvents();
    // Counted again after the queue is empty: a sixth state would mean that a sort or a save
    // followed after all.
    QCOMPARE(log.states.size(), 5);
    QCOMPARE(unarranged.size(), 1);
    // The argument is false for a plain list; the search by example further down gets true for its
    // ranked results.
    QCOMPARE(unarranged.first(), QVariantList({ false }));
    QCOMPARE(steps.size(), 0);

    QSignalSpy found(&session, &collectionSession::duplicatesFound);
    session.findDuplicates(duplicateFinder::options());
    QCOMPARE(session.state(), int(stateFindingDuplicates));
    QVERIFY(found.wait(longWait));
    // A reference to the worker's own result, so it is read completely before new work is posted
    // below.
    const duplicateSearch::result &result = session.worker().duplicateResult();
    QCOMPARE(result.candidates.size(), size_t(4));
    QCOMPARE(result.groups.size(), size_t(1));
    QStringList members;
    // Members carry an index into candidates and no path of their own, so the index is valid only
    // together with the result it came from.
    for (const duplicateMember &member : result.groups.front().members)
        members << QFileInfo(result.candidates[member.index].path).fileName();
    // The order inside a group depends on which file is judged best, which is not the subject
    // here, so the names are sorted first.
    members.sort();
    QCOMPARE(members, QStringList({ first, QStringLiteral("zz-copy.jpg") }));

    // The next load of the program arranges again.
    const QString more = m_folders.folder(QStringLiteral("duplicates-more"), 2);
    session.changeDirs({}, setOf(more));
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateAwaitingLoad), longWait);
    QVERIFY(session.load());
    // The first load never reached Saving, as its full state list showed, so an old entry in the
    // log cannot satisfy this wait.
    QTRY_VERIFY_WITH_TIMEOUT(log.states.contains(stateSaving), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
}

void tst_collectionsession::diskSearchPlainAndByExample()
{
    m_folders.freshCache();
    const QString photos = m_folders.folder(QStringLiteral("search-run"), 4);
    collectionSession session;
    // The result counts the main window hands over from its internet settings.
    session.setSearchOptions(QString(), 150, 450, 50);
    dialogLog dialog;
    dialog.attach(session);
    QSignalSpy orders(&session, &collectionSession::sortModeRequested);

    // A plain search loads the folder through the filters and sorts by colour.
    session.startDiskSearch(searchOptions());
    // The search opens its dialog at once, before a folder is known. The folder change that
    // follows replaces the request with one that offers the search.
    QCOMPARE(session.state(), int(stateSearchDialog));
    QVERIFY(session.search() == searchStep::DiskSearch);
    QCOMPARE(dialog.texts.last(), QStringLiteral("Please select a search folder from the explorer!"));
    session.changeDirs({}, setOf(photos));
    QTRY_VERIFY_WITH_TIMEOUT(dialog.offersSearch(), longWait);
    QCOMPARE(dialog.texts.last(),
        QStringLiteral("Folder contains 4 images.\n\nUse CTRL- or Shift-click to add more folders."));
    session.searchFolder();
    QVERIFY(session.loading() == collectionSource::DiskSearch);
    // The search stops being active before the colour sort has necessarily ended, so the state and
    // the worker are awaited after it, one by one.
    QTRY_VERIFY_WITH_TIMEOUT(!session.diskSearchActive(), longWait);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateReady), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
    QVERIFY(session.search() == searchStep::None);
    QVERIFY(session.shown() == collectionSource::DiskSearch);
    QVERIFY(!session.similarityMode());
    QCOMPARE(orders.last(), QVariantList({ int(sortByColor), false }));
    // Copied out of the set under the lock. A pointer into the set could not be relied on after
    // the next search has replaced the records.
    thumbnail example;
    {
        QMutexLocker lock(&session.collection().listMutex);
        QCOMPARE(session.collection().allThumbs.size(), size_t(4));
        example = *session.collection().byName.at(2);
    }

    // By example: the example itself ranks first among the results, shown ranked.
    searchOptions byExample;
    byExample.examples.push_back(example);
    // Takes the folder away, so that choosing it again after startDiskSearch() is a real change.
    session.changeDirs(setOf(photos), {});
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
    QSignalSpy unarranged(&session, &collectionSession::shownUnarranged);
    session.startDiskSearch(byExample);
    session.changeDirs({}, setOf(photos));
    // The offer from the first search is still the last entry and would end the wait below at
    // once. It is dropped before the event loop runs again.
    dialog.offers.clear();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.offersSearch(), longWait);
    session.searchFolder();
    QVERIFY(session.loading() == collectionSource::DiskSearchByExample);
    QCOMPARE(orders.last(), QVariantList({ int(sortBySimilarity), true }));
    QTRY_VERIFY_WITH_TIMEOUT(!session.diskSearchActive(), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
    QVERIFY(session.shown() == collectionSource::DiskSearchByExample);
    QVERIFY(session.similarityMode());
    QVERIFY(!session.inetMode());
    QCOMPARE(unarranged.size(), 1);
    QCOMPARE(unarranged.first(), QVariantList({ true }));
    // Held to the end of the function. The locker is declared after the session, so the mutex is
    // released before the session is destroyed.
    QMutexLocker lock(&session.collection().listMutex);
    QVERIFY(!session.collection().bySimilarity.isEmpty());
    QCOMPARE(
        session.collection().bySimilarity.first()->fileInfo.absoluteFilePath(), example.fileInfo.absoluteFilePath());
}

void tst_collectionsession::diskSearchFindingNothing()
{
    m_folders.freshCache();
    const QString photos = m_folders.folder(QStringLiteral("search-nothing"), 3);
    collectionSession session;
    dialogLog dialog;
    dialog.attach(session);
    QList<std::pair<searchAnswer, QString>> answers;
    QObject::connect(
        &session, &collectionSession::answerShown, &session, [&](searchAnswer answer, const QString &text) {
            answers.append({ answer, text });
        });

    // The explorer's part: the search deselects the folders it searched.
    QSet<QString> chosen;
    // exchange() empties chosen before changeDirs() runs, so a repeated request finds nothing left
    // and does not send the same deselection twice. The empty set also tells the test that the
    // deselection took place.
    connect(&session, &collectionSession::deSelectDirs, &session, [&] {
        if (!chosen.isEmpty())
            session.changeDirs(std::exchange(chosen, {}), {});
    });

    // A keyword no file name holds: nothing passes the filters.
    searchOptions options;
    options.query = QStringLiteral("no-file-is-called-this");
    session.startDiskSearch(options);
    chosen = setOf(photos);
    session.changeDirs({}, chosen);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.offersSearch(), longWait);
    // The number of dialogs up to here. It must be the same at the end: a folder change during the
    // answer may not ask for another dialog over it.
    const int dialogs = int(dialog.texts.size());
    session.searchFolder();
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, longWait);
    QVERIFY(answers.first().first == searchAnswer::DiskFoundNothing);
    QCOMPARE(answers.first().second, QStringLiteral("No images found !"));
    // The deselection that follows leaves the answer up, in the search's dialog state.
    QTRY_VERIFY_WITH_TIMEOUT(chosen.isEmpty(), longWait);
    QTRY_COMPARE_WITH_TIMEOUT(session.state(), int(stateSearchDialog), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(session.worker().isIdle(), longWait);
    QCoreApplication::processEvents();
    QVERIFY(session.search() == searchStep::DiskSearchFoundNothing);
    // The search stays active while its answer is shown, although the worker has finished; only
    // closing it returns the session to Ready.
    QVERIFY(session.diskSearchActive());
    QCOMPARE(int(dialog.texts.size()), dialogs);

    // "OK" ends the search.
    QSignalSpy hidden(&session, &collectionSession::messagesHidden);
    session.closeDiskSearch();
    QVERIFY(session.search() == searchStep::None);
    QCOMPARE(session.state(), int(stateReady));
    QCOMPARE(hidden.size(), 1);
}

void tst_collectionsession::statusAfterSearchKeepsItsFolders()
{
    m_folders.freshCache();
    const QString photos = m_folders.folder(QStringLiteral("search-status"), 4);
    collectionSession session;
    // The explorer's part: a search deselects the folders it searched, which
    // comes back to the session as a folder change.
    QSet<QString> chosen;
    connect(&session, &collectionSession::deSelectDirs, &session, [&] {
        if (chosen.isEmpty())
            return;
        const QSet<QString> deselected = std::exchange(chosen, {});
        session.changeDirs(deselected, {});
    });
    dialogLog dialog;
    dialog.attach(session);
    QSignalSpy status(&session, &collectionSession::setStatusWidget);
    const auto folderChanges = countOf(&session.worker(), &vorlaneWorker::dirsChanged, &session);

    session.startDiskSearch(searchOptions());
    chosen = setOf(photos);
    session.changeDirs({}, chosen);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.offersSearch(), longWait);
    session.searchFolder();
    QTRY_VERIFY_WITH_TIMEOUT(!session.diskSearchActive(), longWait);
    QTRY_VERIFY_WITH_TIMEOUT(chosen.isEmpty(), longWait);
    // Both are tested in one condition, because each can hold for a moment between two steps while
    // the other does not.
    QTRY_VERIFY_WITH_TIMEOUT(session.state() == stateReady && session.worker().isIdle(), longWait);
    // The deselection's folder change may have ended already, still be running
    // or be pending behind the colour sort: one more change brings it to an
    // end. Its end and ours may come as one signal or as two.
    const int before = *folderChanges;
    session.changeDirs({}, {});
    // Asks for more than before and not for exactly one more, since both folder changes may report
    // their ends separately.
    QTRY_VERIFY_WITH_TIMEOUT(*folderChanges > before, longWait);
    QTRY_VERIFY_WITH_TIMEOUT(session.state() == stateReady && session.worker().isIdle(), longWait);
    // The end of the last change may still be queued.
    QCoreApplication::processEvents();
    // With no folder chosen any more, the status still names the searched folder.
    QTRY_COMPARE_WITH_TIMEOUT(status.last(), (QList<QVariant> { QStringLiteral("1"), QStringLiteral("4") }), longWait);
}

void tst_collectionsession::internetSearchesTellWhatIsShown()
{
    m_folders.freshCache();
    photoServiceTestServer server;
    server.setPhotos(testsupport::photoFiles(12));
    collectionSession session;
    session.setInternetServices(server.services(QStringLiteral("session-key"), QStringLiteral("session-app")));
    session.setSearchOptions(QString(), 30, 60, 5);
    QList<std::pair<searchAnswer, QString>> answers;
    QObject::connect(
        &session, &collectionSession::answerShown, &session, [&](searchAnswer answer, const QString &text) {
            answers.append({ answer, text });
        });
    QSignalSpy status(&session, &collectionSession::setStatusWidget);
    // The state and the worker have to be at rest together. This does not tell whose results are
    // shown, so the waits below also check shown().
    auto settled = [&session] { return session.state() == stateReady && session.worker().isIdle(); };

    // No keyword: the session only asks for one.
    searchOptions request;
    request.source = searchOptions::Flickr;
    // Answered inside the call: the message is there before any event is handled, and the worker
    // gets nothing to do.
    session.download(request);
    QCOMPARE(answers.size(), 1);
    QVERIFY(answers.first().first == searchAnswer::KeywordMissing);
    QCOMPARE(answers.first().second, QStringLiteral("Please enter a keyword !"));
    QVERIFY(!session.workerBusy());

    // A plain search: the results by name while they come, then arranged by colour.
    request.query = QStringLiteral("sky");
    session.download(request);
    QVERIFY(session.loading() == collectionSource::InternetSearch);
    QCOMPARE(session.inetSearchService(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(session.shown() == collectionSource::InternetSearch && settled(), longWait);
    QVERIFY(session.inetMode());
    QVERIFY(!session.similarityMode());
    // Still only the answer about the keyword: a search that finds something shows none.
    QCOMPARE(answers.size(), 1);
    // No folders behind internet results.
    QCOMPARE(status.last(), QVariantList({ QStringLiteral("-"), QStringLiteral("12") }));
    thumbnail example;
    {
        QMutexLocker lock(&session.collection().listMutex);
        QCOMPARE(session.collection().allThumbs.size(), size_t(12));
        example = *session.collection().byName.at(3);
    }

    // By example: ranked.
    searchOptions byExample = request;
    byExample.examples.push_back(example);
    session.download(byExample);
    QVERIFY(session.loading() == collectionSource::InternetByExample);
    QTRY_VERIFY_WITH_TIMEOUT(session.shown() == collectionSource::InternetByExample && settled(), longWait);
    QVERIFY(session.inetMode());
    QVERIFY(session.similarityMode());
    {
        QMutexLocker lock(&session.collection().listMutex);
        QVERIFY(!session.collection().bySimilarity.isEmpty());
    }

    // Nothing found: the answer stays until "OK".
    server.setPhotos({});
    session.download(request);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, longWait);
    QVERIFY(answers.last().first == searchAnswer::InternetFoundNothing);
    QCOMPARE(answers.last().second, QStringLiteral("No images found !"));
    QVERIFY(session.search() == searchStep::InternetFoundNothing);
    QVERIFY(session.internetFoundNothingShown());
    session.dismissInternetFoundNothing();
    QVERIFY(session.search() == searchStep::None);

    // A disk search started while the answer is up replaces it: one step at a time.
    session.download(request);
    // The server still has no photos, so the same request brings the answer up a third time.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 3, longWait);
    QVERIFY(session.internetFoundNothingShown());
    session.startDiskSearch(searchOptions());
    QVERIFY(session.search() == searchStep::DiskSearch);
    // Ending the disk search leads to no step at all; the answer it replaced does not come back.
    session.stopDiskSearch();
    QVERIFY(session.search() == searchStep::None);
    QVERIFY(!session.internetFoundNothingShown());
}

void tst_collectionsession::sortingText_data()
{
    QTest::addColumn<unsigned>("hidden");
    QTest::addColumn<unsigned>("takenOut");
    QTest::addColumn<QString>("text");
    // The text gives the sum of both columns: 2 + 1 becomes (3 hidden), 0 + 20 becomes (20
    // hidden), and a sum of 0 leaves the bracket out. The 30 is not reduced by it, and two spaces
    // follow the bracket.
    QTest::newRow("nothing hidden") << 0u << 0u
                                    << QStringLiteral("sorting 30 images by color... Press ESC to abort...");
    QTest::newRow("hidden and taken out")
        << 2u << 1u << QStringLiteral("sorting 30 images by color... (3 hidden)  Press ESC to abort...");
    QTest::newRow("taken out only") << 0u << 20u
                                    << QStringLiteral(
                                           "sorting 30 images by color... (20 hidden)  Press ESC to abort...");
}

void tst_collectionsession::sortingText()
{
    QFETCH(unsigned, hidden);
    QFETCH(unsigned, takenOut);
    QFETCH(QString, text);
    collectionSession session;
    // The session asks the view for its counts through these two functions. Only the second is
    // given a number here; the other part of the sum comes from hiddenCount in the working set.
    session.setViewCounts([] { return 0u; }, [takenOut] { return takenOut; });
    {
        workingSet &set = session.collection();
        QMutexLocker lock(&set.listMutex);
        for (int i = 0; i < 30; ++i)
            set.append(thumbnail());
        set.hiddenCount = hidden;
    }
    QSignalSpy changed(&session, &collectionSession::stateChanged);
    // Calls the slot by name, without a worker or a real sort. Both sides live in this thread, so
    // it runs before the call returns. The name is looked up only at run time: after a renaming
    // nothing would be called, and the signal count below would fail.
    QMetaObject::invokeMethod(&session, "colorSortStarted");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.state(), int(stateSorting));
    QCOMPARE(session.statusText(), text);
    QCOMPARE(session.hiddenNumber(), hidden + takenOut);
}

QTEST_MAIN(tst_collectionsession)
#include "tst_collectionsession.moc"
