/*
 * Tests the folder tree of the main window and how its selection reaches the view and the worker.
 * A click, or a signal emitted on the view, changes the selection; the worker then reports the
 * change, and its folder list is compared with the paths selected in the tree. Directory listings
 * and the worker's answers arrive asynchronously, so such results are polled or waited for, while
 * effects inside a signal or click are compared at once. The tests share one isolated root and
 * start with cleared settings, and each makes its own temporary folders.
 */
#include "windowfixture.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

using namespace windowfixture;

namespace
{

// Lists `folder` in the tree (expanding what leads there) and waits until its
// rows are in.
bool showFolder(VLTreeView *tree, QFileSystemModel *model, const QString &folder, int rows)
{
    // An index is a snapshot that can go stale when rows are inserted or removed, so the wait
    // below asks the model for the folder again on each poll.
    const QModelIndex index = model->index(folder);
    if (!index.isValid())
        return false;
    tree->scrollTo(index);
    tree->expand(index);
    // The model lists directories in a thread of its own, so rows come some time after the expand.
    // The count must match exactly: surplus rows fail the wait just as missing ones do.
    return QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) == rows; }, 20000);
}

void click(VLTreeView *tree, QFileSystemModel *model, const QString &path, Qt::KeyboardModifiers modifiers = {})
{
    const QModelIndex index = model->index(path);
    // Scrolling first opens collapsed parents and brings the row into the viewport. Without that,
    // the rectangle used for the click could lie outside the visible area. The click goes to the
    // viewport because visualRect() is in its coordinates.
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualRect(index).center());
}

void leave(QWidget *widget)
{
    // Sent straight to the widget, so no pointer has to move and the effect is complete when the
    // call returns.
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList selectedPaths(const QWidget &window)
{
    // A click selects whole rows, a selection by path only the name column.
    QSet<QString> paths;
    const QModelIndexList indexes = explorer(window)->selectionModel()->selectedIndexes();
    for (const QModelIndex &index : indexes)
        paths.insert(dirModel(window)->filePath(index));
    // The order of a QSet is arbitrary. Sorting makes the result comparable, so expected lists
    // have to be written in sorted order too.
    return sorted(QStringList(paths.cbegin(), paths.cend()));
}

} // namespace

class tst_explorer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void treeReportsFilesWithoutSelectingThem();
    void clickingAFilePreviewsItAndKeepsTheFolders();
    void selectionChangesReachTheView();
    void selectDirsHandsOverOnce();
    void restoresStoredFolders_data();
    void restoresStoredFolders();
    void firstStartOpensOnTheHomeFolder_data();
    void firstStartOpensOnTheHomeFolder();
    void newFolderIsShownWithoutTellingTheView();
    void deSelectDirsRemovesEveryFolder();
    void changesWithoutFoldersAreNotHandedOver();
    void newFilesShowUp();

private:
    // A member, so that the directory outlives every test that runs in the isolated environment.
    QTemporaryDir root;
};

void tst_explorer::initTestCase()
{
    QVERIFY(root.isValid());
    isolate(root);
}

void tst_explorer::init()
{
    // Qt Test calls this before each test function and again before each data row, so folders
    // stored by one run are not restored by the window of the next.
    clearSettings();
}

void tst_explorer::treeReportsFilesWithoutSelectingThem()
{
    QTemporaryDir folder;
    const QString picture = makeImages(folder.path(), 1).first();
    const QString sub = folder.filePath(QStringLiteral("sub"));
    QVERIFY(QDir().mkpath(sub));
    const QString link = folder.filePath(QStringLiteral("link.png"));
    QVERIFY(QFile::link(picture, link));

    QFileSystemModel model;
    model.setRootPath(folder.path());
    VLTreeView tree;
    QCOMPARE(tree.contextMenuPolicy(), Qt::PreventContextMenu);
    tree.setModel(&model);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree.setRootIndex(model.index(folder.path()));
    tree.resize(400, 300);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    // The picture, the link to it and the sub-folder.
    QTRY_COMPARE(model.rowCount(model.index(folder.path())), 3);

    QSignalSpy clicked(&tree, &VLTreeView::fileClicked);
    QSignalSpy changed(&tree, &VLTreeView::selectionChangedSignal);

    click(&tree, &model, picture);
    // One click, one preview (the tree asks at press and at release).
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.last().first().value<QFileInfo>().absoluteFilePath(), picture);
    // The click was reported, yet the selection model holds nothing: files never become part of
    // the folder selection.
    QVERIFY(tree.selectionModel()->selectedIndexes().isEmpty());

    // Leaving after a file clears the preview.
    clicked.clear();
    leave(&tree);
    QCOMPARE(clicked.size(), 1);
    // Clearing uses the same signal as showing, with an empty QFileInfo as its argument.
    QVERIFY(clicked.first().first().value<QFileInfo>().filePath().isEmpty());

    // A link shows its target.
    clicked.clear();
    click(&tree, &model, link);
    QCOMPARE(clicked.last().first().value<QFileInfo>().absoluteFilePath(), picture);

    // A folder is selected as in any tree, and the preview is cleared.
    clicked.clear();
    click(&tree, &model, sub);
    QVERIFY(!clicked.isEmpty());
    QVERIFY(clicked.last().first().value<QFileInfo>().filePath().isEmpty());
    // selectedRows() counts a row only if all its columns are selected, so this also shows that
    // the click took the whole row.
    QCOMPARE(tree.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(model.filePath(tree.selectionModel()->selectedRows().first()), sub);
    QVERIFY(!changed.isEmpty());

    // Leaving after a folder says nothing.
    clicked.clear();
    leave(&tree);
    // The folder click had already cleared the preview, so there is nothing left to clear.
    QVERIFY(clicked.isEmpty());
}

