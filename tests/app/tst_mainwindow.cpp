/*
 * Tests the main window as a whole: each test builds a window, reaches its parts through the
 * fixture's helpers, drives it and compares what the view, the worker and the panels then hold. It
 * is driven by triggered actions and key clicks, by signals emitted in place of the view or the
 * worker, and by real folders that the worker scans and loads. The worker runs beside the test, so
 * its results are polled for or awaited through recorded signals. Modal dialogs block the trigger
 * that opens them, so their handlers are set up beforehand. Settings are cleared before each test.
 */
#include "windowfixture.h"

#include "app/aboutdialog.h"
#include "app/rawloaderpathdialog.h"
#include "record/thumbnail.h"
#include "view/vllayer.h"
#include "view/vlmsgwidget.h"

#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

using namespace windowfixture;

namespace
{

// Runs `handle` on the first modal dialog of type T that shows up, as a user would.
template<typename T, typename F> void whenDialogShows(F handle)
{
    // Polling is needed because the dialog is opened by a later call that blocks; the timer goes
    // on firing inside the dialog's event loop. The timer has no parent and outlives this
    // function, then deletes itself once it has found its dialog. Dialogs of another type are
    // passed over, so several handlers can wait at the same time.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, handle] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            // Stopped before `handle` runs, because a handler that spins the event loop, as
            // QTRY_VERIFY does, would otherwise be entered again by the next tick. deleteLater()
            // is used since the timer is still emitting and owns the connection whose lambda is
            // running.
            timer->stop();
            timer->deleteLater();
            handle(dialog);
        }
    });
    timer->start();
}

// Drives the view into a state and result kind through the worker's signals
// and its public entry points, the way a real run gets there.
void driveView(vorlaneWidget *view, const QString &state, int inet, bool similarity, const QString &imageFolder)
{
    vorlaneWorker *worker = view->worker();
    // The result kind is set first, because the enabled actions depend on it as well as on the
    // state. With plain files and no similarity nothing is emitted: a new view already is in that
    // mode.
    if (inet && similarity)
        emit worker->inetLoadSimilarCompleted();
    else if (inet)
        emit worker->inetLoadCompleted();
    else if (similarity)
        emit worker->loadSimilarCompleted();
    QTRY_VERIFY(view->inetMode() == (inet != 0) && view->similarityMode() == similarity);
    // The table counts 0 files, 1 Yahoo, 2 Flickr, while the view's service number is 0 for Yahoo
    // and 1 for Flickr; hence 2 becomes 1 and the rest 0.
    view->setInetSearchService(inet == 2 ? 1 : 0);

    if (state == QLatin1String("ready")) {
        // Through another state, so that the window sees a change with the new modes.
        emit worker->savingStarted();
        // Without this wait the check for stateReady below could pass on the old state, before
        // either signal was handled.
        QTRY_COMPARE(view->viewState(), stateSaving);
        emit worker->saveCompleted();
        QTRY_COMPARE(view->viewState(), stateReady);
    } else if (state == QLatin1String("saving")) {
        emit worker->savingStarted();
        QTRY_COMPARE(view->viewState(), stateSaving);
    } else if (state == QLatin1String("scanning")) {
        // Two empty lists are enough to start a scan. The state is compared at once and not polled
        // for, since a scan of nothing can be over before a poll sees it.
        view->changeDirs({}, {});
        QCOMPARE(view->viewState(), stateScanning);
    } else if (state == QLatin1String("loading")) {
        emit worker->loadingStarted();
        QTRY_COMPARE(view->viewState(), stateLoading);
    } else if (state == QLatin1String("sorting")) {
        emit worker->sortingStarted();
        QTRY_COMPARE(view->viewState(), stateSorting);
    } else if (state == QLatin1String("awaiting load")) {
        // The second list holds the folders to add. After the scan the view rests without loading
        // the pictures.
        view->changeDirs({}, { imageFolder });
        QTRY_COMPARE(view->viewState(), stateAwaitingLoad);
    } else if (state == QLatin1String("search dialog")) {
        // No state is checked here; updateActions() does that after the call.
        view->startDiskSearch(searchOptions());
    } else {
        // QFAIL and the QTRY macros return from this function only. A caller has to ask
        // QTest::currentTestFailed() before it goes on.
        QFAIL("unknown state");
    }
}

// A text and its letter in sortLetters share the same index, so the two lists must be changed
// together. Similarity is M because S is taken by size: "NSC" means name, size and color.
const QStringList sortTexts { QStringLiteral("Sort By Name"), QStringLiteral("Sort By Date"),
    QStringLiteral("Sort By Size"), QStringLiteral("Sort By Color"), QStringLiteral("Sort By Similarity") };
// One letter per sort action, in the order of sortTexts.
const QString sortLetters = QStringLiteral("NDSCM");

// These actions are switched on and off together, so one flag in the table of updateActions()
// covers the whole list.
const QStringList viewActionTexts { QStringLiteral("Plane Visualization"), QStringLiteral("Sphere Visualization"),
    QStringLiteral("Zoom In"), QStringLiteral("Zoom Out"), QStringLiteral("Reset Zoom"), QStringLiteral("Fullscreen"),
    QStringLiteral("Background Color") };

} // namespace

// Test functions with a _data() partner run once per row, and init() and cleanup() enclose each of
// those runs. Each run therefore starts with cleared settings and a fresh watchdog period.
class tst_mainwindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStart();
    void docks_data();
    void docks();
    void centralWidgetAndToolBar();
    void menusAndToolBar();
    void actions_data();
    void actions();

    void updateActions_data();
    void updateActions();
    void sortOrdersFollowTheView();
    void sortByColorLoadsWhileAwaitingLoad();
    void planeAndSphere();
    void mainAreaToggles_data();
    void mainAreaToggles();
    void f5LoadsAndEscapeAborts();

    void backgroundColorDialog_data();
    void backgroundColorDialog();
    void aboutDialog();
    void openLayer();
    void previewFollowsTheMap();
    void statusPanelFollowsTheView();
    void rawLoaderDialogs();
    void hardDiskSearchClearsSelectionAndPreview();
    void rawFilesShowTheirConversion();

private:
    QTemporaryDir root;
    // Closes a dialog that a test left open, so that the test fails instead of hanging.
    QTimer watchdog;
};

