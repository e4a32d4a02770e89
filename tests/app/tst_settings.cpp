/*
 * Runs the main window through full lives, from construction to close(), and checks what passes
 * between it and QSettings. A test seeds keys or hands folders to a window, closes it, then reads
 * the keys back through fresh QSettings objects. The keys are shared by all windows of the
 * process, so initTestCase() first redirects them to a temporary folder and init() empties them
 * before each test function. Folders reach a window through the view's lastLoadedDirs signal; the
 * worker then has to catch up before load() is called, and the view has to be ready before images
 * are counted.
 */
#include "windowfixture.h"

using namespace windowfixture;

namespace
{

// The view shows `images` images and rests.
bool settled(const QWidget &window, int images)
{
    // Both conditions are needed: before a second load the view is already ready, but with the old
    // count. qWaitFor() keeps processing events while it polls and gives false after 60 seconds.
    return QTest::qWaitFor(
        [&window, images] {
            return statusPanel(window)->imagesText() == QString::number(images)
                && view(window)->viewState() == stateReady;
        },
        60000);
}

// Loads what the explorer handed over and waits until it is shown.
bool loadAndSettle(const QWidget &window, int images)
{
    vorlaneWidget *v = view(window);
    // The state is awaited first because a worker may still report idle from before the folders
    // arrived. If either wait times out, load() is not called.
    if (!QTest::qWaitFor([v] { return v->viewState() == stateAwaitingLoad; }, 20000) || !waitForWorker(v))
        return false;
    return v->load() && settled(window, images);
}

// Takes the full key with its group, as in "Vorlane/bgColor". A missing key gives an invalid
// QVariant, which converts to 0, false or an empty text, so isValid() is what tells a missing key
// from a stored zero.
QVariant stored(const QString &key)
{
    QSettings settings;
    return settings.value(key);
}

// Reads folder0 up to numFolders - 1 and ignores any higher keys left in the settings. The result
// is sorted, so a list compared with it must be in sorted order too.
QStringList storedFolders()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Vorlane"));
    QStringList folders;
    const int count = settings.value(QStringLiteral("numFolders")).toInt();
    for (int i = 0; i < count; ++i)
        folders << settings.value(QStringLiteral("folder") + QString::number(i)).toString();
    folders.sort();
    return folders;
}

} // namespace

class tst_settings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void valuesRoundTrip();
    void firstStartWritesDefaults();
    void unreadableGeometry();
    void threeFoldersThenOne();
    void recursiveRootsOnly();
    void linkedFolderStoredAsAdded();
    void closingDuringALoadKeepsTheFolders();

private:
    // Holds the redirected settings and caches. As a member it outlives all test functions, and
    // its destructor removes the folder.
    QTemporaryDir root;
};

void tst_settings::initTestCase()
{
    // Checked before isolate(), which builds its paths from this folder. If this fails, Qt Test
    // does not go on to the test functions.
    QVERIFY(root.isValid());
    isolate(root);
}

void tst_settings::init()
{
    clearSettings();
}