void tst_explorer::clickingAFilePreviewsItAndKeepsTheFolders()
{
    QTemporaryDir folder;
    const QString picture = makeImages(folder.path(), 2).first();

    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    vorlaneWidget *v = view(window);
    VLTreeView *tree = explorer(window);
    QFileSystemModel *model = dirModel(window);
    QVERIFY(showFolder(tree, model, folder.path(), 2));

    // Connected before the click, so that a quick answer of the worker is not missed.
    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    click(tree, model, folder.path());
    QVERIFY(waitForSignals(changed, 1));
    // The view may take its new state a little after the worker's signal has been seen, hence the
    // polling.
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);
    QCOMPARE(workerFolders(v), QStringList { folder.path() });

    click(tree, model, picture);
    // Compared without waiting: the preview and the name are set while the click is being handled.
    QCOMPARE(preview(window)->shownImage().size(), QSize(64, 48));
    QCOMPARE(infoPanel(window)->nameLabel()->text(), QFileInfo(picture).fileName());
    QCOMPARE(selectedPaths(window), QStringList { folder.path() });
    // The view was not asked to change anything.
    QCOMPARE(v->viewState(), stateAwaitingLoad);

    leave(tree);
    QVERIFY(preview(window)->shownImage().isNull());
    QVERIFY(infoPanel(window)->nameLabel()->text().isEmpty());
}

void tst_explorer::selectionChangesReachTheView()
{
    QTemporaryDir parent;
    const QString a = parent.filePath(QStringLiteral("a"));
    const QString b = parent.filePath(QStringLiteral("b"));
    const QString c = parent.filePath(QStringLiteral("c"));
    for (const QString &folder : { a, b, c })
        makeImages(folder, 1);

    vorlaneMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    vorlaneWidget *v = view(window);
    VLTreeView *tree = explorer(window);
    QFileSystemModel *model = dirModel(window);
    QVERIFY(showFolder(tree, model, parent.path(), 3));

    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    auto step = [&](const QString &path, Qt::KeyboardModifiers modifiers, const QStringList &expected) {
        // Each step counts from the signals seen so far, so one spy serves the whole sequence.
        const qsizetype before = changed.size();
        click(tree, model, path, modifiers);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), before + 1, 20000);
        QVERIFY(waitForWorker(v));
        // The explorer is disabled while the view scans.
        QTRY_VERIFY(tree->isEnabled());
        // Checked a second time once the worker is idle. A click that was handed over twice would
        // pass the first check and show up here.
        QCOMPARE(changed.size(), before + 1);
        QCOMPARE(workerFolders(v), expected);
        QCOMPARE(selectedPaths(window), expected);
    };
    step(a, {}, { a });
    // A failing check inside the lambda returns only from the lambda, so the test has to stop
    // itself before the next click builds on a wrong selection.
    if (QTest::currentTestFailed())
        return;
    step(b, Qt::ControlModifier, { a, b });
    if (QTest::currentTestFailed())
        return;
    // Shift extends from the last clicked folder, keeping what Ctrl added before.
    step(c, Qt::ShiftModifier, { a, b, c });
    if (QTest::currentTestFailed())
        return;
    // Ctrl on a folder that is already selected takes it out again: a, b, c becomes a, c.
    step(b, Qt::ControlModifier, { a, c });
    if (QTest::currentTestFailed())
        return;
    // A plain click leaves only that folder.
    step(c, {}, { c });
}