void tst_mainwindow::initTestCase()
{
    // Checked before isolate() gets the directory, as the tests depend on it existing.
    QVERIFY(root.isValid());
    isolate(root);
    // 30 seconds, counted anew for each test run because init() restarts the timer. It is not
    // single-shot, so a second dialog left open is closed one period later.
    watchdog.setInterval(30000);
    connect(&watchdog, &QTimer::timeout, this, [] {
        // Rejecting the dialog ends its event loop, so the blocked trigger returns and the test's
        // own checks can run. Without an open modal dialog a tick does nothing, which lets long
        // loads run past the interval.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            qWarning() << "left open:" << dialog->metaObject()->className() << dialog->windowTitle();
            dialog->reject();
        }
    });
}

void tst_mainwindow::init()
{
    clearSettings();
    watchdog.start();
}

void tst_mainwindow::cleanup()
{
    watchdog.stop();
}

// Checks the defaults of a window that finds no stored settings. Other tests build on these
// numbers, such as the background 64, 64, 64.
void tst_mainwindow::firstStart()
{
    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QVERIFY(v);

    QCOMPARE(window.pos(), QPoint(100, 100));
    QCOMPARE(window.minimumWidth(), 900);
    // 800 x 600 is asked for; the minimum width wins.
    QCOMPARE(window.size(), QSize(900, 600));
    QCOMPARE(window.windowTitle(), QStringLiteral("Vorlane v4.0 Beta"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.objectName(), QStringLiteral("vorlaneMainWindow"));

    QCOMPARE(v->backgroundColor(), QColor(64, 64, 64));
    QCOMPARE(preview(window)->backgroundColor(), QColor(64, 64, 64));

    for (const char *text : { "Preview on Mouse Over", "High Quality Preview", "Resort on Hide, Move or Delete",
             "Load Subdirectories", "Disable all warnings" })
        QVERIFY2(!action(window, QLatin1String(text))->isChecked(), text);
    // The view and the preview are asked as well, since an unchecked menu entry alone does not
    // show that the setting reached the part that uses it.
    QVERIFY(!v->previewOnMouseOverEnabled());
    QVERIFY(!preview(window)->highResPreviewEnabled());
    QVERIFY(!v->resortOnHideMoveDeleteEnabled());
    QVERIFY(!v->recursiveLoadEnabled());
    QVERIFY(!v->warningsDisabled());

    QCOMPARE(v->nQueries(), 150u);
    QCOMPARE(v->nSimilarQueries(), 450u);
    QCOMPARE(v->nShowSimilars(), 50u);
    QCOMPARE(v->inetSearchService(), 0);

    // The ready row has run: the colour map is the current order, shown flat.
    QVERIFY(action(window, QStringLiteral("Sort By Color"))->isChecked());
    QVERIFY(action(window, QStringLiteral("Plane Visualization"))->isChecked());
    QVERIFY(!v->sphereEnabled());

    // No stored folders: nothing is handed to the view and nothing loads by itself.
    QVERIFY(!v->autoLoadEnabled());
    QVERIFY(!v->worker()->isRunning());
    QVERIFY(explorer(window)->selectionModel()->selectedIndexes().isEmpty());

    // The built-in dcraw options do not survive a first start; the executable does.
    QVERIFY(v->worker()->dcrawOptions().isEmpty());
    QVERIFY(!v->worker()->dcrawPath().isEmpty());
}

void tst_mainwindow::docks_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("dockName");
    QTest::addColumn<QString>("labelName");
    QTest::addColumn<Qt::DockWidgetArea>("area");
    QTest::addColumn<QString>("contentName");
    // -1 means that the row expects no fixed height, and docks() then skips the height check.
    QTest::addColumn<int>("fixedHeight");

    // QMainWindow's saveState() and restoreState() tell docks apart by their object name, so even
    // the spelling here is part of what is fixed: a renamed dock would no longer match a saved
    // layout.
    QTest::newRow("explorer") << "Explorer"
                              << "exporerdock"
                              << "explorerDockTitle" << Qt::LeftDockWidgetArea << "folderView" << -1;
    QTest::newRow("preview") << "Preview"
                             << "previewDock"
                             << "previewDockTitle" << Qt::LeftDockWidgetArea << "canvasView" << 200;
    QTest::newRow("search") << "Image Search"
                            << "searchDock"
                            << "searchDockTitle" << Qt::RightDockWidgetArea << "searchView" << -1;
    QTest::newRow("status") << "Status"
                            << "statusDock"
                            << "statusDockTitle" << Qt::RightDockWidgetArea << "statusView" << -1;
    QTest::newRow("info") << "Info"
                          << "infoDock"
                          << "infoDockTitle" << Qt::LeftDockWidgetArea << "infoView" << 150;
}

void tst_mainwindow::docks()
{
    QFETCH(QString, title);
    QFETCH(QString, dockName);
    QFETCH(QString, labelName);
    QFETCH(Qt::DockWidgetArea, area);
    QFETCH(QString, contentName);
    QFETCH(int, fixedHeight);

    vorlaneMainWindow window;
    QDockWidget *d = dock(window, title);
    QVERIFY(d);
    QCOMPARE(d->objectName(), dockName);
    // With no features set, the user can neither close, move nor float the dock.
    QCOMPARE(d->features(), QDockWidget::NoDockWidgetFeatures);
    QCOMPARE(window.dockWidgetArea(d), area);

    // titleBarWidget() is null unless a custom title was set, and the cast passes the null on, so
    // this also catches a dock with Qt's own title bar.
    auto *label = qobject_cast<QLabel *>(d->titleBarWidget());
    QVERIFY(label);
    QCOMPARE(label->text(), title);
    QCOMPARE(label->objectName(), labelName);

    QVERIFY(d->widget());
    QCOMPARE(d->widget()->objectName(), contentName);
    if (fixedHeight > 0) {
        // Equal minimum and maximum heights are what make the height fixed.
        QCOMPARE(d->minimumHeight(), fixedHeight);
        QCOMPARE(d->maximumHeight(), fixedHeight);
    }
    // The panels share one look; the explorer's applies to its tree only.
    const QString style = d->widget()->styleSheet();
    // A row with "canvasView" passes both branches, so the preview's style is not compared.
    if (contentName == QLatin1String("folderView"))
        QCOMPARE(style, QStringLiteral("QTreeView { background-color:#E1E1E1}"));
    else if (contentName != QLatin1String("canvasView"))
        QCOMPARE(style, QStringLiteral("background-color:#E1E1E1"));
}