void tst_settings::valuesRoundTrip()
{
    const QStringList options { "-w", "-T" };
    const QStringList exts { "*.CR2", "*.nef" };
    {
        // The numbers differ from the defaults that firstStartWritesDefaults() expects (100
        // against 150 queries, strictness 5 against 3), so a window that ignored the settings
        // could not pass. The block ends before the window is built, and the QSettings destructor
        // writes pending changes.
        QSettings settings;
        // Set before beginGroup(); inside the group the key would become
        // "Vorlane/MainWindow/windowPos".
        settings.setValue(QStringLiteral("MainWindow/windowPos"), QPoint(140, 90));
        settings.beginGroup(QStringLiteral("Vorlane"));
        settings.setValue(QStringLiteral("bgColor"), QColor(10, 20, 30));
        settings.setValue(QStringLiteral("previewOnMouseOver"), true);
        settings.setValue(QStringLiteral("highResPreview"), true);
        settings.setValue(QStringLiteral("resortOnHideMoveDelete"), true);
        settings.setValue(QStringLiteral("loadRecursive"), true);
        settings.setValue(QStringLiteral("Disable Warnings"), true);
        settings.setValue(QStringLiteral("rawLoaderAbsPath"), QStringLiteral("/opt/raw/dcraw"));
        settings.setValue(QStringLiteral("rawLoaderOptions"), options);
        settings.setValue(QStringLiteral("rawLoaderExts"), exts);
        settings.setValue(QStringLiteral("duplicateStrictness"), 5);
        settings.setValue(QStringLiteral("duplicateMirror"), true);
        // Without this the next group would nest as "Vorlane/Internet Options".
        settings.endGroup();
        settings.beginGroup(QStringLiteral("Internet Options"));
        settings.setValue(QStringLiteral("number of queries"), 100u);
        settings.setValue(QStringLiteral("number of similar queries"), 300u);
        settings.setValue(QStringLiteral("number of similar shown"), 40u);
        settings.setValue(QStringLiteral("inet search service"), 1);
    }

    {
        vorlaneMainWindow window;
        vorlaneWidget *v = view(window);
        QCOMPARE(window.pos(), QPoint(140, 90));
        QCOMPARE(v->backgroundColor(), QColor(10, 20, 30));
        // One stored colour has to reach both the view and the preview.
        QCOMPARE(preview(window)->backgroundColor(), QColor(10, 20, 30));
        // action() compares whole texts and returns null when none matches, so a changed menu
        // label must be changed here too.
        for (const char *text : { "Preview on Mouse Over", "High Quality Preview", "Resort on Hide, Move or Delete",
                 "Load Subdirectories", "Disable all warnings" })
            QVERIFY2(action(window, QLatin1String(text))->isChecked(), text);
        // The ticks in the menu and the state behind them are checked separately, since one could
        // be restored without the other.
        QVERIFY(v->previewOnMouseOverEnabled());
        QVERIFY(preview(window)->highResPreviewEnabled());
        QVERIFY(v->resortOnHideMoveDeleteEnabled());
        QVERIFY(v->recursiveLoadEnabled());
        QVERIFY(v->warningsDisabled());
        QCOMPARE(v->worker()->dcrawPath(), QStringLiteral("/opt/raw/dcraw"));
        QCOMPARE(v->worker()->dcrawOptions(), options);
        QCOMPARE(v->rawFileExts(), exts);
        // The stored raw extensions must also reach the explorer's file filter, not just the view.
        QVERIFY(dirModel(window)->nameFilters().contains(QStringLiteral("*.nef")));
        QCOMPARE(v->nQueries(), 100u);
        QCOMPARE(v->nSimilarQueries(), 300u);
        QCOMPARE(v->nShowSimilars(), 40u);
        QCOMPARE(v->inetSearchService(), 1);
        QCOMPARE(v->duplicateStrictness(), 5);
        QVERIFY(action(window, QStringLiteral("5: finds only the closest copies"))->isChecked());
        QVERIFY(v->duplicateMirrorEnabled());

        // Changed during the run, stored at close.
        action(window, QStringLiteral("High Quality Preview"))->trigger();
        action(window, QStringLiteral("1: finds the most"))->trigger();
        // The entry for 1 replaces the stored 5 at once, before anything is saved.
        QCOMPARE(v->duplicateStrictness(), 1);
        action(window, QStringLiteral("Mirror images are duplicates"))->trigger();
        QVERIFY(!v->duplicateMirrorEnabled());
        QVERIFY(!preview(window)->highResPreviewEnabled());
        // Set on the view directly, not through a menu, and still expected in the settings after
        // close().
        v->setBackgroundColor(QColor(200, 100, 0));
        window.move(160, 110);
        window.close();
    }

    QCOMPARE(stored(QStringLiteral("MainWindow/windowPos")).toPoint(), QPoint(160, 110));
    // Geometry and state are Qt's own binary formats, so the test asks for some content and does
    // not compare bytes.
    QVERIFY(!stored(QStringLiteral("MainWindow/geometry")).toByteArray().isEmpty());
    QVERIFY(!stored(QStringLiteral("MainWindow/state")).toByteArray().isEmpty());
    QCOMPARE(stored(QStringLiteral("Vorlane/bgColor")).value<QColor>(), QColor(200, 100, 0));
    QCOMPARE(stored(QStringLiteral("Vorlane/previewOnMouseOver")).toBool(), true);
    QCOMPARE(stored(QStringLiteral("Vorlane/highResPreview")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("Vorlane/resortOnHideMoveDelete")).toBool(), true);
    QCOMPARE(stored(QStringLiteral("Vorlane/loadRecursive")).toBool(), true);
    QCOMPARE(stored(QStringLiteral("Vorlane/Disable Warnings")).toBool(), true);
    QCOMPARE(stored(QStringLiteral("Vorlane/rawLoaderAbsPath")).toString(), QStringLiteral("/opt/raw/dcraw"));
    QCOMPARE(stored(QStringLiteral("Vorlane/rawLoaderOptions")).toStringList(), options);
    QCOMPARE(stored(QStringLiteral("Vorlane/rawLoaderExts")).toStringList(), exts);
    // No folder was handed over in this run, so the count is written as 0.
    QCOMPARE(stored(QStringLiteral("Vorlane/numFolders")).toInt(), 0);
    QCOMPARE(stored(QStringLiteral("Vorlane/duplicateStrictness")).toInt(), 1);
    QCOMPARE(stored(QStringLiteral("Vorlane/duplicateMirror")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("Internet Options/number of queries")).toUInt(), 100u);
    QCOMPARE(stored(QStringLiteral("Internet Options/number of similar queries")).toUInt(), 300u);
    QCOMPARE(stored(QStringLiteral("Internet Options/number of similar shown")).toUInt(), 40u);
    QCOMPARE(stored(QStringLiteral("Internet Options/inet search service")).toInt(), 1);

    // The next run starts where this one ended.
    vorlaneMainWindow again;
    QCOMPARE(again.pos(), QPoint(160, 110));
    QCOMPARE(view(again)->backgroundColor(), QColor(200, 100, 0));
    QVERIFY(!action(again, QStringLiteral("High Quality Preview"))->isChecked());
}

