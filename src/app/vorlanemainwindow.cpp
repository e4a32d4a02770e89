/*
 * Builds the main window around one map widget and keeps commands, panels and dialogs in step with
 * it. Control runs both ways: user actions reach the view through handlers that read check marks
 * and enabled flags, while the view's signals for state and sort mode come back and set those same
 * marks and flags. Code that checks an action itself must therefore know whether the handler
 * should run too. Docks, map, actions, menus and tool bar are built in that order, as later steps
 * use the objects of earlier ones. Settings are read after all of them exist and written on
 * closing.
 */
#include "app/vorlanemainwindow.h"

#include "app/aboutdialog.h"
#include "app/internetsetdialog.h"
#include "app/rawfileextsdialog.h"
#include "app/rawloaderoptionsdialog.h"
#include "app/rawloaderpathdialog.h"
#include "panels/previewcanvas.h"
#include "panels/vlinfowidget.h"
#include "panels/vlsearchwidget.h"
#include "panels/vlstatuswidget.h"
#include "panels/vltreeview.h"
#include "view/vllayer.h"
#include "view/vorlanewidget.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QDockWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMutexLocker>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

// Off by default; QT_LOGGING_RULES="vorlane.window.debug=true" shows every
// state the view passes through, with its status text.
Q_LOGGING_CATEGORY(lcWindow, "vorlane.window", QtInfoMsg)

namespace
{

// Shared by the search, status and info panels as it stands; the explorer wraps it in a QTreeView
// selector.
const QString panelStyle = QStringLiteral("background-color:#E1E1E1");

// The label takes the place of the title bar, so labelText is what the user sees above the panel,
// while title stays the dock's window title. The dock belongs to parent but is still empty and has
// no area; createCentralWidget() supplies both.
QDockWidget *makeDock(const QString &title, const QString &labelText, const QString &labelName, QWidget *parent)
{
    auto *dock = new QDockWidget(title, parent);
    auto *label = new QLabel(labelText, dock);
    label->setObjectName(labelName);
    dock->setTitleBarWidget(label);
    // Fixed panels: no closing, moving or floating.
    dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    return dock;
}

} // namespace

vorlaneMainWindow::vorlaneMainWindow(QWidget *parent)
    : vorlaneMainWindow(QStringList(), QString(), parent)
{
}

vorlaneMainWindow::vorlaneMainWindow(const QStringList &folders, const QString &image, QWidget *parent)
    : QMainWindow(parent)
    , startFolders(folders)
    , startImage(image)
{
    // The start arguments are only stored so far. startImage waits for sortWidgetStateChanged() to
    // find a collection that can hold it.
    setObjectName(QStringLiteral("vorlaneMainWindow"));
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    ignoreSelectionChanges = false;

    // The order is fixed. createCentralWidget() fills the docks, createActions() connects to view
    // and preview, the menus and the tool bar take their entries from the action groups, and
    // createToolBar() inserts itself into the central layout.
    createDocks();
    createCentralWidget();
    createActions();
    createMenus();
    createToolBar();
    setMinimumWidth(900);

    // Both calls touch actions and view, so they need everything built above. They bring check
    // marks and enabled flags in line with the fresh view before the stored settings are read.
    resetVisualization(false);
    updateActions();

    readSettings();

    setMouseTracking(true);
    setWindowTitle(tr("Vorlane v4.0 Beta"));
    setWindowIcon(QIcon(QStringLiteral(":/vorlanerIcon")));
    // Collection may have stayed on when the last stored folder had no parent to select it under.
    collectSelectionChanges = false;
    // The layer is made at the first openLayer(). The pointer has to be null before the filter
    // goes in, because eventFilter() tests it at a Tab press.
    layer = nullptr;
    qApp->installEventFilter(this);
}

vorlaneMainWindow::~vorlaneMainWindow()
{
    // Deleting the children below can send events, and the filter must not run on a window that is
    // half taken down.
    qApp->removeEventFilter(this);
    // The children outlive this class's part of the object: nothing they do
    // while they are torn down may call back into it.
    disconnect(explorerSelection, nullptr, this, nullptr);
    // The slot on the layer's closed signal uses the view, so the layer goes while the view still
    // exists. If no picture was ever opened, this deletes a null pointer, which does nothing.
    delete layer;
    layer = nullptr;
    // The view stops its worker thread; the explorer goes before the model it shows.
    delete view;
    // The preview lives on until its dock is destroyed, and the lookup it was given tests this
    // pointer before it asks the view for a converted picture.
    view = nullptr;
    disconnect(explorer, nullptr, this, nullptr);
    delete explorer;
    explorer = nullptr;
}

// ---------------------------------------------------------------- construction

void vorlaneMainWindow::createDocks()
{
    explorerDock = makeDock(tr("Explorer"), QStringLiteral("Explorer"), QStringLiteral("explorerDockTitle"), this);
    // Object names are the keys of saved layouts, so their spelling must stay: restoreState()
    // would not recognise a renamed dock in a layout stored earlier.
    explorerDock->setObjectName(QStringLiteral("exporerdock"));
    previewDock = makeDock(tr("Preview"), QStringLiteral("Preview"), QStringLiteral("previewDockTitle"), this);
    previewDock->setObjectName(QStringLiteral("previewDock"));
    searchDock = makeDock(tr("Image Search"), QStringLiteral("Image Search"), QStringLiteral("searchDockTitle"), this);
    statusDock = makeDock(tr("Status"), QStringLiteral("Status"), QStringLiteral("statusDockTitle"), this);
    infoDock = makeDock(tr("Info"), QStringLiteral("Info"), QStringLiteral("infoDockTitle"), this);
    // saveState() records docks by object name and warns about any without one.
    searchDock->setObjectName(QStringLiteral("searchDock"));
    statusDock->setObjectName(QStringLiteral("statusDock"));
    infoDock->setObjectName(QStringLiteral("infoDock"));
}