void tst_mainwindow::centralWidgetAndToolBar()
{
    vorlaneMainWindow window;
    QVERIFY(window.centralWidget()->isAncestorOf(view(window)));
    // Left column: Explorer, Preview, Info from top to bottom.
    window.show();
    // The layouts give the docks and the tool bar their final places only when the window is
    // shown, so the positions are read after this.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const int explorerTop = dock(window, QStringLiteral("Explorer"))->geometry().top();
    const int previewTop = dock(window, QStringLiteral("Preview"))->geometry().top();
    const int infoTop = dock(window, QStringLiteral("Info"))->geometry().top();
    QVERIFY(explorerTop < previewTop && previewTop < infoTop);
    QVERIFY(dock(window, QStringLiteral("Image Search"))->geometry().top()
        < dock(window, QStringLiteral("Status"))->geometry().top());
    QVERIFY(dock(window, QStringLiteral("Info"))->autoFillBackground());

    auto *toolBar = window.findChild<QToolBar *>(QStringLiteral("toolbar"));
    QVERIFY(toolBar);
    QCOMPARE(toolBar->orientation(), Qt::Vertical);
    QCOMPARE(toolBar->width(), 35);
    QVERIFY(!toolBar->isMovable());
    QVERIFY(toolBar->autoFillBackground());
    // The tool bar stands left of the view inside the central widget.
    QVERIFY(window.centralWidget()->isAncestorOf(toolBar));
    // Both origins are mapped to the window, because positions relative to different parents could
    // not be compared.
    QVERIFY(toolBar->mapTo(&window, QPoint(0, 0)).x() < view(window)->mapTo(&window, QPoint(0, 0)).x());
    // No context menu for tool bar and docks.
    QVERIFY(!window.createPopupMenu());
}

void tst_mainwindow::menusAndToolBar()
{
    vorlaneMainWindow window;
    // The empty strings stand for separators. The same list is compared with the View menu and
    // with the tool bar, so an entry added to one of them has to be added to the other, at the
    // same place.
    const QStringList viewEntries { "Sort By Color", "Sort By Name", "Sort By Size", "Sort By Date",
        "Sort By Similarity", "", "Plane Visualization", "Sphere Visualization", "", "Zoom In", "Zoom Out",
        "Reset Zoom", "Fullscreen", "", "Background Color" };

    const QList<QAction *> menus = window.menuBar()->actions();
    QCOMPARE(entryTexts(menus), (QStringList { "File", "View", "Tools", "Options", "Info" }));
    QCOMPARE(entryTexts(menus.at(0)->menu()->actions()), QStringList { "Exit" });
    QCOMPARE(entryTexts(menus.at(1)->menu()->actions()), viewEntries);
    QCOMPARE(entryTexts(menus.at(2)->menu()->actions()),
        (QStringList { "Find Duplicates", "Select duplicates", "Move selected images to the trash", "Show all", "",
            "Duplicate Strictness", "Mirror images are duplicates" }));
    QCOMPARE(entryTexts(menus.at(3)->menu()->actions()),
        (QStringList { "Preview on Mouse Over", "High Quality Preview", "Resort on Hide, Move or Delete", "dcraw path",
            "dcraw Options", "dcraw File Extensions", "Load Subdirectories", "Internet Search Options",
            "Disable all warnings" }));
    QCOMPARE(entryTexts(menus.at(4)->menu()->actions()), QStringList { "About" });

    QCOMPARE(entryTexts(window.findChild<QToolBar *>(QStringLiteral("toolbar"))->actions()), viewEntries);

    // Both groups are exclusive.
    QAction *byName = action(window, QStringLiteral("Sort By Name"));
    QAction *byColor = action(window, QStringLiteral("Sort By Color"));
    QVERIFY(byName->actionGroup() && byName->actionGroup()->isExclusive());
    // As members of one exclusive group, checking one order unchecks the other.
    QCOMPARE(byName->actionGroup(), byColor->actionGroup());
    QAction *plane = action(window, QStringLiteral("Plane Visualization"));
    QVERIFY(plane->actionGroup() && plane->actionGroup()->isExclusive());
    QCOMPARE(
        entryTexts(plane->actionGroup()->actions()), (QStringList { "Plane Visualization", "Sphere Visualization" }));
}

void tst_mainwindow::actions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<bool>("hasIcon");
    QTest::addColumn<bool>("checkable");

    // The text serves twice, as the name of the test row and as the key by which actions() finds
    // the action in the window.
    auto row = [](const char *text, const char *tip, const char *shortcut, bool icon, bool checkable) {
        QTest::newRow(text) << QString::fromLatin1(text) << QString::fromLatin1(tip) << QString::fromLatin1(shortcut)
                            << icon << checkable;
    };
    row("Exit", "Exit Vorlane", "Ctrl+Q", false, false);
    row("Background Color", "Change Background Color", "Ctrl+B", true, false);
    row("Sphere Visualization", "Sphere Visualization", "Ctrl+S", true, true);
    row("Plane Visualization", "Plane Visualization", "Ctrl+P", true, true);
    row("Sort By Name", "Sort By Name", "Ctrl+N", true, true);
    row("Sort By Size", "Sort By Size", "Ctrl+I", true, true);
    row("Sort By Date", "Sort By Date", "Ctrl+D", true, true);
    row("Sort By Color", "Sort By Color", "Ctrl+O", true, true);
    // An empty shortcut is an expectation too: QKeySequence made from an empty string is empty, so
    // the row fails if the action gets a key.
    row("Sort By Similarity", "Sort By Similarity", "", true, true);
    row("Reset Zoom", "Reset Zoom", "Ctrl+Z", true, false);
    row("Zoom In", "Zoom In", "+", true, false);
    row("Zoom Out", "Zoom Out", "-", true, false);
    row("Fullscreen", "Fullscreen", "F11", true, true);
    row("Preview on Mouse Over", "Preview on Mouse Over", "", false, true);
    row("Load Subdirectories", "Load Subdirectories", "", false, true);
    row("High Quality Preview", "High Quality Preview", "", false, true);
    row("Resort on Hide, Move or Delete", "Resort on Hide, Move or Delete", "", false, true);
    row("Internet Search Options", "Internet Search Options", "", false, false);
    row("Disable all warnings", "Disable all warnings", "", false, true);
    row("dcraw path", "set the path to the dcraw executable", "", false, false);
    row("dcraw Options", "set dcraw Options", "", false, false);
    row("dcraw File Extensions", "Set Raw File Extensions to be read by dcraw", "", false, false);
    row("About", "About", "", false, false);
}