void tst_settings::firstStartWritesDefaults()
{
    {
        // Built on empty settings and closed without being shown; closing alone must write the
        // defaults.
        vorlaneMainWindow window;
        window.close();
    }
    QCOMPARE(stored(QStringLiteral("MainWindow/windowPos")).toPoint(), QPoint(100, 100));
    QCOMPARE(stored(QStringLiteral("Vorlane/bgColor")).value<QColor>(), QColor(64, 64, 64));
    QCOMPARE(stored(QStringLiteral("Vorlane/previewOnMouseOver")).toBool(), false);
    QCOMPARE(stored(QStringLiteral("Vorlane/duplicateStrictness")).toInt(), 3);
    QCOMPARE(stored(QStringLiteral("Vorlane/duplicateMirror")).toBool(), false);
    // The built-in options were replaced by the (absent) stored ones.
    QVERIFY(stored(QStringLiteral("Vorlane/rawLoaderOptions")).toStringList().isEmpty());
    QVERIFY(!stored(QStringLiteral("Vorlane/rawLoaderAbsPath")).toString().isEmpty());
    QCOMPARE(stored(QStringLiteral("Internet Options/number of queries")).toUInt(), 150u);
    QCOMPARE(stored(QStringLiteral("Internet Options/number of similar queries")).toUInt(), 450u);
    QCOMPARE(stored(QStringLiteral("Internet Options/number of similar shown")).toUInt(), 50u);
    QCOMPARE(stored(QStringLiteral("Internet Options/inet search service")).toInt(), 0);
}

void tst_settings::unreadableGeometry()
{
    {
        QSettings settings;
        settings.setValue(QStringLiteral("MainWindow/windowPos"), QPoint(30, 40));
        // Bytes that Qt's restore functions reject. The position has its own key, so it must
        // survive while the size falls back to 900 x 600.
        settings.setValue(QStringLiteral("MainWindow/geometry"), QByteArray("not a geometry"));
        settings.setValue(QStringLiteral("MainWindow/state"), QByteArray("not a state either"));
        // The key exists, so the default of 150 does not step in.
        settings.setValue(QStringLiteral("Internet Options/number of queries"), QStringLiteral("many"));
    }
    vorlaneMainWindow window;
    QCOMPARE(window.pos(), QPoint(30, 40));
    QCOMPARE(window.size(), QSize(900, 600));
    // A text where a number belongs reads as 0.
    QCOMPARE(view(window)->nQueries(), 0u);
}

