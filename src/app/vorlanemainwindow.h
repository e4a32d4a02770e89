#pragma once

#include "record/searchoptions.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelection>
#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

class PreviewCanvas;
class QAction;
class QActionGroup;
class QDockWidget;
class QFrame;
class QHBoxLayout;
class QMenu;
class QMenuBar;
class QToolBar;
class VLInfoWidget;
class VLLayer;
class VLSearchWidget;
class VLStatusWidget;
class VLTreeView;
class collectionSession;
class thumbnail;
class homeFolderFollower;
class vorlaneWidget;

// The one top-level window: the map view in the middle, the folder explorer,
// preview, info, search and status docks around it, the menus and the tool
// bar. It turns the view's activity state into enabled and disabled commands
// and keeps the settings from one run to the next.
class vorlaneMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit vorlaneMainWindow(QWidget *parent = nullptr);
    // Opens these folders instead of the stored ones, as if the user had chosen
    // them, and selects startImage once it is on the map (the command line).
    vorlaneMainWindow(const QStringList &startFolders, const QString &startImage, QWidget *parent = nullptr);
    ~vorlaneMainWindow() override;

    // No context menu for the tool bar and the docks.
    QMenu *createPopupMenu() override;

public slots:
    void openLayer(const QString &path);
    void sortWidgetStateChanged();
    void sortWidgetSortModeChanged();
    void refreshFileSystem();
    void refreshFileSystemPath(const QString &path);
    void openInPreview(const QFileInfo &fileInfo);
    void openInPreview(const thumbnail *record);
    void showWaitCursor();
    void hideWaitCursor();
    void newRawFileExts();
    void scrollExplorerTo(const QString &absPath);
    void selectDirs(const QStringList &dirs);
    void deSelectDirs();

private slots:
    void internetSettings();
    void about();
    void dockFloatStateChanged(bool b);
    void backgroundColorActionTriggered();
    void planeOrSphereActionTriggered();
    void sortByActionTriggered();
    void queryReturnPressed();
    void resetVisualization();
    void resetVisualization(bool bRedraw);
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void setRawLoaderOptions();
    void setRawLoaderAbsPath();
    void setRawFileExts();
    void search(const searchOptions &options);
    void showMainArea();

protected:
    bool event(QEvent *event) override;
    // Tab toggles the side areas whichever widget of the window has the focus.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Construction (vorlanemainwindow.cpp).
    void createDocks();
    void createCentralWidget();
    void configureExplorer();
    void createActions();
    void createMenus();
    void createToolBar();
    QAction *makeAction(const QString &text, const QString &toolTip, const QKeySequence &shortcut,
        const QString &icon = QString(), bool checkable = false, bool checked = false);

    // Enables and checks the commands for the view's state and collection.
    void updateActions();
    // What a new state does to the view itself: a load starts at zoom 1, and
    // the flat map comes back whenever the work is done.
    void applyStateToView(int state);
    void setSortActionsEnabled(bool name, bool date, bool size, bool color, bool similarity);
    void setViewActionsEnabled(bool enabled);
    void setPanelsEnabled(bool viewEnabled, bool explorerEnabled, bool previewEnabled, bool search);
    void synchroniseVisualizationActions();
    void checkDuplicateStrictness(int strictness);
    void applyBackgroundColor(const QColor &color);

    // Settings (vorlanemainwindow_settings.cpp).
    void readSettings();
    void writeSettings();
    QStringList foldersToStore(bool workerWasLoading) const;

    // Explorer hand-over (vorlanemainwindow_explorer.cpp).
    void restoreFolders(const QStringList &folders);
    // First start: the explorer opens on the user's home folder instead of a collapsed "/".
    void showHomeFolder();
    void stopFollowingHome();
    QPointer<homeFolderFollower> m_homeFollower;
    void handOverPendingDirs();

    QMenuBar *m_mainMenuBar = nullptr;
    QToolBar *m_mainToolBar = nullptr;
    VLTreeView *m_explorer = nullptr;
    QHBoxLayout *m_centralLayout = nullptr;
    VLLayer *m_layer = nullptr;
    VLSearchWidget *m_searchPanel = nullptr;
    VLStatusWidget *m_statusPanel = nullptr;
    VLInfoWidget *m_infoPanel = nullptr;
    QItemSelectionModel *m_explorerSelection = nullptr;
    QFileSystemModel m_dirModel;
    QDockWidget *m_explorerDock = nullptr;
    QDockWidget *m_previewDock = nullptr;
    QDockWidget *m_searchDock = nullptr;
    QDockWidget *m_statusDock = nullptr;
    QDockWidget *m_infoDock = nullptr;
    vorlaneWidget *m_view = nullptr;
    // The view's session: the collection, its loads and searches, the worker's settings.
    collectionSession *m_session = nullptr;
    PreviewCanvas *m_preview = nullptr;

    QAction *m_exitAction = nullptr;
    QAction *m_backgroundColorAction = nullptr;
    QAction *m_sphereAction = nullptr;
    QAction *m_planeAction = nullptr;
    QAction *m_sortByNameAction = nullptr;
    QAction *m_sortBySizeAction = nullptr;
    QAction *m_sortByDateAction = nullptr;
    QAction *m_sortByColorAction = nullptr;
    QAction *m_sortBySimilarityAction = nullptr;
    QAction *m_resetZoomAction = nullptr;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_fullscreenAction = nullptr;
    QAction *m_previewOnMouseOverAction = nullptr;
    QAction *m_loadSubdirectoriesAction = nullptr;
    QAction *m_highQualityPreviewAction = nullptr;
    QAction *m_resortAction = nullptr;
    QAction *m_internetOptionsAction = nullptr;
    QAction *m_disableWarningsAction = nullptr;
    QAction *m_rawLoaderPathAction = nullptr;
    QAction *m_rawLoaderOptionsAction = nullptr;
    QAction *m_rawFileExtsAction = nullptr;
    QAction *m_aboutAction = nullptr;
    QAction *m_findDuplicatesAction = nullptr;
    QAction *m_selectDuplicatesAction = nullptr;
    QAction *m_trashSelectedAction = nullptr;
    QAction *m_leaveDuplicatesAction = nullptr;
    QAction *m_duplicateMirrorAction = nullptr;

    QMenu *m_fileMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QMenu *m_toolsMenu = nullptr;
    QMenu *m_infoMenu = nullptr;

    QActionGroup *m_sortGroup = nullptr;
    QActionGroup *m_visualizationGroup = nullptr;
    // One checkable action per strictness step of the duplicate search; the
    // step is the action's data.
    QActionGroup *m_duplicateStrictnessGroup = nullptr;

    bool m_ignoreSelectionChanges = false;
    bool m_collectSelectionChanges = false;
    QSet<QString> m_pendingRemovedDirs;
    QSet<QString> m_pendingAddedDirs;
    QStringList m_startFolders;
    QString m_startImage;
};