void tst_mainwindow::actions()
{
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QString, shortcut);
    QFETCH(bool, hasIcon);
    QFETCH(bool, checkable);

    vorlaneMainWindow window;
    QAction *a = action(window, text);
    QVERIFY(a);
    // The window as parent owns the action, which is destroyed along with it.
    QCOMPARE(a->parent(), &window);
    QCOMPARE(a->toolTip(), toolTip);
    QCOMPARE(a->shortcut(), QKeySequence(shortcut));
    QCOMPARE(!a->icon().isNull(), hasIcon);
    QCOMPARE(a->isCheckable(), checkable);
}

// Each row names a state and a result kind and then what the window must offer in it. The sort
// orders follow from both: Yahoo results drop the date, Flickr results keep color only, and a
// similarity result adds M.
void tst_mainwindow::updateActions_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("inet"); // 0 files, 1 Yahoo results, 2 Flickr results
    QTest::addColumn<bool>("similarity");
    QTest::addColumn<QString>("enabledSorts"); // letters of sortLetters
    QTest::addColumn<QString>("checkedSort"); // a letter, or empty when the row checks none
    QTest::addColumn<bool>("viewActions");
    QTest::addColumn<QString>("enabledParts"); // V view, E explorer, P preview, S search panel
    QTest::addColumn<bool>("zoomReset");

    // Read as: four orders enabled, color checked, view actions on, all four parts enabled, and
    // the zoom left as it was.
    QTest::newRow("ready, files") << "ready" << 0 << false << "NDSC"
                                  << "C" << true << "VEPS" << false;
    QTest::newRow("ready, Yahoo results") << "ready" << 1 << false << "NSC"
                                          << "C" << true << "VEPS" << false;
    QTest::newRow("ready, Flickr results") << "ready" << 2 << false << "C"
                                           << "C" << true << "VEPS" << false;
    QTest::newRow("ready, similarity result") << "ready" << 0 << true << "NDSCM"
                                              << "C" << true << "VEPS" << false;
    // Both rules at once: Flickr reduces the orders to C, and the similarity result adds M, which
    // gives "CM".
    QTest::newRow("ready, Flickr similarity result") << "ready" << 2 << true << "CM"
                                                     << "C" << true << "VEPS" << false;
    QTest::newRow("saving") << "saving" << 0 << false << "NDSC"
                            << "C" << true << "VEPS" << false;
    // While sorting, the orders stay enabled although the view actions and all four parts are off.
    QTest::newRow("sorting, files") << "sorting" << 0 << false << "NDSC"
                                    << "" << false << "" << false;
    QTest::newRow("sorting, Yahoo results") << "sorting" << 1 << false << "NSC"
                                            << "" << false << "" << false;
    QTest::newRow("sorting, Flickr results") << "sorting" << 2 << false << "C"
                                             << "" << false << "" << false;
    QTest::newRow("sorting, similarity result") << "sorting" << 0 << true << "NDSCM"
                                                << "" << false << "" << false;
    // Only the view itself stays enabled, while the explorer, the preview and the search panel are
    // locked until the scan is over.
    QTest::newRow("scanning") << "scanning" << 0 << false << ""
                              << "" << false << "V" << true;
    QTest::newRow("loading") << "loading" << 0 << false << ""
                             << "" << false << "V" << true;
    // Reached through scanning, which has reset the zoom.
    QTest::newRow("awaiting load") << "awaiting load" << 0 << false << "C"
                                   << "N" << false << "VEPS" << true;
    QTest::newRow("search dialog") << "search dialog" << 0 << false << ""
                                   << "" << false << "VE" << false;
}

// Puts the window into one state of the table and compares its actions, parts, zoom and cursor
// with the row.
void tst_mainwindow::updateActions()
{
    QFETCH(QString, state);
    QFETCH(int, inet);
    QFETCH(bool, similarity);
    QFETCH(QString, enabledSorts);
    QFETCH(QString, checkedSort);
    QFETCH(bool, viewActions);
    QFETCH(QString, enabledParts);
    QFETCH(bool, zoomReset);

    // Declared before the window, so it is destroyed after it and the folder exists as long as the
    // view may read it. Only the "awaiting load" state uses the pictures.
    QTemporaryDir folder;
    makeImages(folder.path(), 2);

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    // Zoom and sphere are moved away from their resting values first; otherwise a reset of the
    // zoom or a switch to the plane could not be told from nothing happening.
    v->zoomIn(false);
    v->zoomIn(false);
    v->enableSphere(true, false);
    const double zoomBefore = v->zoom();

    driveView(v, state, inet, similarity, folder.path());
    // A failed check inside driveView() returns only from there. Going on would compare a window
    // in the wrong state and bury the real failure under others.
    if (QTest::currentTestFailed())
        return;
    if (state == QLatin1String("search dialog"))
        QCOMPARE(v->viewState(), stateSearchDialog);

    for (int i = 0; i < sortTexts.size(); ++i) {
        QAction *a = action(window, sortTexts.at(i));
        // Checks both directions. For "NSC", index 1 is the letter D, which is missing, so Sort By
        // Date must be disabled while name, size and color must be enabled.
        QVERIFY2(a->isEnabled() == enabledSorts.contains(sortLetters.at(i)), qPrintable(sortTexts.at(i)));
    }
    // An empty letter means that the row makes no claim, not that no order is checked.
    if (!checkedSort.isEmpty())
        QVERIFY(action(window, sortTexts.at(sortLetters.indexOf(checkedSort)))->isChecked());
    for (const QString &text : viewActionTexts)
        QVERIFY2(action(window, text)->isEnabled() == viewActions, qPrintable(text));

    QCOMPARE(v->isEnabled(), enabledParts.contains(QLatin1Char('V')));
    QCOMPARE(explorer(window)->isEnabled(), enabledParts.contains(QLatin1Char('E')));
    QCOMPARE(preview(window)->isEnabled(), enabledParts.contains(QLatin1Char('P')));
    QCOMPARE(searchPanel(window)->isEnabled(), enabledParts.contains(QLatin1Char('S')));

    QCOMPARE(v->zoom(), zoomReset ? 1.0 : zoomBefore);
    // Checking Color or Name on the way runs the non-colour branch: the sphere goes off.
    if (checkedSort == QLatin1String("C") || checkedSort == QLatin1String("N"))
        QVERIFY(!v->sphereEnabled());
    if (state == QLatin1String("awaiting load"))
        QVERIFY(action(window, QStringLiteral("Plane Visualization"))->isChecked());
    // The view shows a wait cursor while it works (a folder change sets its own cursor afterwards).
    const bool resting = state == QLatin1String("ready") || state == QLatin1String("awaiting load");
    // `resting` holds for two states only, so saving, loading, sorting and the search dialog all
    // expect the wait cursor.
    if (state != QLatin1String("scanning"))
        QCOMPARE(v->cursor().shape(), resting ? Qt::ArrowCursor : Qt::WaitCursor);
}