void vorlaneMainWindow::createCentralWidget()
{
    auto *central = new QWidget(this);
    centralLayout = new QHBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    // The view comes before the explorer, since configureExplorer() asks its worker for the file
    // patterns.
    view = new vorlaneWidget(central);
    view->setObjectName(QStringLiteral("sortWidget"));

    configureExplorer();

    preview = new PreviewCanvas(previewDock);
    preview->setObjectName(QStringLiteral("canvasView"));
    // Camera raw files are shown as the raw converter made them.
    preview->setConvertedPictureLookup([this](const QString &path) {
        // An empty answer means that there is no converted picture. The extensions are asked for
        // at each call, so a change in the dialog takes effect without a new lookup. QDir::match()
        // ignores case: "*.CR2" also covers "a.cr2".
        if (!view || !QDir::match(view->rawFileExts(), QFileInfo(path).fileName()))
            return QString();
        return view->convertedPicturePath(path);
    });

    searchPanel = new VLSearchWidget(searchDock);
    searchPanel->setObjectName(QStringLiteral("searchView"));
    searchPanel->setStyleSheet(panelStyle);

    statusPanel = new VLStatusWidget(statusDock);
    statusPanel->setObjectName(QStringLiteral("statusView"));
    statusPanel->setStyleSheet(panelStyle);

    infoPanel = new VLInfoWidget(infoDock);
    infoPanel->setObjectName(QStringLiteral("infoView"));
    infoPanel->setStyleSheet(panelStyle);

    explorerDock->setWidget(explorer);
    previewDock->setWidget(preview);
    previewDock->setFixedHeight(200);
    searchDock->setWidget(searchPanel);
    statusDock->setWidget(statusPanel);
    infoDock->setWidget(infoPanel);
    infoDock->setFixedHeight(150);
    infoDock->setAutoFillBackground(true);

    addDockWidget(Qt::LeftDockWidgetArea, explorerDock);
    addDockWidget(Qt::LeftDockWidgetArea, previewDock);
    addDockWidget(Qt::RightDockWidgetArea, searchDock);
    addDockWidget(Qt::RightDockWidgetArea, statusDock);
    addDockWidget(Qt::LeftDockWidgetArea, infoDock);

    // The view is the layout's first item for now; createToolBar() later inserts its column in
    // front of it.
    centralLayout->addWidget(view, 0);

    // openInPreview() has two forms, and qOverload picks one: the explorer sends a QFileInfo, the
    // map a thumbnail record. Clicking and hovering on the map share the second form.
    connect(explorer, &VLTreeView::fileClicked, this, qOverload<const QFileInfo &>(&vorlaneMainWindow::openInPreview));
    // This watches the selection model that setModel() created in configureExplorer(). Setting a
    // model again would give the tree a new one and leave this connection on the old.
    connect(explorerSelection, &QItemSelectionModel::selectionChanged, this, &vorlaneMainWindow::selectionChanged);
    connect(view, &vorlaneWidget::imageClicked, this, qOverload<const thumbnail *>(&vorlaneMainWindow::openInPreview));
    connect(preview, &PreviewCanvas::showImageInfo, infoPanel, &VLInfoWidget::showImageInfo);
    connect(view, &vorlaneWidget::setStatusWidget, statusPanel, &VLStatusWidget::setStatusWidget);
    connect(view, &vorlaneWidget::openLayer, this, &vorlaneMainWindow::openLayer);
    connect(view, &vorlaneWidget::imageHovered, this, qOverload<const thumbnail *>(&vorlaneMainWindow::openInPreview));
    connect(view, &vorlaneWidget::stateChanged, this, &vorlaneMainWindow::sortWidgetStateChanged);
    connect(view, &vorlaneWidget::sortModeChanged, this, &vorlaneMainWindow::sortWidgetSortModeChanged);
    connect(view, &vorlaneWidget::refreshFileSystem, this, &vorlaneMainWindow::refreshFileSystem);
    connect(view, &vorlaneWidget::refreshFileSystemPath, this, &vorlaneMainWindow::refreshFileSystemPath);
    connect(view, &vorlaneWidget::startWorking, this, &vorlaneMainWindow::showWaitCursor);
    connect(view, &vorlaneWidget::stoppedWorking, this, &vorlaneMainWindow::hideWaitCursor);
    connect(view, &vorlaneWidget::imagesHidden, statusPanel, &VLStatusWidget::showNumIgnored);
    connect(view, &vorlaneWidget::setNumSelected, statusPanel, &VLStatusWidget::setNumSelected);
    // The same signal is connected once more in createActions(), where it enables the commands for
    // duplicate groups.
    connect(view, &vorlaneWidget::duplicatesSummaryChanged, statusPanel, &VLStatusWidget::showDuplicates);
    connect(view, &vorlaneWidget::newRawFileExts, this, &vorlaneMainWindow::newRawFileExts);
    connect(view, &vorlaneWidget::dirCreated, this, &vorlaneMainWindow::scrollExplorerTo);
    connect(view, &vorlaneWidget::lastLoadedDirs, this, &vorlaneMainWindow::selectDirs);
    connect(view, &vorlaneWidget::deSelectDirs, this, &vorlaneMainWindow::deSelectDirs);
    connect(searchPanel, &VLSearchWidget::search, this, &vorlaneMainWindow::search);
    connect(view, &vorlaneWidget::startDrag, searchPanel, &VLSearchWidget::openExampleImages);

    setCentralWidget(central);
}

