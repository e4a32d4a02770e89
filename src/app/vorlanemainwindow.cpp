/*
 * Builds the main window around one map view and keeps its commands in step with that view. The
 * constructor creates docks, central widget, actions, menus and tool bar in an order where each
 * step uses what the earlier ones made. After that the view leads: its state and sort mode signals
 * come back here, and the handlers enable, disable and check the shared actions and panels to
 * match. User commands go the other way, from an action to the view or its session. Check marks
 * set from code raise no triggered signal, so the two directions do not feed each other. The
 * destructor takes the parts down by hand, because some of them refer to each other.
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

// A bare declaration without a selector, which Qt applies to the widget and to its children as
// well. configureExplorer() wraps it in a QTreeView selector instead.
const QString panelStyle = QStringLiteral("background-color:#E1E1E1");

// Makes a dock whose title bar is replaced by a label. The visible heading is therefore labelText,
// while title remains the window title of the dock. The caller still has to give the dock its own
// object name, since labelName goes to the label alone.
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

// Starts with no folders and no image. The empty image makes sortWidgetStateChanged() skip its
// one-time selection.
vorlaneMainWindow::vorlaneMainWindow(QWidget *parent)
    : vorlaneMainWindow(QStringList(), QString(), parent)
{
}

vorlaneMainWindow::vorlaneMainWindow(const QStringList &folders, const QString &image, QWidget *parent)
    : QMainWindow(parent)
    , m_startFolders(folders)
    , m_startImage(image)
{
    setObjectName(QStringLiteral("vorlaneMainWindow"));
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    m_ignoreSelectionChanges = false;

    // The order of these five calls matters. The panels are parented to the docks, the actions
    // connect to the view and the preview, the menus and the tool bar take their entries from the
    // action groups, and the tool bar is put into the layout made with the central widget.
    createDocks();
    createCentralWidget();
    createActions();
    createMenus();
    createToolBar();
    setMinimumWidth(900);

    // The view was constructed before its signals were connected, so the state it starts in was
    // never reported here. These three calls bring the view and the actions into line with it once
    // by hand.
    resetVisualization(false);
    applyStateToView(m_view->viewState());
    updateActions();

    readSettings();

    setMouseTracking(true);
    setWindowTitle(tr("Vorlane v4.0 Beta"));
    setWindowIcon(QIcon(QStringLiteral(":/vorlanerIcon")));
    // Collection may have stayed on when the last stored folder had no parent to select it under.
    m_collectSelectionChanges = false;
    // The layer is made on the first call of openLayer(). Until then every user of the pointer has
    // to test it, as eventFilter() and keyPressEvent() do.
    m_layer = nullptr;
    // A filter on the application sees the events of every widget, not just those of this window,
    // so eventFilter() has to sort out its own. It is installed last, when the members it reads
    // are set.
    qApp->installEventFilter(this);
}

vorlaneMainWindow::~vorlaneMainWindow()
{
    // First of all, so that no event sent during the teardown reaches eventFilter() and its use of
    // m_layer.
    qApp->removeEventFilter(this);
    // The children outlive this class's part of the object: nothing they do
    // while they are torn down may call back into it.
    disconnect(m_explorerSelection, nullptr, this, nullptr);
    // Deleting is harmless when no picture was ever opened and the pointer is still null.
    delete m_layer;
    m_layer = nullptr;
    // The view stops its worker thread; the explorer goes before the model it shows.
    delete m_view;
    // The preview lives on until QMainWindow deletes its children, and its lookup function tests
    // this pointer before using it.
    m_view = nullptr;
    disconnect(m_explorer, nullptr, this, nullptr);
    // m_dirModel is a member, and members are destroyed before the base class deletes the child
    // widgets. Left to the base class, the explorer would outlive its model.
    delete m_explorer;
    m_explorer = nullptr;
}

// ---------------------------------------------------------------- construction

void vorlaneMainWindow::createDocks()
{
    m_explorerDock = makeDock(tr("Explorer"), QStringLiteral("Explorer"), QStringLiteral("explorerDockTitle"), this);
    // Qt matches a saved layout to the docks by these names. Changing the spelling of one would
    // make layouts saved earlier miss that dock.
    m_explorerDock->setObjectName(QStringLiteral("exporerdock"));
    m_previewDock = makeDock(tr("Preview"), QStringLiteral("Preview"), QStringLiteral("previewDockTitle"), this);
    m_previewDock->setObjectName(QStringLiteral("previewDock"));
    m_searchDock
        = makeDock(tr("Image Search"), QStringLiteral("Image Search"), QStringLiteral("searchDockTitle"), this);
    m_statusDock = makeDock(tr("Status"), QStringLiteral("Status"), QStringLiteral("statusDockTitle"), this);
    m_infoDock = makeDock(tr("Info"), QStringLiteral("Info"), QStringLiteral("infoDockTitle"), this);
    // saveState() records docks by object name and warns about any without one.
    m_searchDock->setObjectName(QStringLiteral("searchDock"));
    m_statusDock->setObjectName(QStringLiteral("statusDock"));
    m_infoDock->setObjectName(QStringLiteral("infoDock"));
}

// Creates the view and the panels, puts the panels into the docks from createDocks(), and connects
// everything that passes between them. Signals whose receiver is a panel go there directly; the
// rest go through slots of this window.
void vorlaneMainWindow::createCentralWidget()
{
    auto *central = new QWidget(this);
    m_centralLayout = new QHBoxLayout(central);
    m_centralLayout->setContentsMargins(0, 0, 0, 0);
    m_centralLayout->setSpacing(0);

    m_view = new vorlaneWidget(central);
    m_view->setObjectName(QStringLiteral("sortWidget"));
    // Has to be set before configureExplorer(), which asks the session for the file patterns.
    m_session = m_view->session();

    // Creates m_explorer and m_explorerSelection, which the dock and the connections below use.
    configureExplorer();

    m_preview = new PreviewCanvas(m_previewDock);
    m_preview->setObjectName(QStringLiteral("canvasView"));
    // Camera raw files are shown as the raw converter made them.
    m_preview->setConvertedPictureLookup([this](const QString &path) {
        // The test of m_view comes first because the destructor sets it to null while the preview
        // still exists. An empty string is the answer for a file that matches no raw pattern, so
        // an ordinary picture has no converted path.
        if (!m_view || !QDir::match(m_session->rawFileExts(), QFileInfo(path).fileName()))
            return QString();
        return m_view->convertedPicturePath(path);
    });

    m_searchPanel = new VLSearchWidget(m_searchDock);
    m_searchPanel->setObjectName(QStringLiteral("searchView"));
    m_searchPanel->setStyleSheet(panelStyle);

    m_statusPanel = new VLStatusWidget(m_statusDock);
    m_statusPanel->setObjectName(QStringLiteral("statusView"));
    m_statusPanel->setStyleSheet(panelStyle);

    m_infoPanel = new VLInfoWidget(m_infoDock);
    m_infoPanel->setObjectName(QStringLiteral("infoView"));
    m_infoPanel->setStyleSheet(panelStyle);

    m_explorerDock->setWidget(m_explorer);
    m_previewDock->setWidget(m_preview);
    m_previewDock->setFixedHeight(200);
    m_searchDock->setWidget(m_searchPanel);
    m_statusDock->setWidget(m_statusPanel);
    m_infoDock->setWidget(m_infoPanel);
    m_infoDock->setFixedHeight(150);
    m_infoDock->setAutoFillBackground(true);

    // Docks added to the same area stack in the order of the calls. The left side reads explorer,
    // preview, info from top to bottom, and the right side search, then status.
    addDockWidget(Qt::LeftDockWidgetArea, m_explorerDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_previewDock);
    addDockWidget(Qt::RightDockWidgetArea, m_searchDock);
    addDockWidget(Qt::RightDockWidgetArea, m_statusDock);
    addDockWidget(Qt::LeftDockWidgetArea, m_infoDock);

    m_centralLayout->addWidget(m_view, 0);

    // openInPreview() has one overload for a file from the explorer and one for a record from the
    // map, so each connection has to name the one it means.
    connect(
        m_explorer, &VLTreeView::fileClicked, this, qOverload<const QFileInfo &>(&vorlaneMainWindow::openInPreview));
    connect(m_explorerSelection, &QItemSelectionModel::selectionChanged, this, &vorlaneMainWindow::selectionChanged);
    connect(
        m_view, &vorlaneWidget::imageClicked, this, qOverload<const thumbnail *>(&vorlaneMainWindow::openInPreview));
    // The info panel gets its data through the preview. A click or hover in the map calls
    // openInPreview(), the preview shows the record, and its signal carries the information on to
    // the panel.
    connect(m_preview, &PreviewCanvas::showImageInfo, m_infoPanel, &VLInfoWidget::showImageInfo);
    connect(m_view, &vorlaneWidget::setStatusWidget, m_statusPanel, &VLStatusWidget::setStatusWidget);
    connect(m_view, &vorlaneWidget::openLayer, this, &vorlaneMainWindow::openLayer);
    connect(
        m_view, &vorlaneWidget::imageHovered, this, qOverload<const thumbnail *>(&vorlaneMainWindow::openInPreview));
    // These two connections are what keep the actions right. The state decides what is enabled,
    // the sort mode decides which order is checked and whether the sphere is on offer.
    connect(m_view, &vorlaneWidget::stateChanged, this, &vorlaneMainWindow::sortWidgetStateChanged);
    connect(m_view, &vorlaneWidget::sortModeChanged, this, &vorlaneMainWindow::sortWidgetSortModeChanged);
    connect(m_view, &vorlaneWidget::refreshFileSystem, this, &vorlaneMainWindow::refreshFileSystem);
    connect(m_view, &vorlaneWidget::refreshFileSystemPath, this, &vorlaneMainWindow::refreshFileSystemPath);
    connect(m_view, &vorlaneWidget::startWorking, this, &vorlaneMainWindow::showWaitCursor);
    connect(m_view, &vorlaneWidget::stoppedWorking, this, &vorlaneMainWindow::hideWaitCursor);
    connect(m_view, &vorlaneWidget::imagesHidden, m_statusPanel, &VLStatusWidget::showNumIgnored);
    connect(m_view, &vorlaneWidget::setNumSelected, m_statusPanel, &VLStatusWidget::setNumSelected);
    connect(m_view, &vorlaneWidget::duplicatesSummaryChanged, m_statusPanel, &VLStatusWidget::showDuplicates);
    connect(m_view, &vorlaneWidget::newRawFileExts, this, &vorlaneMainWindow::newRawFileExts);
    connect(m_view, &vorlaneWidget::dirCreated, this, &vorlaneMainWindow::scrollExplorerTo);
    connect(m_view, &vorlaneWidget::lastLoadedDirs, this, &vorlaneMainWindow::selectDirs);
    connect(m_view, &vorlaneWidget::deSelectDirs, this, &vorlaneMainWindow::deSelectDirs);
    connect(m_searchPanel, &VLSearchWidget::search, this, &vorlaneMainWindow::search);
    connect(m_view, &vorlaneWidget::startDrag, m_searchPanel, &VLSearchWidget::openExampleImages);

    setCentralWidget(central);
}

void vorlaneMainWindow::configureExplorer()
{
    m_dirModel.setReadOnly(true);
    m_dirModel.setResolveSymlinks(true);
    // AllDirs exempts folders from the name patterns set below, so that every folder can be opened
    // while files are filtered. CaseSensitive applies to those patterns: "*.jpg" alone would leave
    // out IMG.JPG, so each spelling that should appear has to be among them.
    m_dirModel.setFilter(QDir::AllDirs | QDir::Files | QDir::CaseSensitive | QDir::NoDotAndDotDot);
    // Files that match no pattern are left out, not shown greyed.
    m_dirModel.setNameFilterDisables(false);
    m_dirModel.setNameFilters(m_session->files().allPatterns());
    // By name, folders first, ignoring case: the model's own order for column 0.
    m_dirModel.sort(0, Qt::AscendingOrder);
    m_dirModel.setRootPath(QDir::rootPath());

    m_explorer = new VLTreeView(m_explorerDock);
    // With this policy Qt raises no context menu event for the tree and hands right clicks to it
    // as ordinary mouse events.
    m_explorer->setContextMenuPolicy(Qt::PreventContextMenu);
    m_explorer->setStyleSheet(QStringLiteral("QTreeView { ") + panelStyle + QStringLiteral("}"));
    m_explorer->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_explorer->setModel(&m_dirModel);
    m_explorer->header()->hide();
    // Columns 1 to 3 of QFileSystemModel hold size, type and date. Only the name in column 0
    // stays.
    for (int column = 1; column <= 3; ++column)
        m_explorer->hideColumn(column);
    m_explorer->setObjectName(QStringLiteral("folderView"));
    // setModel() creates a new selection model, so the pointer can be fetched only after it.
    // Setting another model later would leave this pointer and its connection with the old one.
    m_explorerSelection = m_explorer->selectionModel();
}

// Checks the action of a step and tells the view. The group holds its actions in ascending order
// from MinStrictness, so the index is the step minus that minimum. A number out of range is moved
// to the nearest end: anything below MinStrictness picks action 0.
void vorlaneMainWindow::checkDuplicateStrictness(int strictness)
{
    const int step = std::clamp(strictness, duplicateFinder::MinStrictness, duplicateFinder::MaxStrictness);
    m_duplicateStrictnessGroup->actions().at(step - duplicateFinder::MinStrictness)->setChecked(true);
    // Needed besides the check mark, because setChecked() does not raise the triggered signal of
    // the group that otherwise informs the view.
    m_view->setDuplicateStrictness(step);
}

// Makes an action owned by the window. An empty shortcut or icon name leaves that property unset.
// The initial check mark is set before the caller can connect anything, so it reaches no slot; a
// receiver has to start with the same value or be told separately.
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
    action->setChecked(checked);
    return action;
}

void vorlaneMainWindow::createActions()
{
    m_exitAction = makeAction(tr("Exit"), tr("Exit Vorlane"), QKeySequence(tr("Ctrl+Q")));
    connect(m_exitAction, &QAction::triggered, this, &QWidget::close);

    m_backgroundColorAction = makeAction(tr("Background Color"), tr("Change Background Color"),
        QKeySequence(tr("Ctrl+B")), QStringLiteral(":/backgroundColorIcon"));
    connect(m_backgroundColorAction, &QAction::triggered, this, &vorlaneMainWindow::backgroundColorActionTriggered);

    m_sphereAction = makeAction(tr("Sphere Visualization"), tr("Sphere Visualization"), QKeySequence(tr("Ctrl+S")),
        QStringLiteral(":/sphereIcon"), true, false);
    m_planeAction = makeAction(tr("Plane Visualization"), tr("Plane Visualization"), QKeySequence(tr("Ctrl+P")),
        QStringLiteral(":/planeIcon"), true, true);
    // The mode actions use triggered, which follows a click or shortcut but not setChecked().
    // updateActions() and sortWidgetSortModeChanged() can thus move the check marks without
    // sending a command back to the view.
    connect(m_sphereAction, &QAction::triggered, this, &vorlaneMainWindow::planeOrSphereActionTriggered);
    connect(m_planeAction, &QAction::triggered, this, &vorlaneMainWindow::planeOrSphereActionTriggered);

    m_sortByNameAction = makeAction(tr("Sort By Name"), tr("Sort By Name"), QKeySequence(tr("Ctrl+N")),
        QStringLiteral(":/sortByNameIcon"), true, true);
    m_sortBySizeAction = makeAction(tr("Sort By Size"), tr("Sort By Size"), QKeySequence(tr("Ctrl+I")),
        QStringLiteral(":/sortBySizeIcon"), true, false);
    m_sortByDateAction = makeAction(tr("Sort By Date"), tr("Sort By Date"), QKeySequence(tr("Ctrl+D")),
        QStringLiteral(":/sortByDateIcon"), true, false);
    m_sortByColorAction = makeAction(tr("Sort By Color"), tr("Sort By Color"), QKeySequence(tr("Ctrl+O")),
        QStringLiteral(":/sortByColorIcon"), true, false);
    m_sortBySimilarityAction = makeAction(tr("Sort By Similarity"), tr("Sort By Similarity"), QKeySequence(),
        QStringLiteral(":/sortBySimilarityIcon"), true, false);
    for (QAction *action :
        { m_sortByNameAction, m_sortBySizeAction, m_sortByDateAction, m_sortByColorAction, m_sortBySimilarityAction })
        connect(action, &QAction::triggered, this, &vorlaneMainWindow::sortByActionTriggered);

    m_resetZoomAction = makeAction(
        tr("Reset Zoom"), tr("Reset Zoom"), QKeySequence(tr("Ctrl+Z")), QStringLiteral(":/zoomOrigSizeIcon"));
    // The signal carries a bool, and resetZoom() also has an overload that takes one.
    // qOverload<>() picks the version without parameters, so the checked state is not passed on as
    // an argument.
    connect(m_resetZoomAction, &QAction::triggered, m_view, qOverload<>(&vorlaneWidget::resetZoom));
    m_zoomInAction = makeAction(tr("Zoom In"), tr("Zoom In"), QKeySequence(tr("+")), QStringLiteral(":/zoomInIcon"));
    connect(m_zoomInAction, &QAction::triggered, m_view, qOverload<>(&vorlaneWidget::zoomIn));
    m_zoomOutAction
        = makeAction(tr("Zoom Out"), tr("Zoom Out"), QKeySequence(tr("-")), QStringLiteral(":/zoomOutIcon"));
    connect(m_zoomOutAction, &QAction::triggered, m_view, qOverload<>(&vorlaneWidget::zoomOut));
    m_fullscreenAction = makeAction(
        tr("Fullscreen"), tr("Fullscreen"), QKeySequence(tr("F11")), QStringLiteral(":/fullscreen"), true, false);
    connect(m_fullscreenAction, &QAction::triggered, this, &vorlaneMainWindow::showMainArea);

    m_previewOnMouseOverAction
        = makeAction(tr("Preview on Mouse Over"), tr("Preview on Mouse Over"), QKeySequence(), QString(), true, false);
    // The option actions use toggled, unlike the mode actions above. It also fires when code
    // changes the check mark, so setChecked() alone is enough to carry an option to its receiver.
    connect(m_previewOnMouseOverAction, &QAction::toggled, m_view, &vorlaneWidget::enablePreviewOnMouseOver);
    m_loadSubdirectoriesAction
        = makeAction(tr("Load Subdirectories"), tr("Load Subdirectories"), QKeySequence(), QString(), true, false);
    connect(m_loadSubdirectoriesAction, &QAction::toggled, m_view, &vorlaneWidget::enableRecursiveLoad);
    m_highQualityPreviewAction
        = makeAction(tr("High Quality Preview"), tr("High Quality Preview"), QKeySequence(), QString(), true, false);
    connect(m_highQualityPreviewAction, &QAction::toggled, m_preview, &PreviewCanvas::enableHighResPreview);
    m_resortAction = makeAction(tr("Resort on Hide, Move or Delete"), tr("Resort on Hide, Move or Delete"),
        QKeySequence(), QString(), true, false);
    connect(m_resortAction, &QAction::toggled, m_view, &vorlaneWidget::enableResortOnHideMoveDelete);
    m_internetOptionsAction = makeAction(tr("Internet Search Options"), tr("Internet Search Options"), QKeySequence());
    connect(m_internetOptionsAction, &QAction::triggered, this, &vorlaneMainWindow::internetSettings);
    m_disableWarningsAction
        = makeAction(tr("Disable all warnings"), tr("Disable all warnings"), QKeySequence(), QString(), true, false);
    connect(m_disableWarningsAction, &QAction::toggled, m_view, &vorlaneWidget::disableWarnings);

    m_rawLoaderPathAction = makeAction(tr("dcraw path"), tr("set the path to the dcraw executable"), QKeySequence());
    connect(m_rawLoaderPathAction, &QAction::triggered, this, &vorlaneMainWindow::setRawLoaderAbsPath);
    m_rawLoaderOptionsAction = makeAction(tr("dcraw Options"), tr("set dcraw Options"), QKeySequence());
    connect(m_rawLoaderOptionsAction, &QAction::triggered, this, &vorlaneMainWindow::setRawLoaderOptions);
    m_rawFileExtsAction
        = makeAction(tr("dcraw File Extensions"), tr("Set Raw File Extensions to be read by dcraw"), QKeySequence());
    connect(m_rawFileExtsAction, &QAction::triggered, this, &vorlaneMainWindow::setRawFileExts);

    m_findDuplicatesAction = makeAction(tr("Find Duplicates"), tr("Find near-duplicate images among the loaded ones"),
        QKeySequence(tr("Ctrl+Shift+D")));
    connect(m_findDuplicatesAction, &QAction::triggered, m_view, &vorlaneWidget::findDuplicates);
    m_selectDuplicatesAction = makeAction(tr("Select duplicates"),
        tr("Select every image of the groups but the best of each"), QKeySequence(tr("Ctrl+Shift+E")));
    connect(m_selectDuplicatesAction, &QAction::triggered, m_view, &vorlaneWidget::selectDuplicates);
    m_trashSelectedAction = makeAction(tr("Move selected images to the trash"),
        tr("Move the files of the selected images to the trash"), QKeySequence(tr("Ctrl+Shift+Del")));
    connect(m_trashSelectedAction, &QAction::triggered, m_view, &vorlaneWidget::trashSelected);
    m_leaveDuplicatesAction
        = makeAction(tr("Show all"), tr("Back from the duplicates to the map of the loaded folders"), QKeySequence());
    connect(m_leaveDuplicatesAction, &QAction::triggered, m_view, &vorlaneWidget::leaveDuplicates);
    m_duplicateStrictnessGroup = new QActionGroup(this);
    // One name per step, looked up by the step minus MinStrictness. Widening the range of steps
    // needs more names here, or at() runs past the end of the list.
    const QStringList strictnessNames
        = { tr("1: finds the most"), tr("2"), tr("3: the default"), tr("4"), tr("5: finds only the closest copies") };
    for (int step = duplicateFinder::MinStrictness; step <= duplicateFinder::MaxStrictness; ++step) {
        QAction *action = makeAction(strictnessNames.at(step - duplicateFinder::MinStrictness),
            tr("How alike images must be to count as copies"), QKeySequence(), QString(), true);
        // The step travels with the action, so the handler below does not depend on the text or
        // the position.
        action->setData(step);
        m_duplicateStrictnessGroup->addAction(action);
    }
    // Fires for a choice made by the user. Code that sets the strictness goes through
    // checkDuplicateStrictness(), which updates the view and the check mark together.
    connect(m_duplicateStrictnessGroup, &QActionGroup::triggered, m_view,
        [this](QAction *action) { m_view->setDuplicateStrictness(action->data().toInt()); });
    checkDuplicateStrictness(duplicateFinder::DefaultStrictness);
    m_duplicateMirrorAction = makeAction(tr("Mirror images are duplicates"),
        tr("Count an image and its mirror image as copies"), QKeySequence(), QString(), true, false);
    connect(m_duplicateMirrorAction, &QAction::toggled, m_view, &vorlaneWidget::enableDuplicateMirror);

    // Both mean something only while the map shows groups.
    m_selectDuplicatesAction->setEnabled(false);
    m_leaveDuplicatesAction->setEnabled(false);
    // The summary text doubles as the flag: an empty text means that no groups are shown, and both
    // commands go off again.
    connect(m_view, &vorlaneWidget::duplicatesSummaryChanged, this, [this](const QString &groups) {
        m_selectDuplicatesAction->setEnabled(!groups.isEmpty());
        m_leaveDuplicatesAction->setEnabled(!groups.isEmpty());
    });

    m_aboutAction = makeAction(tr("About"), tr("About"), QKeySequence());
    connect(m_aboutAction, &QAction::triggered, this, &vorlaneMainWindow::about);

    m_sortGroup = new QActionGroup(this);
    m_sortGroup->setExclusive(true);
    // The menu and the tool bar take their entries from this group, so this order is the one the
    // user sees: color, name, size, date, similarity.
    for (QAction *action :
        { m_sortByColorAction, m_sortByNameAction, m_sortBySizeAction, m_sortByDateAction, m_sortBySimilarityAction })
        m_sortGroup->addAction(action);
    m_visualizationGroup = new QActionGroup(this);
    // Exclusive, so that checking one of the two unchecks the other.
    // planeOrSphereActionTriggered() relies on exactly one being checked.
    m_visualizationGroup->setExclusive(true);
    m_visualizationGroup->addAction(m_planeAction);
    m_visualizationGroup->addAction(m_sphereAction);
}

void vorlaneMainWindow::createMenus()
{
    m_mainMenuBar = new QMenuBar(this);

    m_fileMenu = m_mainMenuBar->addMenu(tr("File"));
    m_fileMenu->addAction(m_exitAction);

    m_viewMenu = m_mainMenuBar->addMenu(tr("View"));
    // The menus and the tool bar hold the same QAction objects. Enabling or checking one in
    // updateActions() changes both places at once.
    m_viewMenu->addActions(m_sortGroup->actions());
    m_viewMenu->addSeparator();
    m_viewMenu->addActions(m_visualizationGroup->actions());
    m_viewMenu->addSeparator();
    m_viewMenu->addActions({ m_zoomInAction, m_zoomOutAction, m_resetZoomAction, m_fullscreenAction });
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_backgroundColorAction);

    m_toolsMenu = m_mainMenuBar->addMenu(tr("Tools"));
    m_toolsMenu->addActions(
        { m_findDuplicatesAction, m_selectDuplicatesAction, m_trashSelectedAction, m_leaveDuplicatesAction });
    m_toolsMenu->addSeparator();
    QMenu *strictnessMenu = m_toolsMenu->addMenu(tr("Duplicate Strictness"));
    strictnessMenu->addActions(m_duplicateStrictnessGroup->actions());
    m_toolsMenu->addAction(m_duplicateMirrorAction);

    m_optionsMenu = m_mainMenuBar->addMenu(tr("Options"));
    m_optionsMenu->addActions({ m_previewOnMouseOverAction, m_highQualityPreviewAction, m_resortAction,
        m_rawLoaderPathAction, m_rawLoaderOptionsAction, m_rawFileExtsAction, m_loadSubdirectoriesAction,
        m_internetOptionsAction, m_disableWarningsAction });

    m_infoMenu = m_mainMenuBar->addMenu(tr("Info"));
    m_infoMenu->addAction(m_aboutAction);

    setMenuBar(m_mainMenuBar);
}

void vorlaneMainWindow::createToolBar()
{
    // The bar is an ordinary widget in the central layout and is not registered with addToolBar().
    // It therefore stands directly beside the map and stays visible when showMainArea() hides the
    // panels.
    m_mainToolBar = new QToolBar(centralWidget());
    m_mainToolBar->setObjectName(QStringLiteral("toolbar"));
    m_mainToolBar->setFixedWidth(35);
    m_mainToolBar->setAutoFillBackground(true);
    m_mainToolBar->setMovable(false);
    m_mainToolBar->setOrientation(Qt::Vertical);
    m_mainToolBar->setCursor(Qt::ArrowCursor);

    m_mainToolBar->addActions(m_sortGroup->actions());
    m_mainToolBar->addSeparator();
    m_mainToolBar->addActions(m_visualizationGroup->actions());
    m_mainToolBar->addSeparator();
    m_mainToolBar->addActions({ m_zoomInAction, m_zoomOutAction, m_resetZoomAction, m_fullscreenAction });
    m_mainToolBar->addSeparator();
    m_mainToolBar->addAction(m_backgroundColorAction);

    auto *column = new QVBoxLayout;
    column->addWidget(m_mainToolBar);
    // Index 0 puts the bar to the left of the view, which is already in the layout.
    m_centralLayout->insertLayout(0, column, 0);
}

// ---------------------------------------------------------------- commands follow the view

void vorlaneMainWindow::setSortActionsEnabled(bool name, bool date, bool size, bool color, bool similarity)
{
    // The parameters run name, date, size, color, similarity, which differs from the order in the
    // menu. The callers pass plain bools by position, so a swapped pair would compile without a
    // word.
    m_sortByNameAction->setEnabled(name);
    m_sortByDateAction->setEnabled(date);
    m_sortBySizeAction->setEnabled(size);
    m_sortByColorAction->setEnabled(color);
    m_sortBySimilarityAction->setEnabled(similarity);
}

void vorlaneMainWindow::setViewActionsEnabled(bool enabled)
{
    for (QAction *action : { m_planeAction, m_sphereAction, m_zoomInAction, m_zoomOutAction, m_resetZoomAction,
             m_fullscreenAction, m_backgroundColorAction })
        action->setEnabled(enabled);
}

// A disabled widget takes no mouse or keyboard input, so switching the explorer off also keeps the
// user from changing the folder selection while the view is busy.
void vorlaneMainWindow::setPanelsEnabled(bool viewEnabled, bool explorerEnabled, bool previewEnabled, bool search)
{
    m_view->setEnabled(viewEnabled);
    m_explorer->setEnabled(explorerEnabled);
    m_preview->setEnabled(previewEnabled);
    m_searchPanel->setEnabled(search);
}

// Works out from the view's state and the session's mode which commands and panels can be used. It
// is called once by the constructor and then after each state change. It only moves check marks
// and enabled flags, so calling it again in the same state changes nothing more.
void vorlaneMainWindow::updateActions()
{
    const int state = m_view->viewState();
    // The worker reads the raw settings while it loads.
    const bool atWork = state == stateScanning || state == stateLoading || state == stateSorting;
    for (QAction *action : { m_rawLoaderPathAction, m_rawLoaderOptionsAction, m_rawFileExtsAction })
        action->setEnabled(!atWork && state != stateFindingDuplicates);
    m_findDuplicatesAction->setEnabled(state == stateReady);

    // Names and sizes mean something unless the results came from Flickr;
    // only files have dates; only a search by example has a ranking.
    const bool namesAndSizes = !m_session->inetMode() || m_session->inetSearchService() == 0;
    // With inetMode() on and search service 0, names and sizes stay available while dates go off.
    // With inetMode() off all of them are available. Similarity depends on similarityMode() alone.
    const bool dates = !m_session->inetMode();
    const bool ranking = m_session->similarityMode();

    switch (state) {
    case stateScanning:
    case stateLoading:
        setSortActionsEnabled(false, false, false, false, false);
        setViewActionsEnabled(false);
        // Passing the view its own current value leaves it as the previous state set it: it stays
        // disabled after a sort and enabled after waiting for a load.
        setPanelsEnabled(m_view->isEnabled(), false, false, false);
        break;
    case stateSorting:
        // The sort commands stay available during a sort, although the map, the panels and the
        // zoom commands are off.
        setSortActionsEnabled(namesAndSizes, dates, namesAndSizes, true, ranking);
        setViewActionsEnabled(false);
        setPanelsEnabled(false, false, false, false);
        break;
    case stateAwaitingLoad:
        // Sort By Color doubles as the load command: the only order on offer, on the plane.
        setSortActionsEnabled(false, false, false, true, false);
        // Name is checked so that Sort By Color stands unchecked until the user picks it.
        // setChecked() raises no triggered signal, so nothing is sorted by this.
        m_sortByNameAction->setChecked(true);
        setViewActionsEnabled(false);
        m_planeAction->setChecked(true);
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
        // The explorer stays on, because this is where the user picks the folder to search.
        setPanelsEnabled(true, true, false, false);
        break;
    // Covers stateReady and any state without a case of its own.
    default:
        // Back at rest the colour map is the current order.
        m_sortByColorAction->setChecked(true);
        setSortActionsEnabled(namesAndSizes, dates, namesAndSizes, true, ranking);
        setViewActionsEnabled(true);
        setPanelsEnabled(true, true, true, true);
        break;
    }
}

// Adjusts the picture in the view, while updateActions() adjusts the commands. A scan or load
// resets the zoom; a sort, a duplicate search and the search dialog leave the view alone; the
// remaining states, stateReady and stateAwaitingLoad among them, go back to the plane.
void vorlaneMainWindow::applyStateToView(int state)
{
    switch (state) {
    case stateScanning:
    case stateLoading:
        m_view->resetZoom(true);
        break;
    case stateSorting:
    case stateFindingDuplicates:
    case stateSearchDialog:
        break;
    default:
        m_view->enableSphere(false, false);
        break;
    }
}

void vorlaneMainWindow::sortWidgetStateChanged()
{
    qCDebug(lcWindow).noquote() << "state" << int(m_view->viewState()) << m_view->statusText();
    const int state = m_view->viewState();
    applyStateToView(state);
    updateActions();
    // The image from the command line waits until the view is ready and the collection holds
    // something, so a ready state with an empty list does not use it up. The exchange empties
    // m_startImage before selectImage() runs, so a state change raised from inside that call would
    // not select it twice.
    if (!m_startImage.isEmpty() && state == stateReady) {
        bool loaded = false;
        {
            // The list is read under its mutex. The inner block ends before selectImage(), so the
            // view is not called with the lock held.
            QMutexLocker lock(&m_session->collection().listMutex);
            loaded = !m_session->collection().allThumbs.empty();
        }
        // Once, on the first collection shown: later choices are the user's.
        if (loaded)
            m_view->selectImage(std::exchange(m_startImage, QString()));
    }
    // Every state except ready and awaiting load shows the wait cursor, the search dialog
    // included; search() changes that one back.
    m_view->setCursor(state == stateReady || state == stateAwaitingLoad ? Qt::ArrowCursor : Qt::WaitCursor);
}

void vorlaneMainWindow::sortWidgetSortModeChanged()
{
    // The name order is the fallback for any mode without a case below.
    QAction *checked = m_sortByNameAction;
    switch (m_view->sortMode()) {
    case sortByColor:
        m_sortByColorAction->setChecked(true);
        // The sphere is offered for the color order only. This branch returns early, so the
        // current choice of plane or sphere stays as it is.
        m_sphereAction->setEnabled(true);
        return;
    case sortByDate:
        checked = m_sortByDateAction;
        break;
    case sortBySize:
        checked = m_sortBySizeAction;
        break;
    case sortBySimilarity:
        checked = m_sortBySimilarityAction;
        break;
    default:
        break;
    }
    checked->setChecked(true);
    // The other orders are shown flat, so the sphere is withdrawn and the plane becomes the
    // checked choice.
    m_sphereAction->setEnabled(false);
    m_planeAction->setChecked(true);
}

// Copies the choice from the view to the actions, the reverse of planeOrSphereActionTriggered().
// Checking one action unchecks the other through the exclusive group.
void vorlaneMainWindow::synchroniseVisualizationActions()
{
    if (m_view->sphereEnabled() && !m_sphereAction->isChecked())
        m_sphereAction->setChecked(true);
    else if (!m_view->sphereEnabled() && !m_planeAction->isChecked())
        m_planeAction->setChecked(true);
}

void vorlaneMainWindow::resetVisualization()
{
    resetVisualization(true);
}

void vorlaneMainWindow::resetVisualization(bool)
{
    // The view goes first, because the actions are then set from what it reports.
    m_view->resetVisualization(true);
    synchroniseVisualizationActions();
}

void vorlaneMainWindow::planeOrSphereActionTriggered()
{
    // By the time triggered arrives the exclusive group has already moved the check mark, so the
    // checked action is the one the user chose.
    if (m_planeAction->isChecked() && m_planeAction->isEnabled())
        m_view->enableSphere(false, true);
    else if (m_sphereAction->isChecked() && m_sphereAction->isEnabled())
        m_view->enableSphere(true, true);
}

void vorlaneMainWindow::sortByActionTriggered()
{
    if (m_sortByColorAction->isChecked() && m_sortByColorAction->isEnabled()) {
        // While the view awaits a load there is nothing to sort yet, and the same button starts
        // the loading instead.
        if (m_view->viewState() == stateAwaitingLoad)
            m_view->load(false);
        else
            m_view->setSortMode(sortByColor, true);
        return;
    }
    // Every order but color is laid out flat, so the sphere is left before the new order is set.
    m_view->enableSphere(false, false);
    if (m_sortByNameAction->isChecked() && m_sortByNameAction->isEnabled())
        m_view->setSortMode(sortByName, true);
    else if (m_sortByDateAction->isChecked())
        m_view->setSortMode(sortByDate, true);
    else if (m_sortBySizeAction->isChecked())
        m_view->setSortMode(sortBySize, true);
    else if (m_sortBySimilarityAction->isChecked())
        m_view->setSortMode(sortBySimilarity, true);
}

// ---------------------------------------------------------------- panels and dialogs

void vorlaneMainWindow::openLayer(const QString &path)
{
    // The layer is created once and then reused for later pictures. The view is the context of the
    // connection, so the function is not called after the view is gone.
    if (!m_layer) {
        m_layer = new VLLayer(this);
        // The keys go back to the map the picture was opened from.
        connect(m_layer, &VLLayer::closed, m_view, [this] { m_view->setFocus(Qt::OtherFocusReason); });
    }
    // One pixel larger than the window on each side, so that no edge shows through. For a window
    // of 900 by 600 the layer is 902 by 602 and starts at -1, -1, which covers columns -1 to 900.
    m_layer->setFixedSize(width() + 2, height() + 2);
    m_layer->move(-1, -1);
    m_layer->showPicture(path);
    m_layer->show();
    m_layer->raise();
    // Every time, so that Escape closes it the second time too.
    m_layer->activateWindow();
    m_layer->setFocus(Qt::OtherFocusReason);
}

// A folder or a file that has disappeared is no regular file, so selecting one empties the
// preview.
void vorlaneMainWindow::openInPreview(const QFileInfo &fileInfo)
{
    if (fileInfo.isFile())
        m_preview->showFile(fileInfo);
    else
        m_preview->clear();
}

void vorlaneMainWindow::openInPreview(const thumbnail *record)
{
    m_preview->showThumbnail(record);
    // The info panel is filled from two sides: the preview sends the image information by signal,
    // and the note about duplicates comes from the view.
    m_infoPanel->showDuplicateNote(m_view->duplicateDescription(record));
}

// sortWidgetStateChanged() sets the same cursor, so the call that comes last decides what is
// shown.
void vorlaneMainWindow::showWaitCursor()
{
    m_view->setCursor(Qt::WaitCursor);
}

void vorlaneMainWindow::hideWaitCursor()
{
    m_view->setCursor(Qt::ArrowCursor);
}

void vorlaneMainWindow::internetSettings()
{
    InternetSetDialog dialog(this);
    dialog.setQuery(m_session->query());
    // The dialog couples the three counts, so setting one may move another. What is read back
    // below is the combination the dialog settled on.
    dialog.setImgValue(int(m_session->nQueries()));
    dialog.setSimValue(int(m_session->nSimilarQueries()));
    dialog.setResValue(int(m_session->nShowSimilars()));
    dialog.setServices(m_session->internetServicesInUse());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Reached only after acceptance, so cancelling leaves both the search options and the services
    // untouched.
    m_session->setSearchOptions(
        dialog.query(), uint(dialog.imgValue()), uint(dialog.simValue()), uint(dialog.resValue()));
    m_session->setInternetServices(dialog.services());
}

void vorlaneMainWindow::about()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void vorlaneMainWindow::dockFloatStateChanged(bool)
{
    m_view->update();
}

// The three widgets keep the color separately, so it has to be given to each for the map and the
// panels to match.
void vorlaneMainWindow::applyBackgroundColor(const QColor &color)
{
    m_view->setBackgroundColor(color);
    m_preview->setBackgroundColor(color);
    m_searchPanel->setBackgroundColor(color);
}

void vorlaneMainWindow::backgroundColorActionTriggered()
{
    // Puts a middle grey into the first standard color of the dialog. The setting belongs to
    // QColorDialog as a whole, so it has to come before the dialog opens.
    QColorDialog::setStandardColor(0, QColor(120, 120, 120));
    const QColor color = QColorDialog::getColor(m_view->backgroundColor(), this);
    // A cancelled dialog returns an invalid color, which leaves the present one in place.
    if (color.isValid())
        applyBackgroundColor(color);
}

void vorlaneMainWindow::queryReturnPressed()
{
    m_session->download();
}

void vorlaneMainWindow::setRawLoaderAbsPath()
{
    RawLoaderPathDialog dialog(m_session->dcrawPath(), this);
    dialog.exec();
    // The outcome is tested rather than the result of exec(), because an accepted dialog may also
    // end as Unchanged or Malformed, and then there is no new path to hand on.
    if (dialog.outcome() == rawLoaderOutcome::Changed)
        m_session->setDcrawPath(dialog.path());
}

void vorlaneMainWindow::setRawLoaderOptions()
{
    RawLoaderOptionsDialog dialog(m_session->dcrawOptions(), this);
    dialog.exec();
    // The worker clears its converted files, so that they are made again with the new options.
    if (dialog.outcome() == rawLoaderOutcome::Changed)
        m_session->setDcrawOptions(dialog.options(), false);
}

void vorlaneMainWindow::setRawFileExts()
{
    RawFileExtsDialog dialog(m_session->rawFileExts(), this);
    dialog.exec();
    // An empty list can be a valid change here and is passed on. The patterns go through the view,
    // not straight to the session as the other two raw settings do.
    if (dialog.outcome() == rawLoaderOutcome::Changed)
        m_view->setRawFileExts(dialog.patterns());
}

void vorlaneMainWindow::search(const searchOptions &options)
{
    // Every source other than the hard disk goes to the download. A disk search needs a folder
    // from the user first, so it takes the longer way below.
    if (options.source != searchOptions::HardDisk) {
        m_session->download(options);
    } else {
        // The view asks for a search folder; the old selection must not count as one.
        deSelectDirs();
        m_session->startDiskSearch(options);
        // The state handler gives the search dialog the wait cursor, but now the program is
        // waiting for the user. The arrow therefore has to be set after the search was started.
        m_view->setCursor(Qt::ArrowCursor);
    }
    m_preview->clear();
}

void vorlaneMainWindow::showMainArea()
{
    // The map and the tool bar are not in this list, so they remain when everything else is
    // hidden, and with them a button to bring the panels back.
    const QList<QWidget *> areas { m_mainMenuBar, m_explorerDock, m_previewDock, m_infoDock, m_searchDock,
        m_statusDock };
    // Each area is flipped by itself, so two calls restore what was there. isHidden() reports an
    // explicit hide and, unlike isVisible(), does not depend on the window being on screen.
    for (QWidget *area : areas)
        area->setVisible(area->isHidden());
    // Tab and F11 come here too: the tool button follows what is shown.
    m_fullscreenAction->setChecked(m_mainMenuBar->isHidden());
}

// ---------------------------------------------------------------- events

bool vorlaneMainWindow::event(QEvent *event)
{
    // QWidget would use Tab to move the focus before keyPressEvent() is called, so it is caught
    // here. eventFilter() takes the plain Tab earlier; this branch gets those it lets through to
    // the window itself, such as one with Ctrl held.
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
        const auto *widget = qobject_cast<QWidget *>(watched);
        // Dialogs are windows of their own, so Tab still moves between their fields. Combinations
        // with Ctrl or Alt pass, and so does any Tab while a picture is open. Shift+Tab arrives as
        // Key_Backtab and is not affected. The cast gives null for objects that are no widgets,
        // such as the native window that receives the key first, so one press does not switch
        // twice.
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && widget
            && widget->window() == this && !(m_layer && m_layer->isVisible())) {
            showMainArea();
            // Ends the delivery. If the event went on, an unhandled Tab could reach event() and
            // switch the panels straight back.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void vorlaneMainWindow::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // An open picture is what Escape is meant for, not a running load.
        if (m_layer && m_layer->isVisible())
            m_layer->closeLayer();
        else
            m_view->abortLoadOrSort();
        break;
    case Qt::Key_F5:
        m_view->load(false);
        break;
    // F11 is also the shortcut of m_fullscreenAction. While updateActions() keeps that action
    // disabled its shortcut does not fire, and the key arrives here instead.
    case Qt::Key_F11:
        showMainArea();
        break;
    default:
        QMainWindow::keyPressEvent(event);
        break;
    }
}

void vorlaneMainWindow::resizeEvent(QResizeEvent *)
{
    // An open layer keeps the size it was given.
}

void vorlaneMainWindow::closeEvent(QCloseEvent *event)
{
    // Done on closing, while the view, the explorer and the docks still exist; the destructor
    // deletes the first two.
    writeSettings();
    event->accept();
}

QMenu *vorlaneMainWindow::createPopupMenu()
{
    // QMainWindow asks for this menu on a right click over a dock or the menu bar. Null means that
    // none appears, in place of Qt's default list of panels to show or hide.
    return nullptr;
}