// Follows the link between order and sphere in both directions: from the window's actions to the
// view, and from a change in the view back to the actions.
void tst_mainwindow::sortOrdersFollowTheView()
{
    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QAction *sphere = action(window, QStringLiteral("Sphere Visualization"));
    QAction *plane = action(window, QStringLiteral("Plane Visualization"));

    sphere->trigger();
    QVERIFY(v->sphereEnabled());
    // With the sphere on, the view reports the order by name, so the trigger for the date below is
    // a real change of order.
    QCOMPARE(v->sortMode(), sortByName);

    // A grid order switches the sphere off; the view's answer then offers only the plane.
    action(window, QStringLiteral("Sort By Date"))->trigger();
    QCOMPARE(v->sortMode(), sortByDate);
    QVERIFY(!v->sphereEnabled());
    QVERIFY(!sphere->isEnabled());
    QVERIFY(plane->isChecked());

    action(window, QStringLiteral("Sort By Size"))->trigger();
    QCOMPARE(v->sortMode(), sortBySize);
    QVERIFY(action(window, QStringLiteral("Sort By Size"))->isChecked());

    action(window, QStringLiteral("Sort By Color"))->trigger();
    QCOMPARE(v->sortMode(), sortByColor);
    // The color order makes the sphere available again after date and size had locked it.
    QVERIFY(sphere->isEnabled());

    action(window, QStringLiteral("Sort By Name"))->trigger();
    QCOMPARE(v->sortMode(), sortByName);

    // The view changing its order by itself is reflected without running any handler.
    v->setSortMode(sortByColor, false);
    QVERIFY(action(window, QStringLiteral("Sort By Color"))->isChecked());
    v->setSortMode(sortBySize, false);
    QVERIFY(action(window, QStringLiteral("Sort By Size"))->isChecked());
    // The sphere is locked as well when the change to a grid order began in the view and not with
    // an action.
    QVERIFY(!sphere->isEnabled());
}

// While the view awaits a load, choosing the color order also starts the load instead of only
// rearranging.
void tst_mainwindow::sortByColorLoadsWhileAwaitingLoad()
{
    QTemporaryDir folder;
    makeImages(folder.path(), 3);

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    v->changeDirs({}, { folder.path() });
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);
    // The scan must be over before the next step, so that the loadingStarted seen below belongs to
    // the triggered action.
    QVERIFY(waitForWorker(v));

    // Created before the trigger, because a signal sent earlier than the recorder exists would be
    // missed.
    workerSignals loading(v->worker(), &vorlaneWorker::loadingStarted);
    QAction *byColor = action(window, QStringLiteral("Sort By Color"));
    QVERIFY(byColor->isEnabled());
    byColor->trigger();
    QVERIFY(waitForSignals(loading, 1));
    // Loaded, arranged and back at rest.
    QTRY_COMPARE_WITH_TIMEOUT(thumbCount(v), size_t(3), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(v->viewState(), stateReady, 20000);
    QVERIFY(byColor->isChecked());
}

void tst_mainwindow::planeAndSphere()
{
    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    // The sphere is locked for grid orders, and trigger() does nothing on a disabled action, so
    // color has to come first.
    action(window, QStringLiteral("Sort By Color"))->trigger();
    action(window, QStringLiteral("Sphere Visualization"))->trigger();
    QVERIFY(v->sphereEnabled());
    action(window, QStringLiteral("Plane Visualization"))->trigger();
    QVERIFY(!v->sphereEnabled());
}

// `how` is the way the switch is made and `focus` the widget that has the keyboard. The rows with
// another focus matter because Tab normally moves the focus on, and a focused widget sees a key
// before its window does.
void tst_mainwindow::mainAreaToggles_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Tab") << "Tab"
                         << "window";
    QTest::newRow("F11") << "F11"
                         << "window";
    QTest::newRow("Fullscreen action") << "action"
                                       << "window";
    QTest::newRow("Tab in the explorer") << "Tab"
                                         << "explorer";
    QTest::newRow("Tab on the map") << "Tab"
                                    << "map";
    QTest::newRow("F11 in the explorer") << "F11"
                                         << "explorer";
}