void vorlaneMainWindow::configureExplorer()
{
    // Names cannot be edited in the tree, and drops on it cannot move files.
    dirModel.setReadOnly(true);
    dirModel.setResolveSymlinks(true);
    // AllDirs exempts folders from the name patterns; with Dirs a folder would need a name like
    // "x.jpg" to appear. CaseSensitive makes the patterns themselves heed case, so "*.jpg" does
    // not show "A.JPG" unless another pattern does.
    dirModel.setFilter(QDir::AllDirs | QDir::Files | QDir::CaseSensitive | QDir::NoDotAndDotDot);
    // Files that match no pattern are left out, not shown greyed.
    dirModel.setNameFilterDisables(false);
    dirModel.setNameFilters(view->worker()->files().allPatterns());
    // By name, folders first, ignoring case: the model's own order for column 0.
    dirModel.sort(0, Qt::AscendingOrder);
    dirModel.setRootPath(QDir::rootPath());

    explorer = new VLTreeView(explorerDock);
    explorer->setContextMenuPolicy(Qt::PreventContextMenu);
    explorer->setStyleSheet(QStringLiteral("QTreeView { ") + panelStyle + QStringLiteral("}"));
    explorer->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Until the model is set there are no columns to hide and no selection model to keep, so those
    // steps follow it.
    explorer->setModel(&dirModel);
    explorer->header()->hide();
    // Columns 1 to 3 of a file system model hold size, type and date; the name in column 0
    // remains.
    for (int column = 1; column <= 3; ++column)
        explorer->hideColumn(column);
    explorer->setObjectName(QStringLiteral("folderView"));
    explorerSelection = explorer->selectionModel();
}

// Sets a strictness from code, for the menu and the view together. Checking an action this way
// does not emit the group's triggered signal, so the view has to be told separately.
void vorlaneMainWindow::checkDuplicateStrictness(int strictness)
{
    // Clamping keeps the index below inside the list of actions. In a range of 1 to 5, a value of
    // 9 becomes 5 and checks the action at index 4.
    const int step = std::clamp(strictness, duplicateFinder::MinStrictness, duplicateFinder::MaxStrictness);
    duplicateStrictnessGroup->actions().at(step - duplicateFinder::MinStrictness)->setChecked(true);
    view->setDuplicateStrictness(step);
}

// Makes an action owned by the window and leaves connecting it to the caller. An empty shortcut or
// icon name is skipped.
QAction *vorlaneMainWindow::makeAction(const QString &text, const QString &toolTip, const QKeySequence &shortcut,
    const QString &icon, bool checkable, bool checked)
{
    auto *action = new QAction(text, this);
    action->setToolTip(toolTip);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (!icon.isEmpty())
        action->setIcon(QIcon(icon));
    action->setCheckable(checkable);
    // The mark is set before the caller connects anything, so an initial check mark runs no
    // handler.
    action->setChecked(checked);
    return action;
}

