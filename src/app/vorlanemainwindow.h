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

    void updateActions();
    void setSortActionsEnabled(bool name, bool date, bool size, bool color, bool similarity);
    void setViewActionsEnabled(bool enabled);
    void setPanelsEnabled(bool view, bool explorer, bool preview, bool search);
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
    QPointer<homeFolderFollower> homeFollower;
    void handOverPendingDirs();

    QMenuBar *mainMenuBar = nullptr;
    QToolBar *mainToolBar = nullptr;
    VLTreeView *explorer = nullptr;
    QHBoxLayout *centralLayout = nullptr;
    VLLayer *layer = nullptr;
    VLSearchWidget *searchPanel = nullptr;
    VLStatusWidget *statusPanel = nullptr;
    VLInfoWidget *infoPanel = nullptr;
    QItemSelectionModel *explorerSelection = nullptr;
    QFileSystemModel dirModel;
    QDockWidget *explorerDock = nullptr;
    QDockWidget *previewDock = nullptr;
    QDockWidget *searchDock = nullptr;
    QDockWidget *statusDock = nullptr;
    QDockWidget *infoDock = nullptr;
    vorlaneWidget *view = nullptr;
    PreviewCanvas *preview = nullptr;

    QAction *exitAction = nullptr;
    QAction *backgroundColorAction = nullptr;
    QAction *sphereAction = nullptr;
    QAction *planeAction = nullptr;
    QAction *sortByNameAction = nullptr;
    QAction *sortBySizeAction = nullptr;
    QAction *sortByDateAction = nullptr;
    QAction *sortByColorAction = nullptr;
    QAction *sortBySimilarityAction = nullptr;
    QAction *resetZoomAction = nullptr;
    QAction *zoomInAction = nullptr;
    QAction *zoomOutAction = nullptr;
    QAction *fullscreenAction = nullptr;
    QAction *previewOnMouseOverAction = nullptr;
    QAction *loadSubdirectoriesAction = nullptr;
    QAction *highQualityPreviewAction = nullptr;
    QAction *resortAction = nullptr;
    QAction *internetOptionsAction = nullptr;
    QAction *disableWarningsAction = nullptr;
    QAction *rawLoaderPathAction = nullptr;
    QAction *rawLoaderOptionsAction = nullptr;
    QAction *rawFileExtsAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *findDuplicatesAction = nullptr;
    QAction *selectDuplicatesAction = nullptr;
    QAction *trashSelectedAction = nullptr;
    QAction *leaveDuplicatesAction = nullptr;
    QAction *duplicateMirrorAction = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *optionsMenu = nullptr;
    QMenu *toolsMenu = nullptr;
    QMenu *infoMenu = nullptr;

    QActionGroup *sortGroup = nullptr;
    QActionGroup *visualizationGroup = nullptr;
    // One checkable action per strictness step of the duplicate search; the
    // step is the action's data.
    QActionGroup *duplicateStrictnessGroup = nullptr;

    bool ignoreSelectionChanges = false;
    bool collectSelectionChanges = false;
    QSet<QString> pendingRemovedDirs;
    QSet<QString> pendingAddedDirs;
    QStringList startFolders;
    QString startImage;
};