void tst_mainwindow::mainAreaToggles()
{
    QFETCH(QString, how);
    QFETCH(QString, focus);

    vorlaneMainWindow window;
    window.show();
    // Only an active window gives keyboard focus to its widgets, so being exposed is not enough
    // here.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(window.hasFocus());
    QWidget *target = &window;
    if (focus == QLatin1String("explorer"))
        target = explorer(window);
    else if (focus == QLatin1String("map"))
        target = view(window);
    if (target != &window) {
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
    }
    QAction *fullscreen = action(window, QStringLiteral("Fullscreen"));

    // The areas that must disappear: the menu bar and the five docks. The tool bar is kept out of
    // the list because it has to stay visible throughout.
    QList<QWidget *> areas { window.menuBar() };
    for (const char *title : { "Explorer", "Preview", "Info", "Image Search", "Status" })
        areas << dock(window, QLatin1String(title));
    auto *toolBar = window.findChild<QToolBar *>(QStringLiteral("toolbar"));

    auto toggle = [&] {
        if (how == QLatin1String("Tab"))
            QTest::keyClick(target, Qt::Key_Tab);
        else if (how == QLatin1String("F11"))
            QTest::keyClick(target, Qt::Key_F11);
        else
            fullscreen->trigger();
    };

    toggle();
    for (QWidget *area : std::as_const(areas))
        QVERIFY2(area->isHidden(), qPrintable(area->windowTitle()));
    QVERIFY(toolBar->isVisible());
    QVERIFY(view(window)->isVisible());
    // The tool button shows what is shown, however the switch came.
    QVERIFY(fullscreen->isChecked());

    // The same target gets the key again. In the explorer rows that widget sits in a dock which
    // the first switch has hidden, and the way back must work even so.
    toggle();
    for (QWidget *area : std::as_const(areas))
        QVERIFY2(area->isVisible(), qPrintable(area->windowTitle()));
    QVERIFY(toolBar->isVisible());
    QVERIFY(!window.isFullScreen());
    QVERIFY(!fullscreen->isChecked());
}

// Starts a load by key, aborts it, and then shows that the same key can start a complete load
// afterwards.
void tst_mainwindow::f5LoadsAndEscapeAborts()
{
    QTemporaryDir folder;
    makeImages(folder.path(), 40);

    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    vorlaneWidget *v = view(window);
    v->changeDirs({}, { folder.path() });
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);
    QVERIFY(waitForWorker(v));

    // Both recorders are created after the scan and before the first key, so their counts cover
    // only the two loads.
    workerSignals loading(v->worker(), &vorlaneWorker::loadingStarted);
    workerSignals aborted(v->worker(), &vorlaneWorker::loadAborted);
    window.setFocus();
    QTest::keyClick(&window, Qt::Key_F5);
    // The abort reaches the worker before it can have read forty pictures.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(waitForSignals(aborted, 1));
    QCOMPARE(loading.size(), 1);
    // The abort leads back to the state in which F5 loads, which the second half of the test
    // needs.
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);

    QTest::keyClick(&window, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(v->viewState(), stateReady, 30000);
    // All forty pictures are there once, so the aborted attempt left neither gaps nor doubles.
    QTRY_COMPARE(thumbCount(v), size_t(40));
    // The count runs on from the first load: one start for the aborted attempt and one for this.
    QCOMPARE(loading.size(), 2);
}

void tst_mainwindow::backgroundColorDialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("cancelled") << false;
}

void tst_mainwindow::backgroundColorDialog()
{
    QFETCH(bool, accept);

    vorlaneMainWindow window;
    const QColor chosen(10, 120, 200);
    QColor initial;
    QColor firstStandard;
    // Capturing by reference works because trigger() returns only after the dialog is closed, so
    // the locals outlive the handler.
    whenDialogShows<QColorDialog>([&](QColorDialog *dialog) {
        // Read before setCurrentColor() replaces it, to see which color the window handed to the
        // dialog.
        initial = dialog->currentColor();
        firstStandard = QColorDialog::standardColor(0);
        dialog->setCurrentColor(chosen);
        accept ? dialog->accept() : dialog->reject();
    });
    action(window, QStringLiteral("Background Color"))->trigger();

    // These comparisons stand outside the handler. A failing QCOMPARE returns from the function it
    // is in, which there would skip accept() or reject() and leave the dialog open until the
    // watchdog closes it.
    QCOMPARE(initial, QColor(64, 64, 64));
    QCOMPARE(firstStandard, QColor(120, 120, 120));
    // After a cancel the map and the preview must both keep the default, and after accepting both
    // must take the new color, so the two never differ.
    const QColor expected = accept ? chosen : QColor(64, 64, 64);
    QCOMPARE(view(window)->backgroundColor(), expected);
    QCOMPARE(preview(window)->backgroundColor(), expected);
}

void tst_mainwindow::aboutDialog()
{
    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without this flag the test would pass even if no dialog appeared, because the checks inside
    // the handler would not run at all.
    bool seen = false;
    whenDialogShows<AboutDialog>([&](AboutDialog *dialog) {
        seen = true;
        QCOMPARE(dialog->parentWidget(), &window);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("About Vorlane"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->size(), QSize(572, 380));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QVERIFY(!dialog->pictureLabel()->pixmap().isNull());
        QCOMPARE(dialog->pictureLabel()->geometry(), QRect(0, 0, 616, 345));
        QCOMPARE(dialog->closeButton()->text(), QStringLiteral("Close"));
        // The button fits the fixed size: 488 + 80 = 568 leaves 4 pixels at the right of 572, and
        // 350 + 25 = 375 leaves 5 at the bottom of 380. It starts 5 pixels below the picture's
        // 345.
        QCOMPARE(dialog->closeButton()->geometry(), QRect(488, 350, 80, 25));
        dialog->closeButton()->click();
    });
    action(window, QStringLiteral("About"))->trigger();
    QVERIFY(seen);
    // Destroyed after use.
    QVERIFY(!window.findChild<AboutDialog *>());
}

void tst_mainwindow::openLayer()
{
    QTemporaryDir folder;
    const QString picture = makeImages(folder.path(), 1).first();

    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Emitting the view's signal stands in for a double click on the map. The layer is looked up
    // right afterwards, so the window has to create and show it before the emit returns.
    emit view(window)->openLayer(picture);
    auto *layer = window.findChild<VLLayer *>();
    QVERIFY(layer);
    QVERIFY(layer->isVisible());
    // The layer reaches one pixel beyond the window on each side. For a window of 900 x 600 that
    // gives -1, -1 and 902 x 602.
    QCOMPARE(layer->geometry(), QRect(-1, -1, window.width() + 2, window.height() + 2));

    // One layer, reused.
    emit view(window)->openLayer(picture);
    QCOMPARE(window.findChildren<VLLayer *>().size(), 1);

    // Tab neither leaves the layer nor reaches the window under it; Escape
    // closes the layer even from a widget under it, and the map gets the keys back.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTRY_VERIFY(layer->hasFocus());
    // The key goes to whichever widget has the focus, as a real key press would, and not to the
    // layer by name.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(layer->isVisible());
    QVERIFY(layer->hasFocus());
    auto *explorer = window.findChild<QWidget *>(QStringLiteral("folderView"));
    QVERIFY(explorer);
    explorer->setFocus();
    QTRY_VERIFY(explorer->hasFocus());
    QTest::keyClick(explorer, Qt::Key_Escape);
    QVERIFY(!layer->isVisible());
    QTRY_VERIFY(view(window)->hasFocus());
}