void vorlaneMainWindow::createActions()
{
    exitAction = makeAction(tr("Exit"), tr("Exit Vorlane"), QKeySequence(tr("Ctrl+Q")));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    backgroundColorAction = makeAction(tr("Background Color"), tr("Change Background Color"),
        QKeySequence(tr("Ctrl+B")), QStringLiteral(":/backgroundColorIcon"));
    connect(backgroundColorAction, &QAction::triggered, this, &vorlaneMainWindow::backgroundColorActionTriggered);

    sphereAction = makeAction(tr("Sphere Visualization"), tr("Sphere Visualization"), QKeySequence(tr("Ctrl+S")),
        QStringLiteral(":/sphereIcon"), true, false);
    planeAction = makeAction(tr("Plane Visualization"), tr("Plane Visualization"), QKeySequence(tr("Ctrl+P")),
        QStringLiteral(":/planeIcon"), true, true);
    // These use triggered, which a user's choice emits but setChecked() does not. updateActions()
    // and the view's signals can so move the check mark without starting a change of view; where
    // the handler is wanted, it is called by name.
    connect(sphereAction, &QAction::triggered, this, &vorlaneMainWindow::planeOrSphereActionTriggered);
    connect(planeAction, &QAction::triggered, this, &vorlaneMainWindow::planeOrSphereActionTriggered);

    sortByNameAction = makeAction(tr("Sort By Name"), tr("Sort By Name"), QKeySequence(tr("Ctrl+N")),
        QStringLiteral(":/sortByNameIcon"), true, true);
    sortBySizeAction = makeAction(tr("Sort By Size"), tr("Sort By Size"), QKeySequence(tr("Ctrl+I")),
        QStringLiteral(":/sortBySizeIcon"), true, false);
    sortByDateAction = makeAction(tr("Sort By Date"), tr("Sort By Date"), QKeySequence(tr("Ctrl+D")),
        QStringLiteral(":/sortByDateIcon"), true, false);
    sortByColorAction = makeAction(tr("Sort By Color"), tr("Sort By Color"), QKeySequence(tr("Ctrl+O")),
        QStringLiteral(":/sortByColorIcon"), true, false);
    sortBySimilarityAction = makeAction(tr("Sort By Similarity"), tr("Sort By Similarity"), QKeySequence(),
        QStringLiteral(":/sortBySimilarityIcon"), true, false);
    // One handler serves all five: it looks for the checked action, not for the sender.
    for (QAction *action :
        { sortByNameAction, sortBySizeAction, sortByDateAction, sortByColorAction, sortBySimilarityAction })
        connect(action, &QAction::triggered, this, &vorlaneMainWindow::sortByActionTriggered);

    resetZoomAction = makeAction(
        tr("Reset Zoom"), tr("Reset Zoom"), QKeySequence(tr("Ctrl+Z")), QStringLiteral(":/zoomOrigSizeIcon"));
    // The empty qOverload picks the form without arguments, so the checked flag that triggered
    // carries is dropped. updateActions() uses the form that takes a bool.
    connect(resetZoomAction, &QAction::triggered, view, qOverload<>(&vorlaneWidget::resetZoom));
    zoomInAction = makeAction(tr("Zoom In"), tr("Zoom In"), QKeySequence(tr("+")), QStringLiteral(":/zoomInIcon"));
    connect(zoomInAction, &QAction::triggered, view, qOverload<>(&vorlaneWidget::zoomIn));
    zoomOutAction = makeAction(tr("Zoom Out"), tr("Zoom Out"), QKeySequence(tr("-")), QStringLiteral(":/zoomOutIcon"));
    connect(zoomOutAction, &QAction::triggered, view, qOverload<>(&vorlaneWidget::zoomOut));
    fullscreenAction = makeAction(
        tr("Fullscreen"), tr("Fullscreen"), QKeySequence(tr("F11")), QStringLiteral(":/fullscreen"), true, false);
    // By the time the handler runs, the click has already flipped the check mark; showMainArea()
    // then sets it again from what is really hidden.
    connect(fullscreenAction, &QAction::triggered, this, &vorlaneMainWindow::showMainArea);

    previewOnMouseOverAction
        = makeAction(tr("Preview on Mouse Over"), tr("Preview on Mouse Over"), QKeySequence(), QString(), true, false);
    // The options use toggled, which also fires when code changes the check mark, so a value set
    // with setChecked() reaches the view just like a click.
    connect(previewOnMouseOverAction, &QAction::toggled, view, &vorlaneWidget::enablePreviewOnMouseOver);
    loadSubdirectoriesAction
        = makeAction(tr("Load Subdirectories"), tr("Load Subdirectories"), QKeySequence(), QString(), true, false);
    connect(loadSubdirectoriesAction, &QAction::toggled, view, &vorlaneWidget::enableRecursiveLoad);
    highQualityPreviewAction
        = makeAction(tr("High Quality Preview"), tr("High Quality Preview"), QKeySequence(), QString(), true, false);
    connect(highQualityPreviewAction, &QAction::toggled, preview, &PreviewCanvas::enableHighResPreview);
    resortAction = makeAction(tr("Resort on Hide, Move or Delete"), tr("Resort on Hide, Move or Delete"),
        QKeySequence(), QString(), true, false);
    connect(resortAction, &QAction::toggled, view, &vorlaneWidget::enableResortOnHideMoveDelete);
    internetOptionsAction = makeAction(tr("Internet Search Options"), tr("Internet Search Options"), QKeySequence());
    connect(internetOptionsAction, &QAction::triggered, this, &vorlaneMainWindow::internetSettings);
    disableWarningsAction
        = makeAction(tr("Disable all warnings"), tr("Disable all warnings"), QKeySequence(), QString(), true, false);
    connect(disableWarningsAction, &QAction::toggled, view, &vorlaneWidget::disableWarnings);

    rawLoaderPathAction = makeAction(tr("dcraw path"), tr("set the path to the dcraw executable"), QKeySequence());
    connect(rawLoaderPathAction, &QAction::triggered, this, &vorlaneMainWindow::setRawLoaderAbsPath);
    rawLoaderOptionsAction = makeAction(tr("dcraw Options"), tr("set dcraw Options"), QKeySequence());
    connect(rawLoaderOptionsAction, &QAction::triggered, this, &vorlaneMainWindow::setRawLoaderOptions);
    rawFileExtsAction
        = makeAction(tr("dcraw File Extensions"), tr("Set Raw File Extensions to be read by dcraw"), QKeySequence());
    connect(rawFileExtsAction, &QAction::triggered, this, &vorlaneMainWindow::setRawFileExts);

    findDuplicatesAction = makeAction(tr("Find Duplicates"), tr("Find near-duplicate images among the loaded ones"),
        QKeySequence(tr("Ctrl+Shift+D")));
    connect(findDuplicatesAction, &QAction::triggered, view, &vorlaneWidget::findDuplicates);
    selectDuplicatesAction = makeAction(tr("Select duplicates"),
        tr("Select every image of the groups but the best of each"), QKeySequence(tr("Ctrl+Shift+E")));
    connect(selectDuplicatesAction, &QAction::triggered, view, &vorlaneWidget::selectDuplicates);
    trashSelectedAction = makeAction(tr("Move selected images to the trash"),
        tr("Move the files of the selected images to the trash"), QKeySequence(tr("Ctrl+Shift+Del")));
    connect(trashSelectedAction, &QAction::triggered, view, &vorlaneWidget::trashSelected);
    leaveDuplicatesAction
        = makeAction(tr("Show all"), tr("Back from the duplicates to the map of the loaded folders"), QKeySequence());
    connect(leaveDuplicatesAction, &QAction::triggered, view, &vorlaneWidget::leaveDuplicates);
    duplicateStrictnessGroup = new QActionGroup(this);
    const QStringList strictnessNames
        = { tr("1: finds the most"), tr("2"), tr("3: the default"), tr("4"), tr("5: finds only the closest copies") };
    // Each step needs its own entry in strictnessNames. A wider range without more names would
    // make at() read past the end of the list.
    for (int step = duplicateFinder::MinStrictness; step <= duplicateFinder::MaxStrictness; ++step) {
        QAction *action = makeAction(strictnessNames.at(step - duplicateFinder::MinStrictness),
            tr("How alike images must be to count as copies"), QKeySequence(), QString(), true);
        // The step travels with the action, so the handler below needs neither its text nor its
        // position.
        action->setData(step);
        duplicateStrictnessGroup->addAction(action);
    }
    connect(duplicateStrictnessGroup, &QActionGroup::triggered, view,
        [this](QAction *action) { view->setDuplicateStrictness(action->data().toInt()); });
    // This has to follow the loop, as it picks one of the actions made there. It hands the default
    // to the view as well, so menu and view start out equal.
    checkDuplicateStrictness(duplicateFinder::DefaultStrictness);
    duplicateMirrorAction = makeAction(tr("Mirror images are duplicates"),
        tr("Count an image and its mirror image as copies"), QKeySequence(), QString(), true, false);
    connect(duplicateMirrorAction, &QAction::toggled, view, &vorlaneWidget::enableDuplicateMirror);

    // Both mean something only while the map shows groups.
    selectDuplicatesAction->setEnabled(false);
    leaveDuplicatesAction->setEnabled(false);
    // The summary text doubles as a flag: any text enables both commands, an empty one disables
    // them again.
    connect(view, &vorlaneWidget::duplicatesSummaryChanged, this, [this](const QString &groups) {
        selectDuplicatesAction->setEnabled(!groups.isEmpty());
        leaveDuplicatesAction->setEnabled(!groups.isEmpty());
    });

    aboutAction = makeAction(tr("About"), tr("About"), QKeySequence());
    connect(aboutAction, &QAction::triggered, this, &vorlaneMainWindow::about);

    // Menu and tool bar list the actions in the order in which they join the group, so colour
    // comes first in both. The group is exclusive: checking one order unchecks the others, on
    // which sortByActionTriggered() relies when it tests them in turn.
    sortGroup = new QActionGroup(this);
    sortGroup->setExclusive(true);
    for (QAction *action :
        { sortByColorAction, sortByNameAction, sortBySizeAction, sortByDateAction, sortBySimilarityAction })
        sortGroup->addAction(action);
    visualizationGroup = new QActionGroup(this);
    visualizationGroup->setExclusive(true);
    visualizationGroup->addAction(planeAction);
    visualizationGroup->addAction(sphereAction);
}