void tst_settings::threeFoldersThenOne()
{
    QTemporaryDir parent;
    QStringList three;
    for (const char *name : { "first", "second", "third" }) {
        three << parent.filePath(QLatin1String(name));
        // three.size() is already 1, 2, 3 here, so the hues start at 90, 180 and 270. With 47
        // added for the second image they are 90, 137, 180, 227, 270 and 317, all different.
        makeImages(three.last(), 2, int(three.size()) * 90);
    }

    {
        vorlaneMainWindow window;
        // Emitting the view's signal takes the place of a choice in the explorer.
        emit view(window)->lastLoadedDirs(three);
        QVERIFY(loadAndSettle(window, 6));
        window.close();
    }
    QCOMPARE(stored(QStringLiteral("Vorlane/numFolders")).toInt(), 3);
    QCOMPARE(storedFolders(), three);

    {
        // Restored and loaded by themselves; then one folder is chosen and loaded.
        vorlaneMainWindow window;
        vorlaneWidget *v = view(window);
        // No load() here: the window must fetch the three stored folders itself. Waiting for them
        // also keeps that load apart from the next one.
        QVERIFY(settled(window, 6));
        emit v->lastLoadedDirs({ three.at(1) });
        QVERIFY(loadAndSettle(window, 2));
        QCOMPARE(thumbCount(v), size_t(2));
        window.close();
    }
    QCOMPARE(stored(QStringLiteral("Vorlane/numFolders")).toInt(), 1);
    QCOMPARE(stored(QStringLiteral("Vorlane/folder0")).toString(), three.at(1));
    // Keys beyond the count stay as the earlier run left them.
    QVERIFY(stored(QStringLiteral("Vorlane/folder1")).isValid());
    QVERIFY(stored(QStringLiteral("Vorlane/folder2")).isValid());
}

void tst_settings::recursiveRootsOnly()
{
    QTemporaryDir parent;
    const QString top = parent.filePath(QStringLiteral("top"));
    makeImages(top, 1);
    makeImages(top + QStringLiteral("/sub"), 1);
    makeImages(top + QStringLiteral("/sub/deeper"), 1);
    // Stored before the window is built, because the window takes over its settings at
    // construction.
    QSettings().setValue(QStringLiteral("Vorlane/loadRecursive"), true);

    {
        vorlaneMainWindow window;
        vorlaneWidget *v = view(window);
        // Connected before the emit so that the signal cannot be missed.
        workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
        emit v->lastLoadedDirs({ top });
        // workerFolders() may be asked only after this signal; an idle report alone could date
        // from before the command.
        QVERIFY(waitForSignals(changed, 1));
        // The worker's list holds top, sub and deeper, while the settings below must name just the
        // root that was chosen.
        QCOMPARE(workerFolders(v).size(), 3);
        window.close();
    }
    QCOMPARE(stored(QStringLiteral("Vorlane/numFolders")).toInt(), 1);
    QCOMPARE(stored(QStringLiteral("Vorlane/folder0")).toString(), top);
}

void tst_settings::linkedFolderStoredAsAdded()
{
    QTemporaryDir parent;
    const QString target = parent.filePath(QStringLiteral("target"));
    makeImages(target, 2);
    const QString link = parent.filePath(QStringLiteral("link"));
    // The two images are found through the link, yet the path stored must be the link's and not
    // the target's.
    QVERIFY(QFile::link(target, link));

    {
        vorlaneMainWindow window;
        emit view(window)->lastLoadedDirs({ link });
        QVERIFY(loadAndSettle(window, 2));
        window.close();
    }
    QCOMPARE(storedFolders(), QStringList { link });
}

void tst_settings::closingDuringALoadKeepsTheFolders()
{
    QTemporaryDir folder;
    // Enough images that the load is still under way when the window closes.
    makeImages(folder.path(), 300);

    {
        vorlaneMainWindow window;
        vorlaneWidget *v = view(window);
        emit v->lastLoadedDirs({ folder.path() });
        QTRY_COMPARE_WITH_TIMEOUT(v->viewState(), stateAwaitingLoad, 20000);
        QVERIFY(waitForWorker(v));
        // Made before load(), so an early loadingStarted is counted too.
        workerSignals loading(v->worker(), &vorlaneWorker::loadingStarted);
        v->load();
        QVERIFY(waitForSignals(loading, 1));
        window.close();
        // Checked without waiting: close() itself must have stopped the worker thread.
        QVERIFY(!v->worker()->isRunning());
    }
    QCOMPARE(storedFolders(), QStringList { folder.path() });
}

QTEST_MAIN(tst_settings)
#include "tst_settings.moc"