void tst_explorer::selectDirsHandsOverOnce()
{
    QTemporaryDir parent;
    QStringList three;
    for (const char *name : { "one", "two", "three" }) {
        three << parent.filePath(QLatin1String(name));
        makeImages(three.last(), 1);
    }
    const QString old = parent.filePath(QStringLiteral("old"));
    makeImages(old, 1);

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QFileSystemModel *model = dirModel(window);
    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    workerSignals aborted(v->worker(), &vorlaneWorker::dirsChangeAborted);
    // Goes through the selection model, which works without a shown window or a mouse.
    explorer(window)->selectionModel()->select(model->index(old), QItemSelectionModel::Select);
    QVERIFY(waitForSignals(changed, 1));
    QCOMPARE(workerFolders(v), QStringList { old });

    // Nothing to select: nothing happens.
    emit v->lastLoadedDirs({});
    // The earlier folder is still selected, so an empty list does not clear the selection either.
    QCOMPARE(selectedPaths(window), QStringList { old });

    changed.clear();
    emit v->lastLoadedDirs(three);
    QVERIFY(waitForSignals(changed, 1));
    QVERIFY(waitForWorker(v));
    // Three folders selected in a row could give three signals. The count is taken after the
    // worker has finished, so late ones would be included.
    QCOMPARE(changed.size(), 1);
    QVERIFY(aborted.isEmpty());
    // Handed over as one, two, three, but compared in alphabetical order: one, three, two. The
    // folder named old is gone from the list, so the new folders replace the selection rather than
    // add to it.
    QCOMPARE(workerFolders(v), sorted(three));
    QCOMPARE(selectedPaths(window), sorted(three));
    // Collapsed first, then each made visible.
    QVERIFY(explorer(window)->isExpanded(model->index(parent.path())));
}

void tst_explorer::restoresStoredFolders_data()
{
    QTest::addColumn<bool>("recursive");
    QTest::newRow("single folders") << false;
    QTest::newRow("with sub-folders") << true;
}

void tst_explorer::firstStartOpensOnTheHomeFolder_data()
{
    // Both rows share the same start; they differ in what makes the tree stop keeping the home
    // folder at its top.
    QTest::addColumn<bool>("programSelects");
    QTest::newRow("the user turns the wheel") << false;
    QTest::newRow("the program selects a folder") << true;
}