// The menus hold the same action objects as the tool bar, so one setEnabled() or setChecked()
// shows in both places. The bar is kept in a member because showMainArea() hides and shows it.
void vorlaneMainWindow::createMenus()
{
    mainMenuBar = new QMenuBar(this);

    fileMenu = mainMenuBar->addMenu(tr("File"));
    fileMenu->addAction(exitAction);

    viewMenu = mainMenuBar->addMenu(tr("View"));
    viewMenu->addActions(sortGroup->actions());
    viewMenu->addSeparator();
    viewMenu->addActions(visualizationGroup->actions());
    viewMenu->addSeparator();
    viewMenu->addActions({ zoomInAction, zoomOutAction, resetZoomAction, fullscreenAction });
    viewMenu->addSeparator();
    viewMenu->addAction(backgroundColorAction);

    toolsMenu = mainMenuBar->addMenu(tr("Tools"));
    toolsMenu->addActions({ findDuplicatesAction, selectDuplicatesAction, trashSelectedAction, leaveDuplicatesAction });
    toolsMenu->addSeparator();
    QMenu *strictnessMenu = toolsMenu->addMenu(tr("Duplicate Strictness"));
    strictnessMenu->addActions(duplicateStrictnessGroup->actions());
    toolsMenu->addAction(duplicateMirrorAction);

    optionsMenu = mainMenuBar->addMenu(tr("Options"));
    optionsMenu->addActions(
        { previewOnMouseOverAction, highQualityPreviewAction, resortAction, rawLoaderPathAction, rawLoaderOptionsAction,
            rawFileExtsAction, loadSubdirectoriesAction, internetOptionsAction, disableWarningsAction });

    infoMenu = mainMenuBar->addMenu(tr("Info"));
    infoMenu->addAction(aboutAction);

    setMenuBar(mainMenuBar);
}

void vorlaneMainWindow::createToolBar()
{
    // The tool bar sits in the central layout and is not added with addToolBar(). QMainWindow
    // therefore neither moves it nor stores its place, and it stays on screen when showMainArea()
    // hides the menu bar and the docks.
    mainToolBar = new QToolBar(centralWidget());
    mainToolBar->setObjectName(QStringLiteral("toolbar"));
    mainToolBar->setFixedWidth(35);
    mainToolBar->setAutoFillBackground(true);
    mainToolBar->setMovable(false);
    mainToolBar->setOrientation(Qt::Vertical);
    mainToolBar->setCursor(Qt::ArrowCursor);

    mainToolBar->addActions(sortGroup->actions());
    mainToolBar->addSeparator();
    mainToolBar->addActions(visualizationGroup->actions());
    mainToolBar->addSeparator();
    mainToolBar->addActions({ zoomInAction, zoomOutAction, resetZoomAction, fullscreenAction });
    mainToolBar->addSeparator();
    mainToolBar->addAction(backgroundColorAction);

    auto *column = new QVBoxLayout;
    column->addWidget(mainToolBar);
    centralLayout->insertLayout(0, column, 0);
}

// ---------------------------------------------------------------- commands follow the view

void vorlaneMainWindow::setSortActionsEnabled(bool name, bool date, bool size, bool color, bool similarity)
{
    // The arguments run name, date, size, color, similarity, which is not the order of the tool
    // bar. In the call (a, b, a, true, c) the date gets b and the size the second a.
    sortByNameAction->setEnabled(name);
    sortByDateAction->setEnabled(date);
    sortBySizeAction->setEnabled(size);
    sortByColorAction->setEnabled(color);
    sortBySimilarityAction->setEnabled(similarity);
}