// Feeds the window a record made by hand, so the preview and the info panel can be tested without
// a scan or a load.
void tst_mainwindow::previewFollowsTheMap()
{
    QTemporaryDir folder;
    const QString picture = makeImages(folder.path(), 1).first();

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    // A local record is enough, as it outlives the emits below, which pass only its address.
    thumbnail record;
    record.fileInfo = QFileInfo(picture);
    record.setFlag(thumbnail::Present);

    emit v->imageClicked(&record);
    QCOMPARE(preview(window)->shownImage().size(), QSize(64, 48));
    QCOMPARE(infoPanel(window)->nameLabel()->text(), QStringLiteral("image000.png"));
    QCOMPARE(infoPanel(window)->dimensionsLabel()->text(), QStringLiteral("64 x 48 Pixel "));

    // A null record means that no picture is chosen and must empty the preview and the info panel
    // alike. It also makes sure that the hover check below cannot pass on the picture left from
    // the click.
    emit v->imageClicked(nullptr);
    QVERIFY(preview(window)->shownImage().isNull());
    QVERIFY(infoPanel(window)->nameLabel()->text().isEmpty());

    // Preview on Mouse Over is off at a first start, yet the picture is shown: the window follows
    // the signal without looking at the option.
    emit v->imageHovered(&record);
    QCOMPARE(preview(window)->shownImage().size(), QSize(64, 48));
}

void tst_mainwindow::statusPanelFollowsTheView()
{
    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    VLStatusWidget *status = statusPanel(window);
    // The numbers travel as text, and the four values differ, so two fields mixed up in the panel
    // would show.
    emit v->setStatusWidget(QStringLiteral("3"), QStringLiteral("120"));
    emit v->setNumSelected(QStringLiteral("7"));
    emit v->imagesHidden(QStringLiteral("2"));
    QCOMPARE(status->foldersText(), QStringLiteral("3"));
    QCOMPARE(status->imagesText(), QStringLiteral("120"));
    QCOMPARE(status->selectedText(), QStringLiteral("7"));
    QCOMPARE(status->hiddenText(), QStringLiteral("2"));
}

// Goes through the three dcraw dialogs in one window: the options, the file extensions and the
// path of the executable. Each answer is checked in the worker or the view that uses it.
void tst_mainwindow::rawLoaderDialogs()
{
    QTemporaryDir folder;
    makeImages(folder.path(), 1);
    // An empty file will do, since only its extension counts for the explorer's filter.
    QFile rawFile(folder.filePath(QStringLiteral("shot.xyz")));
    QVERIFY(rawFile.open(QIODevice::WriteOnly));
    rawFile.close();

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QFileSystemModel *model = dirModel(window);

    // Two handlers wait for one trigger: this one answers the input dialog, the next one the
    // warning that follows. Each reacts to its own dialog type only, and both must be set up
    // before the trigger blocks.
    whenDialogShows<QInputDialog>([](QInputDialog *dialog) {
        dialog->setTextValue(QStringLiteral("-w -q 3"));
        dialog->accept();
    });
    // "-q 3" holds a blank: refused with a warning, nothing changes.
    whenDialogShows<QMessageBox>([](QMessageBox *box) { box->accept(); });
    action(window, QStringLiteral("dcraw Options"))->trigger();
    QVERIFY(v->worker()->dcrawOptions().isEmpty());

    whenDialogShows<QInputDialog>([](QInputDialog *dialog) {
        dialog->setTextValue(QStringLiteral("-w -T"));
        dialog->accept();
    });
    action(window, QStringLiteral("dcraw Options"))->trigger();
    // The text is taken apart at the blank, so "-w -T" arrives as two options.
    QCOMPARE(v->worker()->dcrawOptions(), (QStringList { "-w", "-T" }));

    // New raw extensions reach the folder list and the explorer's filter.
    const QModelIndex folderIndex = model->index(folder.path());
    // QFileSystemModel reads a folder only on request and in the background, so the listing is
    // asked for here and its row count polled for. At first only the picture passes the filter,
    // hence 1.
    model->fetchMore(folderIndex);
    QTRY_COMPARE(model->rowCount(folderIndex), 1);
    whenDialogShows<QInputDialog>([](QInputDialog *dialog) {
        dialog->setTextValue(QStringLiteral("xyz CR2"));
        dialog->accept();
    });
    action(window, QStringLiteral("dcraw File Extensions"))->trigger();
    // The typed words become wildcard patterns with their case kept: "xyz CR2" gives "*.xyz" and
    // "*.CR2".
    QCOMPARE(v->rawFileExts(), (QStringList { "*.xyz", "*.CR2" }));
    QVERIFY(model->nameFilters().contains(QStringLiteral("*.xyz")));
    // The filter now lets shot.xyz through beside the picture, which makes 2. It is polled because
    // the model filters in the background.
    QTRY_COMPARE(model->rowCount(folderIndex), 2);

    // The running test program serves as an executable that is sure to exist on any machine.
    const QString executable = QCoreApplication::applicationFilePath();
    whenDialogShows<RawLoaderPathDialog>([executable](RawLoaderPathDialog *dialog) {
        // selectFile() leaves the name box alone while it has the focus, and the
        // dialog's background listing can put the file in use back into it.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->clearFocus();
        const auto choose = [&] {
            dialog->selectFile(executable);
            return dialog->selectedFiles() == QStringList { executable };
        };
        // QTRY_VERIFY evaluates its expression anew at each poll, so choose() selects the file
        // again until the selection holds. A single selectFile() could be undone by the listing.
        QTRY_VERIFY(choose());
        dialog->accept();
    });
    action(window, QStringLiteral("dcraw path"))->trigger();
    QCOMPARE(v->worker()->dcrawPath(), executable);
}