void tst_explorer::firstStartOpensOnTheHomeFolder()
{
    QFETCH(bool, programSelects);

    // Folders that sort before the home folder come and go while the window
    // is open, as they do in a busy /tmp.
    QTemporaryDir base;
    const QString homePath = base.filePath(QStringLiteral("home"));
    QVERIFY(QDir(homePath).mkpath(QStringLiteral("Pictures")));
    // Enough rows below it that it can be scrolled to the top and away from there.
    for (int i = 0; i < 4; ++i)
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("a%1").arg(i)));
    // Padded to two digits, z00 to z59. With a0 to a3 and home the base holds 65 folders, which is
    // where the row counts below come from.
    for (int i = 0; i < 60; ++i)
        QVERIFY(QDir(base.path()).mkdir(QStringLiteral("z%1").arg(i, 2, 10, QLatin1Char('0'))));
    const QByteArray realHome = qgetenv("HOME");
    // The home path is taken from this variable, so it must be set before the window is built.
    qputenv("HOME", QFile::encodeName(homePath));

    vorlaneMainWindow window;
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The environment belongs to the whole process, so the real value is put back as soon as the
    // window is up.
    qputenv("HOME", realHome);

    VLTreeView *tree = explorer(window);
    QFileSystemModel *model = dirModel(window);
    const QModelIndex homeIndex = model->index(homePath);
    QVERIFY(homeIndex.isValid());
    // Climbs from the home folder to the root of the model, where parent() becomes invalid and
    // ends the loop.
    for (QModelIndex index = homeIndex; index.isValid(); index = index.parent())
        QVERIFY2(tree->isExpanded(index), qPrintable(model->filePath(index)));
    // Expanded shows what is inside; nothing is chosen for loading.
    QTRY_COMPARE(model->rowCount(homeIndex), 1);
    QVERIFY(tree->selectionModel()->selectedIndexes().isEmpty());
    // The folders on the way are listed asynchronously; a busy machine may take a while.
    QTRY_COMPARE_WITH_TIMEOUT(tree->visualRect(homeIndex).top(), 0, 30000);
    // There is room left to scroll further down, so the row is not at its place merely because the
    // scroll range ended there.
    QVERIFY(tree->verticalScrollBar()->value() < tree->verticalScrollBar()->maximum());

    // Rows vanishing above it and appearing above it, well after every listing is in, leave it at the top.
    QTest::qWait(1000);
    // Looks the row up on each call, because its index changes when folders above it come and go.
    const auto homeTop = [&] { return tree->visualRect(model->index(homePath)).top(); };
    // A persistent index is kept up to date by the model while rows are removed and added; a plain
    // one could go stale here.
    const QPersistentModelIndex baseIndex = model->index(base.path());
    QVERIFY(QDir(base.path()).rmdir(QStringLiteral("a0")));
    QVERIFY(QDir(base.path()).rmdir(QStringLiteral("a1")));
    // 65 less a0 and a1 is 63; adding a1 again makes 64, and removing a2 later brings it back to
    // 63.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(baseIndex), 63, 10000);
    QTRY_COMPARE(homeTop(), 0);
    QVERIFY(QDir(base.path()).mkdir(QStringLiteral("a1")));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(baseIndex), 64, 10000);
    QTRY_COMPARE(homeTop(), 0);

    // Once the user has touched the tree, or the program has shown a folder
    // there, the tree stays where it was put.
    if (programSelects) {
        const QString shown = base.filePath(QStringLiteral("z30"));
        // Selecting z30 also brings it into view, which moves the home folder away from the top.
        emit view(window)->lastLoadedDirs({ shown });
        QTRY_COMPARE(selectedPaths(window), QStringList { shown });
    } else {
        // An angle delta of 120 is one notch of a common wheel. The event counts as the user's
        // touch; the scrollToTop() after it then fixes a position where the rows above the home
        // folder are visible.
        QWheelEvent wheel(QPointF(10, 10), tree->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tree->viewport(), &wheel);
        tree->scrollToTop();
    }
    QCoreApplication::processEvents();
    // Read after pending events have run, so that scrolling still queued by the step above is
    // included.
    const int put = tree->verticalScrollBar()->value();
    QVERIFY(QDir(base.path()).rmdir(QStringLiteral("a2")));
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(baseIndex), 63, 10000);
    // Gives scrolling that the removal may have queued a chance to run, so the comparison does not
    // pass merely by being early.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(tree->verticalScrollBar()->value(), put);
    // Had the home folder been at the top anyway, an unchanged scroll bar would not tell a tree
    // left alone from one still following it.
    QVERIFY(homeTop() != 0);
}

void tst_explorer::restoresStoredFolders()
{
    QFETCH(bool, recursive);

    QTemporaryDir base;
    const QString p = base.filePath(QStringLiteral("p"));
    const QString q = p + QStringLiteral("/q");
    makeImages(p, 2);
    makeImages(q, 2, 100);
    {
        // Written before the window exists, since the stored folders are restored while it is
        // being built.
        QSettings settings;
        settings.beginGroup(QStringLiteral("Vorlane"));
        settings.setValue(QStringLiteral("loadRecursive"), recursive);
        settings.setValue(QStringLiteral("numFolders"), 3);
        settings.setValue(QStringLiteral("folder0"), p);
        settings.setValue(QStringLiteral("folder1"), base.filePath(QStringLiteral("gone")));
        settings.setValue(QStringLiteral("folder2"), q);
    }

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QFileSystemModel *model = dirModel(window);
    // Handed over at once with auto-load on; the vanished folder is dropped.
    QVERIFY(v->autoLoadEnabled());
    QCOMPARE(v->viewState(), stateScanning);
    QCOMPARE(selectedPaths(window), (QStringList { p, q }));
    // P loaded with its sub-folders stays collapsed around Q; otherwise it is opened to show Q.
    QCOMPARE(explorer(window)->isExpanded(model->index(p)), !recursive);
    QVERIFY(explorer(window)->isExpanded(model->index(base.path())));

    // Scanned and loaded once, all folders together.
    workerSignals loading(v->worker(), &vorlaneWorker::loadingStarted);
    workerSignals saved(v->worker(), &vorlaneWorker::saveCompleted);
    QVERIFY(waitForSignals(saved, 1, 60000));
    QTRY_COMPARE(v->viewState(), stateReady);
    QCOMPARE(loading.size(), 1);
    // Two pictures in p and two in q. With sub-folders on, q is reached through p and is also
    // listed by itself, yet its pictures count once: 4, not 6.
    QCOMPARE(thumbCount(v), size_t(4));
    // It was on before the load, so loading the stored folders has used it up.
    QVERIFY(!v->autoLoadEnabled());
}