void vorlaneMainWindow::setViewActionsEnabled(bool enabled)
{
    // A disabled action also gives up its shortcut, so its key can then reach keyPressEvent().
    for (QAction *action : { planeAction, sphereAction, zoomInAction, zoomOutAction, resetZoomAction, fullscreenAction,
             backgroundColorAction })
        action->setEnabled(enabled);
}

void vorlaneMainWindow::setPanelsEnabled(bool viewEnabled, bool explorerEnabled, bool previewEnabled, bool search)
{
    // A disabled view takes no mouse or key input, so states that offer a button on the map must
    // pass true first.
    view->setEnabled(viewEnabled);
    explorer->setEnabled(explorerEnabled);
    preview->setEnabled(previewEnabled);
    searchPanel->setEnabled(search);
}

// Runs once during construction and again at each state change of the view. It derives the enabled
// flags from the state alone, so no case depends on what the state before had left behind. Cases
// that move a check mark call the matching handler themselves.
void vorlaneMainWindow::updateActions()
{
    // The worker reads the raw settings while it loads.
    const bool atWork
        = view->viewState() == stateScanning || view->viewState() == stateLoading || view->viewState() == stateSorting;
    // The three raw settings are also locked during a duplicate search, which atWork does not
    // cover.
    for (QAction *action : { rawLoaderPathAction, rawLoaderOptionsAction, rawFileExtsAction })
        action->setEnabled(!atWork && view->viewState() != stateFindingDuplicates);
    findDuplicatesAction->setEnabled(view->viewState() == stateReady);

    // A: names and sizes mean something (not Flickr results); B: files with dates; C: a ranked result.
    const bool a = !view->inetMode() || view->inetSearchService() == 0;
    // For files on disk a and b are both true. For internet service 0 a is true and b false; for
    // another service both are false.
    const bool b = !view->inetMode();
    const bool c = view->similarityMode();

    switch (view->viewState()) {
    case stateScanning:
    case stateLoading:
        view->resetZoom(true);
        setSortActionsEnabled(false, false, false, false, false);
        setViewActionsEnabled(false);
        // Passing the view its own enabled flag leaves it as it is, while the other panels are
        // locked.
        setPanelsEnabled(view->isEnabled(), false, false, false);
        break;
    case stateSorting:
        // The orders that suit the collection stay enabled while the panels are locked.
        setSortActionsEnabled(a, b, a, true, c);
        setViewActionsEnabled(false);
        setPanelsEnabled(false, false, false, false);
        break;
    case stateAwaitingLoad:
        // Sort By Color doubles as the load command: the only order on offer.
        sortByNameAction->setEnabled(false);
        sortByNameAction->setChecked(true);
        // The colour action must be unchecked at this point, or the handler would start a load.
        // With the name action checked but disabled, the handler turns the sphere off, finds no
        // order it may apply and leaves the sort mode alone.
        sortByActionTriggered();
        sortByDateAction->setEnabled(false);
        sortBySizeAction->setEnabled(false);
        sortBySimilarityAction->setEnabled(false);
        sortByColorAction->setEnabled(true);
        planeAction->setEnabled(false);
        // Checking the plane unchecks the sphere through the group. The handler then meets a
        // checked but disabled plane and an unchecked sphere, and leaves the view as it is.
        planeAction->setChecked(true);
        planeOrSphereActionTriggered();
        setViewActionsEnabled(false);
        setPanelsEnabled(true, true, true, true);
        break;
    case stateFindingDuplicates:
        // The map stays enabled: its Stop button ends the search.
        setSortActionsEnabled(false, false, false, false, false);
        setViewActionsEnabled(false);
        setPanelsEnabled(true, false, false, false);
        break;
    case stateSearchDialog:
        setSortActionsEnabled(false, false, false, false, false);
        setViewActionsEnabled(false);
        setPanelsEnabled(true, true, false, false);
        break;
    default:
        // Back at rest the colour map is the current order; checking it runs
        // the handler's non-colour branch, which only switches the sphere off.
        sortByColorAction->setEnabled(false);
        sortByColorAction->setChecked(true);
        sortByActionTriggered();
        sortByColorAction->setEnabled(true);
        sortByNameAction->setEnabled(a);
        sortBySizeAction->setEnabled(a);
        sortByDateAction->setEnabled(b);
        sortBySimilarityAction->setEnabled(c);
        setViewActionsEnabled(true);
        setPanelsEnabled(true, true, true, true);
        break;
    }
}

void vorlaneMainWindow::sortWidgetStateChanged()
{
    qCDebug(lcWindow).noquote() << "state" << int(view->viewState()) << view->statusText();
    // The commands are brought up to date first, so a selection made below already meets the
    // enabled panels.
    updateActions();
    const int state = view->viewState();
    // The start image is kept while the collection is empty and tried again at the next ready
    // state. std::exchange() empties the member before selectImage() begins, so a state change
    // that arrives from within the call cannot select it again.
    if (!startImage.isEmpty() && state == stateReady) {
        bool loaded = false;
        {
            // The inner block ends the lock before selectImage() is called.
            QMutexLocker lock(&view->collection().listMutex);
            loaded = !view->collection().allThumbs.empty();
        }
        // Once, on the first collection shown: later choices are the user's.
        if (loaded)
            view->selectImage(std::exchange(startImage, QString()));
    }
    view->setCursor(state == stateReady || state == stateAwaitingLoad ? Qt::ArrowCursor : Qt::WaitCursor);
}