// Compares two searches: an internet search without a keyword leaves the chosen folders alone,
// while a search on the disk drops them from the explorer, the view and the worker. Both empty the
// preview.
void tst_mainwindow::hardDiskSearchClearsSelectionAndPreview()
{
    // Makes the type known to Qt's meta-type system under the name that Q_ARG passes to
    // invokeMethod() below.
    qRegisterMetaType<searchOptions>("searchOptions");
    QTemporaryDir folder;
    const QString picture = makeImages(folder.path(), 1).first();

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QItemSelectionModel *selection = explorer(window)->selectionModel();
    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    // Selecting in the explorer is the user's way in: the selection reaches the view, which has
    // the worker change its folders, and dirsChanged reports the result.
    selection->select(dirModel(window)->index(folder.path()), QItemSelectionModel::Select);
    QVERIFY(waitForSignals(changed, 1));
    QCOMPARE(workerFolders(v), QStringList { folder.path() });
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);

    // An internet search without keyword asks for one and leaves the folders alone.
    preview(window)->showFile(QFileInfo(picture));
    searchOptions online;
    online.source = searchOptions::Flickr;
    // invokeMethod() returns false if the window has no invokable method of that name and argument
    // type, so a changed signature fails here and is not passed over.
    QVERIFY(QMetaObject::invokeMethod(&window, "search", Q_ARG(searchOptions, online)));
    QVERIFY(selection->isSelected(dirModel(window)->index(folder.path())));
    QVERIFY(preview(window)->shownImage().isNull());

    preview(window)->showFile(QFileInfo(picture));
    searchOptions onDisk;
    onDisk.source = searchOptions::HardDisk;
    QVERIFY(QMetaObject::invokeMethod(&window, "search", Q_ARG(searchOptions, onDisk)));
    QVERIFY(selection->selectedIndexes().isEmpty());
    QVERIFY(preview(window)->shownImage().isNull());
    QCOMPARE(v->cursor().shape(), Qt::ArrowCursor);
    // The folders are gone from the view too.
    QVERIFY(waitForSignals(changed, 2));
    QVERIFY(workerFolders(v).isEmpty());
}

// main() needs only the class, which is complete above, so a test function may still be defined
// below. It runs like the others because it is declared among the private slots.
QTEST_MAIN(tst_mainwindow)
void tst_mainwindow::rawFilesShowTheirConversion()
{
    QTemporaryDir folder;
    // The test works on copies, which vanish with the temporary directory, and the count makes
    // sure that all four arrived.
    QCOMPARE(testsupport::copyFiles(testsupport::rawDir(), folder.path()).size(), 4);
    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    vorlaneWidget *v = view(window);
    // Set before the folder is added, so that the scan already goes by these patterns. Both
    // spellings of the extension are listed.
    v->setRawFileExts({ QStringLiteral("*.dng"), QStringLiteral("*.DNG") });
    v->changeDirs({}, { folder.path() });
    QTRY_COMPARE_WITH_TIMEOUT(v->viewState(), stateAwaitingLoad, 60000);
    workerSignals loaded(v->worker(), &vorlaneWorker::loadCompleted);
    QVERIFY(v->load());
    QVERIFY(waitForSignals(loaded, 1, 120000));
    // The state alone is not enough: the worker must have stopped too, because the list of
    // thumbnails is read below and a pointer into it is kept.
    QTRY_VERIFY_WITH_TIMEOUT(v->viewState() == stateReady && waitForWorker(v), 120000);

    const QString raw = folder.filePath(QStringLiteral("IMG_0001.DNG"));
    const QString converted = v->convertedPicturePath(raw);
    QVERIFY2(!converted.isEmpty(), "the load converted the raw file");
    // The expected size is read from the converted picture itself, so the test holds no fixed
    // dimensions for it.
    const QSize size = QImage(converted).size();
    QVERIFY(size.isValid());

    // From the explorer and from the map: the converted picture, not the failure picture.
    window.openInPreview(QFileInfo(raw));
    QVERIFY(!preview(window)->lastLoadFailed());
    QCOMPARE(preview(window)->shownImage().size(), size);
    const thumbnail *record = nullptr;
    {
        // The lock covers just the search through the shared list. `record` goes on pointing into
        // that list after the unlock, which holds only as long as nothing changes the list; the
        // worker is at rest by now.
        QMutexLocker lock(&v->collection().listMutex);
        for (const thumbnail &t : v->collection().allThumbs) {
            if (t.fileInfo.absoluteFilePath() == raw)
                record = &t;
        }
    }
    QVERIFY(record && record->testFlag(thumbnail::RawImage));
    // Passing null empties the preview between the two ways in, so the picture shown by path
    // cannot satisfy the checks for the record. The cast picks the overload for records.
    window.openInPreview(static_cast<const thumbnail *>(nullptr));
    window.openInPreview(record);
    QVERIFY(!preview(window)->lastLoadFailed());
    QCOMPARE(preview(window)->shownImage().size(), size);

    // A double click opens the converted picture in the layer, and Escape closes it each time.
    QTRY_VERIFY(!v->splashActive());
    // repaint() paints at once instead of queueing an update, so the rectangle read next comes
    // from a finished painting.
    v->repaint();
    QPoint centre;
    {
        QMutexLocker lock(&v->collection().listMutex);
        // Copied under the lock, so the clicks below need no further access to the record.
        centre = record->screenRect.center();
    }
    QSignalSpy layerOpened(v, &vorlaneWidget::openLayer);
    // The second round shows that Escape leaves the map ready for clicks and the layer ready to
    // open again.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseDClick(v, Qt::LeftButton, Qt::NoModifier, centre);
        auto *layer = window.findChild<VLLayer *>(QStringLiteral("layer"));
        QVERIFY(layer && layer->isVisible());
        QVERIFY(!layer->pictureLabel()->pixmap().isNull());
        QTRY_VERIFY(layer->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!layer->isVisible());
    }
    QCOMPARE(layerOpened.count(), 2);
    // The signal carries the path of the converted picture, not that of the raw file under the
    // mouse.
    QCOMPARE(layerOpened.first().first().toString(), converted);
}

#include "tst_mainwindow.moc"