void tst_explorer::newFolderIsShownWithoutTellingTheView()
{
    QTemporaryDir parent;
    const QString old = parent.filePath(QStringLiteral("old"));
    makeImages(old, 1);

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QFileSystemModel *model = dirModel(window);
    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    explorer(window)->selectionModel()->select(model->index(old), QItemSelectionModel::Select);
    QVERIFY(waitForSignals(changed, 1));
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);

    const QString created = parent.filePath(QStringLiteral("deep/created"));
    QVERIFY(QDir().mkpath(created));
    // With everything collapsed, an expanded parent folder further down can only come from the
    // signal.
    explorer(window)->collapseAll();
    emit v->dirCreated(created);

    QCOMPARE(selectedPaths(window), QStringList { created });
    QVERIFY(explorer(window)->isExpanded(model->index(parent.filePath(QStringLiteral("deep")))));
    // The view made the folder itself; it is asked for nothing.
    QCOMPARE(v->viewState(), stateAwaitingLoad);
    // Tree and worker differ at this point: the tree shows the created folder while the worker
    // keeps the old one.
    QCOMPARE(workerFolders(v), QStringList { old });

    // Later changes are handed over again.
    explorer(window)->selectionModel()->select(model->index(old), QItemSelectionModel::Select);
    // The spy still holds the signal of the first selection, hence a wait for two.
    QVERIFY(waitForSignals(changed, 2));
    QCOMPARE(workerFolders(v), QStringList { old });
}

void tst_explorer::deSelectDirsRemovesEveryFolder()
{
    QTemporaryDir parent;
    // Already in sorted order, so the list can be compared with the worker's folders as it is.
    const QStringList two { parent.filePath(QStringLiteral("x")), parent.filePath(QStringLiteral("y")) };
    for (const QString &folder : two)
        makeImages(folder, 1);

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    emit v->lastLoadedDirs(two);
    QVERIFY(waitForSignals(changed, 1));
    QCOMPARE(workerFolders(v), two);

    emit v->deSelectDirs();
    // The tree is cleared within the signal itself; the worker follows later and reports it as a
    // second change.
    QVERIFY(selectedPaths(window).isEmpty());
    QVERIFY(waitForSignals(changed, 2));
    QVERIFY(workerFolders(v).isEmpty());
}

void tst_explorer::changesWithoutFoldersAreNotHandedOver()
{
    QTemporaryDir folder;
    makeImages(folder.path(), 1);

    vorlaneMainWindow window;
    vorlaneWidget *v = view(window);
    QItemSelectionModel *selection = explorer(window)->selectionModel();
    workerSignals changed(v->worker(), &vorlaneWorker::dirsChanged);
    selection->select(dirModel(window)->index(folder.path()), QItemSelectionModel::Select);
    QVERIFY(waitForSignals(changed, 1));
    QTRY_COMPARE(v->viewState(), stateAwaitingLoad);

    // What the selection model reports after the model re-sorted itself.
    emit selection->selectionChanged(QItemSelection(), QItemSelection());
    QCOMPARE(v->viewState(), stateAwaitingLoad);
    QCOMPARE(workerFolders(v), QStringList { folder.path() });
}

void tst_explorer::newFilesShowUp()
{
    QTemporaryDir folder;
    makeImages(folder.path(), 1);

    vorlaneMainWindow window;
    VLTreeView *tree = explorer(window);
    QFileSystemModel *model = dirModel(window);
    QVERIFY(showFolder(tree, model, folder.path(), 1));

    // Only image names are listed, matched case-sensitively.
    QFile::copy(folder.filePath(QStringLiteral("image000.png")), folder.filePath(QStringLiteral("copy.PNG")));
    // Differs from the copy above only in the case of its suffix: PNG is accepted, Png is not.
    QFile::copy(folder.filePath(QStringLiteral("image000.png")), folder.filePath(QStringLiteral("copy.Png")));
    QFile text(folder.filePath(QStringLiteral("notes.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("new")));
    emit view(window)->refreshFileSystemPath(folder.path());
    auto names = [&] {
        QStringList listed;
        // Fetched on each call, because refreshing and sorting can move the rows between two
        // polls.
        const QModelIndex parent = model->index(folder.path());
        for (int row = 0; row < model->rowCount(parent); ++row)
            listed << model->index(row, 0, parent).data().toString();
        return listed;
    };
    // Folders first, then by name (the model sorts a moment after listing).
    QTRY_COMPARE(names(), (QStringList { "new", "copy.PNG", "image000.png" }));
}

// The class with Q_OBJECT is defined in a .cpp file, so moc's output is included after it; without
// that the program would not link.
QTEST_MAIN(tst_explorer)
#include "tst_explorer.moc"