void vorlaneMainWindow::sortWidgetSortModeChanged()
{
    // Carries a sort mode from the view to the buttons. setChecked() does not emit triggered, so
    // the mode is not sent back to the view. The name action stands for the name order and for a
    // mode without a case of its own.
    QAction *checked = sortByNameAction;
    switch (view->sortMode()) {
    case sortByColor:
        sortByColorAction->setChecked(true);
        sphereAction->setEnabled(true);
        return;
    case sortByDate:
        checked = sortByDateAction;
        break;
    case sortBySize:
        checked = sortBySizeAction;
        break;
    case sortBySimilarity:
        checked = sortBySimilarityAction;
        break;
    default:
        break;
    }
    checked->setChecked(true);
    // The sphere goes with the colour order alone: the other modes lock it and move the check mark
    // to the plane, while the colour case above unlocks it.
    sphereAction->setEnabled(false);
    planeAction->setChecked(true);
}

void vorlaneMainWindow::synchroniseVisualizationActions()
{
    // The view decides and the buttons follow. Checking one action unchecks the other through the
    // group, so setting the wanted one is enough.
    if (view->sphereEnabled() && !sphereAction->isChecked())
        sphereAction->setChecked(true);
    else if (!view->sphereEnabled() && !planeAction->isChecked())
        planeAction->setChecked(true);
}

void vorlaneMainWindow::resetVisualization()
{
    resetVisualization(true);
}

void vorlaneMainWindow::resetVisualization(bool)
{
    view->resetVisualization(true);
    // The reset can change between plane and sphere inside the view, so the buttons are read back
    // from it.
    synchroniseVisualizationActions();
}

void vorlaneMainWindow::planeOrSphereActionTriggered()
{
    // The enabled flag counts as well as the check mark, so updateActions() can park the mark on a
    // locked action without moving the view.
    if (planeAction->isChecked() && planeAction->isEnabled())
        view->enableSphere(false, true);
    else if (sphereAction->isChecked() && sphereAction->isEnabled())
        view->enableSphere(true, true);
}

void vorlaneMainWindow::sortByActionTriggered()
{
    if (sortByColorAction->isChecked() && sortByColorAction->isEnabled()) {
        // While a load is awaited, choosing the colour order starts the load; in the other states
        // it sorts what is there.
        if (view->viewState() == stateAwaitingLoad)
            view->load(false);
        else
            view->setSortMode(sortByColor, true);
        return;
    }
    // The remaining orders are shown flat, so the sphere is turned off before the mode changes.
    view->enableSphere(false, false);
    // Only the name test asks for the enabled flag too, because updateActions() uses a checked but
    // disabled name action as a placeholder that must not start a sort.
    if (sortByNameAction->isChecked() && sortByNameAction->isEnabled())
        view->setSortMode(sortByName, true);
    else if (sortByDateAction->isChecked())
        view->setSortMode(sortByDate, true);
    else if (sortBySizeAction->isChecked())
        view->setSortMode(sortBySize, true);
    else if (sortBySimilarityAction->isChecked())
        view->setSortMode(sortBySimilarity, true);
}

// ---------------------------------------------------------------- panels and dialogs

void vorlaneMainWindow::openLayer(const QString &path)
{
    // One layer is made on demand and used again for later pictures. Connecting inside this block
    // keeps the slot from being attached once more at each opening.
    if (!layer) {
        layer = new VLLayer(this);
        // The keys go back to the map the picture was opened from.
        connect(layer, &VLLayer::closed, view, [this] { view->setFocus(Qt::OtherFocusReason); });
    }
    // The size is taken anew at each opening. A window of 1000 by 700 gives a layer of 1002 by 702
    // at (-1, -1), one extra pixel on each side.
    layer->setFixedSize(width() + 2, height() + 2);
    layer->move(-1, -1);
    layer->showPicture(path);
    layer->show();
    layer->raise();
    // Every time, so that Escape closes it the second time too.
    layer->activateWindow();
    layer->setFocus(Qt::OtherFocusReason);
}

void vorlaneMainWindow::openInPreview(const QFileInfo &fileInfo)
{
    // A folder fails this test, and so does a file that has vanished since the tree listed it;
    // both empty the preview.
    if (fileInfo.isFile())
        preview->showFile(fileInfo);
    else
        preview->clear();
}

void vorlaneMainWindow::openInPreview(const thumbnail *record)
{
    // Clicks and hovering on the map both end here, so the duplicate note is looked up anew for
    // each record and stays with the picture shown.
    preview->showThumbnail(record);
    infoPanel->showDuplicateNote(view->duplicateDescription(record));
}

void vorlaneMainWindow::showWaitCursor()
{
    view->setCursor(Qt::WaitCursor);
}

void vorlaneMainWindow::hideWaitCursor()
{
    // This is a plain cursor on the view, not a counted override: one stop ends the waiting
    // cursor, however many starts came before it.
    view->setCursor(Qt::ArrowCursor);
}

void vorlaneMainWindow::internetSettings()
{
    // The dialog works on copies: the values come from the view and its worker, and a cancelled
    // dialog writes none of them back.
    InternetSetDialog dialog(this);
    dialog.setQuery(view->query());
    dialog.setImgValue(int(view->nQueries()));
    dialog.setSimValue(int(view->nSimilarQueries()));
    dialog.setResValue(int(view->nShowSimilars()));
    dialog.setServices(view->worker()->internetServicesInUse());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The view takes the query and the three counts in one call, so the query has to pass through
    // the dialog as well. The service settings belong to the worker and go there separately.
    view->setSearchOptions(dialog.query(), uint(dialog.imgValue()), uint(dialog.simValue()), uint(dialog.resValue()));
    view->worker()->setInternetServices(dialog.services());
}

void vorlaneMainWindow::about()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void vorlaneMainWindow::dockFloatStateChanged(bool)
{
    view->update();
}

void vorlaneMainWindow::applyBackgroundColor(const QColor &color)
{
    // Map, preview and search panel get the colour together, so the three cannot drift apart.
    view->setBackgroundColor(color);
    preview->setBackgroundColor(color);
    searchPanel->setBackgroundColor(color);
}

void vorlaneMainWindow::backgroundColorActionTriggered()
{
    // Standard colours are shared by the whole program, and the grey has to be in place before
    // getColor() opens the dialog.
    QColorDialog::setStandardColor(0, QColor(120, 120, 120));
    const QColor color = QColorDialog::getColor(view->backgroundColor(), this);
    // A cancelled dialog returns an invalid colour, which leaves the present one in use.
    if (color.isValid())
        applyBackgroundColor(color);
}

void vorlaneMainWindow::queryReturnPressed()
{
    view->download();
}

void vorlaneMainWindow::setRawLoaderAbsPath()
{
    // Here and in the two functions below the outcome decides, not the result of exec(). An
    // accepted dialog can also end as Unchanged or, where text is parsed, as Malformed, and
    // neither has a value to hand on.
    RawLoaderPathDialog dialog(view->worker()->dcrawPath(), this);
    dialog.exec();
    if (dialog.outcome() == rawLoaderOutcome::Changed)
        view->worker()->setDcrawPath(dialog.path());
}

void vorlaneMainWindow::setRawLoaderOptions()
{
    RawLoaderOptionsDialog dialog(view->worker()->dcrawOptions(), this);
    dialog.exec();
    // The worker clears its converted files, so that they are made again with the new options.
    if (dialog.outcome() == rawLoaderOutcome::Changed)
        view->worker()->setDcrawOptions(dialog.options(), false);
}

void vorlaneMainWindow::setRawFileExts()
{
    RawFileExtsDialog dialog(view->rawFileExts(), this);
    dialog.exec();
    // An empty list is a change like any other and is passed on: it leaves no extension to the raw
    // converter.
    if (dialog.outcome() == rawLoaderOutcome::Changed)
        view->setRawFileExts(dialog.patterns());
}

void vorlaneMainWindow::search(const searchOptions &options)
{
    if (options.source != searchOptions::HardDisk) {
        view->download(options);
    } else {
        // The view asks for a search folder; the old selection must not count as one.
        deSelectDirs();
        view->startDiskSearch(options);
        // The next step is the user's choice of a folder, so the cursor must not suggest that work
        // is going on.
        view->setCursor(Qt::ArrowCursor);
    }
    preview->clear();
}

void vorlaneMainWindow::showMainArea()
{
    const QList<QWidget *> areas { mainMenuBar, explorerDock, previewDock, infoDock, searchDock, statusDock };
    // Each call flips every area by its own hidden flag, so the six move together only as long as
    // they share one state. isHidden() is used because isVisible() would also be false for a shown
    // area inside a window that is not on screen.
    for (QWidget *area : areas)
        area->setVisible(area->isHidden());
    // Tab and F11 come here too: the tool button follows what is shown.
    fullscreenAction->setChecked(mainMenuBar->isHidden());
}

// ---------------------------------------------------------------- events

bool vorlaneMainWindow::event(QEvent *event)
{
    // The base class would use Tab to move the focus, so the key is taken before it gets there.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
        showMainArea();
        return true;
    }
    return QMainWindow::event(event);
}

bool vorlaneMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A focused child (the explorer, the map) would take Tab for focus
    // navigation before the window ever saw it.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The filter serves the whole application, so the receiver may be an object that is not a
        // widget. The cast then gives null and the event passes through.
        const auto *widget = qobject_cast<QWidget *>(watched);
        // Tab keeps its usual meaning with Ctrl or Alt held, in dialogs, which are windows of
        // their own, and while a picture layer is open. Shift+Tab arrives as another key,
        // Key_Backtab, and is not caught.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && widget
            && widget->window() == this && !(layer && layer->isVisible())) {
            showMainArea();
            // Returning true ends the event here, so the focused widget does not move the focus as
            // well.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void vorlaneMainWindow::keyPressEvent(QKeyEvent *event)
{
    // Keys get here when the focused child did not use them and no enabled shortcut took them
    // first.
    switch (event->key()) {
    case Qt::Key_Escape:
        // An open picture is what Escape is meant for, not a running load.
        if (layer && layer->isVisible())
            layer->closeLayer();
        else
            view->abortLoadOrSort();
        break;
    case Qt::Key_F5:
        // The same call that the colour order makes while a load is awaited, but here without a
        // look at the state.
        view->load(false);
        break;
    case Qt::Key_F11:
        // The shortcut of fullscreenAction normally takes F11. While that action is disabled, as
        // during a load, the key can still arrive here.
        showMainArea();
        break;
    default:
        // Other keys go to the base class, which ignores those it does not use and so lets them
        // travel on.
        QMainWindow::keyPressEvent(event);
        break;
    }
}

// Docks and map still follow a resize, since Qt hands the event to the window's layout apart from
// this handler.
void vorlaneMainWindow::resizeEvent(QResizeEvent *)
{
    // An open layer keeps the size it was given.
}

void vorlaneMainWindow::closeEvent(QCloseEvent *event)
{
    // The settings are written while view, panels and docks still exist; the destructor writes
    // none.
    writeSettings();
    event->accept();
}

QMenu *vorlaneMainWindow::createPopupMenu()
{
    // QMainWindow would otherwise offer a context menu that hides single docks. A dock hidden that
    // way would be out of step with the rest, and showMainArea() would show it while hiding the
    // others.
    return nullptr;
}
