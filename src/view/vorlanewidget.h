#pragma once

#include "record/searchoptions.h"
#include "record/thumbnail.h"
#include "collection/vorlaneworker.h"
#include "collection/workingset.h"
#include "view/duplicatelayout.h"
#include "view/fileoperations.h"
#include "view/viewgeometry.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <list>

class QAction;
class QMenu;
class QPainter;
class QProgressDialog;
class VLMimeData;
class VLMsgWidget;
class VLNotice;
class VLProgressBar;
namespace fileTransfer
{
class batch;
}

// The order the view shows the collection in.
enum sortMode { sortByName = 0, sortByDate = 1, sortBySize = 2, sortByColor = 3, sortBySimilarity = 4 };

// What the view is busy with; the main window enables its commands from it.
enum viewState {
    stateReady = 0,
    stateScanning = 1,
    stateLoading = 2,
    stateSorting = 3,
    stateSaving = 4,
    stateAwaitingLoad = 5,
    stateSearchDialog = 6,
    stateFindingDuplicates = 7
};

// The central map view: holds the working set and the worker thread that
// fills it, lays the collection out on the colour map (plane or sphere) or a
// grid, paints it, and drives loading and sorting. The geometry lives in
// viewGeometry; painting and the load orchestration sit in their own files.
class vorlaneWidget : public QFrame
{
    Q_OBJECT
public:
    explicit vorlaneWidget(QWidget *parent = nullptr);
    ~vorlaneWidget() override;

    QSize minimumSizeHint() const override;

    // --- State read by the main window and the panels ---
    ::viewState viewState() const { return ::viewState(m_viewState); }
    QString statusText() const { return m_statusText; }
    ::sortMode sortMode() const { return ::sortMode(m_sortMode); }
    bool sphereEnabled() const { return m_geometry.sphereEnabled(); }
    double zoom() const { return m_geometry.zoom(); }
    bool inetMode() const { return m_inetMode; }
    bool similarityMode() const { return m_similarityMode; }
    bool diskSearchActive() const { return m_diskSearchActive; }
    QColor backgroundColor() const { return m_backgroundColor; }
    bool previewOnMouseOverEnabled() const { return m_previewOnMouseOver; }
    bool resortOnHideMoveDeleteEnabled() const { return m_resortOnHideMoveDelete; }
    bool warningsDisabled() const { return m_warningsDisabled; }
    bool autoLoadEnabled() const { return m_autoLoad; }
    int inetSearchService() const { return m_internetSearchService; }
    unsigned numSelected() const { return m_numSelected; }
    // The internet search text and result counts (kept by the worker).
    QString query() const { return m_worker.searchText(); }
    unsigned nQueries() const { return m_worker.nQueries(); }
    unsigned nSimilarQueries() const { return m_worker.nSimilarQueries(); }
    unsigned nShowSimilars() const { return m_worker.nShowSimilars(); }
    // Raw file name patterns of the worker's folder list.
    QStringList rawFileExts() const { return m_worker.rawPatterns(); }

    // The worker (dcraw path and options, the folder list). Use it only while it is idle.
    vorlaneWorker *worker() { return &m_worker; }
    const vorlaneWorker *worker() const { return &m_worker; }
    // The collection; hold its listMutex while the worker may run.
    workingSet &collection() { return m_set; }
    viewGeometry &geometry() { return m_geometry; }
    const viewGeometry &geometry() const { return m_geometry; }
    std::list<thumbnail> &removedThumbs() { return m_removedThumbs; }

    VLProgressBar *progressOverlay() const { return m_progressBar; }
    VLMsgWidget *messageOverlay() const { return m_msgWidget; }
    VLMsgWidget *startOverlay() const { return m_msgStart; }
    // The note that reports what an operation did and goes away by itself.
    VLNotice *noticeOverlay() const { return m_notice; }
    bool splashActive() const { return m_splashOn; }
    const QPixmap &overviewPixmap() const { return m_overviewPixmap; }

    // The menu a right click on the map shows.
    QMenu *contextMenu() const { return m_contextMenu; }
    // Sets the context menu's entries enabled as the selection allows.
    void updateContextMenu();
    // What dragging `dragged` off the map carries: the record, and the
    // addresses of its file (and of the other selected files when it is
    // selected itself) for other programs.
    VLMimeData *dragPayload(const thumbnail &dragged);
    // The address a double click or "Open selected images" opens.
    static QUrl openUrlFor(const thumbnail &t);
    // The converted picture of a camera raw file, or an empty path (also
    // while the worker, which owns the raw cache, is busy).
    QString convertedPicturePath(const QString &rawPath);
    // Copy and move after the destination was chosen (the menu entries ask for it).
    void copySelectedTo(const QString &destination);
    void moveSelectedTo(const QString &destination);

    // --- near-duplicates (vorlanewidget_duplicates.cpp) ---
    // The map shows the groups of the last duplicate search.
    bool duplicatesShown() const { return m_duplicatesShown; }
    int duplicateStrictness() const { return m_duplicateOptions.strictness; }
    bool duplicateMirrorEnabled() const { return m_duplicateOptions.mirror; }
    const duplicateLayout &duplicates() const { return m_duplicates; }
    // Why the record is in its group; empty when no groups are shown or it is in none.
    QString duplicateDescription(const thumbnail *record) const;

    // The disk-search dialog: asks the user to pick a search folder.
    void startDiskSearch(const searchOptions &options);
    // A message over the map, unless the disk-search dialog is up.
    void showMessage(const QString &text);

public slots:
    void zoomIn();
    void zoomIn(bool bForceRedraw);
    void zoomOut();
    void zoomOut(bool bForceRedraw);
    void resetZoom();
    void resetZoom(bool bForceRedraw);
    void enableSphere(bool bEnable, bool bForceRedraw);
    void setBackgroundColor(const QColor &color);
    void resetVisualization();
    void resetVisualization(bool bRedraw);
    void setSortMode(::sortMode mode);
    void setSortMode(::sortMode mode, bool bForceRedraw);

    void enablePreviewOnMouseOver(bool bEnable);
    void enableResortOnHideMoveDelete(bool bEnable);
    void enableRecursiveLoad(bool bEnable);
    bool recursiveLoadEnabled() const { return m_recursiveLoad; }
    void enableAutoLoad(bool b);
    void disableWarnings(bool b);
    void setInetSearchService(int i);
    void setSearchOptions(const QString &query, uint nQueries, uint nSimilarQueries, uint nShowSimilars);
    // Passes the patterns to the worker's folder list and emits newRawFileExts().
    void setRawFileExts(const QStringList &exts);

    void changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd);
    bool load();
    bool load(bool disksearch);
    void abortLoadOrSort();
    void dirsChanged();
    void dirsChangeAborted();

    void download();
    void download(const searchOptions &options);

    void selectAll();
    // Looks for near-duplicates among the loaded images on the worker.
    void findDuplicates();
    // How alike files must be to count as copies (duplicateFinder's steps), and
    // whether mirror images count; used by the next search.
    void setDuplicateStrictness(int strictness);
    void enableDuplicateMirror(bool bEnable);
    // Selects every image of the groups shown but the best of each group.
    void selectDuplicates();
    // Back from the groups to the order shown before.
    void leaveDuplicates();
    // Moves the files of the selected images to the trash; a file whose
    // file system has no trash stays where it is.
    void trashSelected();
    // Selects only the image of this file (as given on the command line) and
    // shows it in the preview; false when it is not in the collection.
    bool selectImage(const QString &path);
    void undoSelection();
    void invertSelection();

signals:
    void stateChanged();
    void sortModeChanged();
    void newRawFileExts();
    void setStatusWidget(const QString &strNumDirs, const QString &strNumFiles);
    void setNumSelected(const QString &strSelected);
    void imagesHidden(const QString &str);
    void lastLoadedDirs(QStringList dirs);
    void deSelectDirs();
    void imageClicked(const thumbnail *thumb);
    void imageHovered(const thumbnail *thumb);
    void selectionChanged();
    void startDrag();
    void openLayer(const QString &path);
    void refreshFileSystem();
    void refreshFileSystemPath(const QString &path);
    void dirCreated(const QString &dir);
    void startWorking();
    void stoppedWorking();
    // The number of groups, and the duplicates with their bytes; both empty when no groups are shown.
    void duplicatesSummaryChanged(const QString &groups, const QString &duplicates);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Interaction (vorlanewidget_interaction.cpp).
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private slots:
    // Worker signals (queued).
    void loadingStarted();
    void loadingThumbsDBStarted();
    void loadingThumbsDBCompleted();
    void repaintRequested();
    void loadCompleted();
    void loadAborted();
    void loadSimilarCompleted();
    void loadSimilarAborted();
    void inetLoadCompleted();
    void inetLoadAborted();
    void inetLoadFailed(const QString &errStr);
    void inetLoadSimilarCompleted();
    void inetLoadSimilarAborted();
    void colorSortStarted();
    void newColorSort();
    void colorSortCompleted();
    void loadColorSortCompleted();
    void colorSortAborted();
    void savingStarted();
    void saveCompleted();
    void dirCreatedByWorker(const QString &dir);
    void updateProgressBar(uint num);
    void duplicatesFound();
    void duplicatesAborted();

    // Operations on selected images (vorlanewidget_operations.cpp).
    void hideSelected();
    void showAll();
    void resort();
    void openSelected();
    void copySelectedToClipboard();
    void deleteSelected();
    void moveSelected();
    void copySelected();

    void loadImgages();
    void splashWindowShown();
    void hideMsgWidgets();
    void searchFolder();
    void searchDiskAborted();
    void stopSearchDisk();

private:
    // --- searches (vorlanewidget_search.cpp) ---
    void addExamples(const searchOptions &options);
    // The worker's side of ending a search; only while the worker is idle.
    void releaseSearchFiles();
    void leaveSearchMode();
    // At the start of every load's end: waits for the worker's cycle and takes what finishLoad needs of it.
    void takeLoadEnd();
    void startDiskSearchLoad(const searchOptions &options);
    void folderChosenForDiskSearch();
    // The disk-search dialog: a text, "Search images" when asked for, and "Stop".
    void showSearchDialog(const QString &text, bool offerSearch);
    // Escape while no search load runs: ends the search mode; false when a load runs.
    bool endDiskSearchOnEscape();
    // An aborted plain search: back to the normal state, not to the dialog.
    void diskSearchLoadAborted();
    // "No images found !" with "OK", which ends the search.
    void showNothingFound();

    // --- interaction (vorlanewidget_interaction.cpp) ---
    void createContextMenu();
    // False while scanning, the start overlay or the search dialog hide the
    // map: the records still held then must not be selected or acted on.
    bool collectionShown() const;
    thumbnail *thumbAt(QPoint position);
    void updateCursorAndDragArming(QPoint position);
    bool overviewHolds(QPoint position) const;
    void startDragging();
    void similarityMark(bool deselect, double threshold);
    void commitMarkedSelection(Qt::KeyboardModifiers now);
    void emitHovered(const thumbnail *t);
    // Forgets every pointer into the records (the list is being rebuilt).
    void forgetRecordPointers();
    unsigned countSelectedLocked() const;

    // --- operations (vorlanewidget_operations.cpp) ---
    bool operationsAllowed() const { return m_viewState == stateReady && (!m_worker.isRunning() || m_worker.isIdle()); }
    void purgeRemoved();
    void takeHiddenOut();
    void afterRemoval(unsigned count);
    QString chooseDestination();
    // The file operations on this view's collection and folder list.
    fileOperations fileOperationsHere();
    using fileRunResult = fileOperations::runResult;
    // One run of the file operations over the records.
    using fileRun = std::function<fileRunResult(
        fileOperations &, const QList<thumbnail *> &, const fileOperations::progressStep &)>;
    // Runs `run` over the selected records under a Cancel-able progress
    // dialog (shown after a moment).
    fileRunResult runWithProgress(const QString &label, const fileRun &run);
    // Applies `act` to the file of every selected record under the progress
    // dialog. When the run takes files away from their folders, every record
    // whose act succeeded is marked Removed.
    fileRunResult runOnSelectedFiles(const QString &label, bool removesFiles, const fileOperations::fileAction &act);
    void rescanSourceFolders(const QSet<QString> &folders);
    // The first failed file and the system's reason, for a failure box.
    static QString failureReason(const fileTransfer::batch &run);
    // Says in the notice how many files arrived and how many under a new name.
    void reportTransfer(const fileTransfer::batch &run, const QString &destination);

    // --- internet searches (vorlanewidget_internet.cpp) ---
    void startInetSearch(const searchOptions &options);
    // The end of an internet search, completed or stopped by the user.
    void endInetLoad(bool aborted);
    void endInetSimilarLoad(bool aborted);
    // What the end of a search has to tell: why nothing is shown, or the notices.
    void showInetOutcome(bool empty, bool aborted);
    // "No images found !" with the reason, when the search ended with nothing to show.
    void showInetNothingFound();
    void dismissInetNothingFound();
    // What went wrong in answers that were read all the same, over the results.
    void showInetNotices();
    QString inetNothingFoundText() const;
    void showKeywordMissing();

    // --- near-duplicates (vorlanewidget_duplicates.cpp) ---
    // Drops the groups (their records may be erased) and takes back the order
    // shown before them. Quiet: no signals (the list lock may be held).
    void forgetDuplicates(bool quiet);
    // A backdrop per group, alternating, under the pictures; the best file's frame and label over them.
    void paintDuplicateBackdrops(QPainter &painter, const std::vector<viewGeometry::gridCell> &cells);
    void paintBestMarks(QPainter &painter, const std::vector<viewGeometry::gridCell> &cells);
    bool event(QEvent *event) override;

    // --- state (vorlanewidget.cpp) ---
    void setViewState(int state);
    static QString statusTextFor(int state, unsigned count, unsigned expected, unsigned hidden);
    bool workerLoading() const { return m_worker.isLoading(); }
    unsigned hiddenNumber();

    // --- geometry and painting (vorlanewidget_paint.cpp) ---
    // Fills mapGrid from the records' map positions (colour map only).
    void placeMap();
    // Fills mapGrid in list order while a load runs; listMutex held.
    void fillMapInListOrder();
    void rebuildGeometry(bool keepPixmap);
    void redrawOverviewPixmap();
    const QList<thumbnail *> &gridSource() const;
    void paintSplash(QPainter &painter);
    // Gives the overlays a backdrop and text colour that stand out from the background.
    void applyOverlayBackdrop();
    void showFolderInformation();
    bool showsFirstStartHint();
    void paintCollection(QPainter &painter);
    void paintMap(QPainter &painter, bool loading);
    void paintGrid(QPainter &painter, bool loading);
    void paintRubberBand(QPainter &painter);
    // What a thumbnail drawn large near the centre is drawn from: its
    // full-size picture (read on demand). Small ones drop it again and are
    // drawn from the record's picture that suits `side`, the longer side drawn.
    QImage pictureFor(thumbnail &t, bool large, bool central, int side);
    void loadFullImage(thumbnail &t);

    // --- orchestration (vorlanewidget_orchestration.cpp) ---
    void connectWorker();
    void resetState();
    void waitForWorker();
    void finishLoad(bool sortAfter, bool similarityView);
    void startColorSort();
    // Restores the arrangement from the sort cache when it may, else computes it.
    void postColorSort();
    void emitStatusCounts(const QString &dirs, const QString &files, const QString &selected, const QString &hidden);
    // Images on the map: neither hidden nor moved away or deleted.
    unsigned shownImageCount();
    // Sends the folders of the collection with the images now on the map.
    void emitImageCount();
    void resetProgressOverlay();

    // The working set is declared before the worker: the worker is destroyed
    // first and must never outlive the lists it writes to.
    workingSet m_set;
    vorlaneWorker m_worker;
    viewGeometry m_geometry;

    int m_sortMode = sortByName;
    int m_lastPaintedOrder = sortByName;
    int m_viewState = stateReady;
    QString m_statusText;

    std::list<thumbnail> m_removedThumbs;
    QMap<const thumbnail *, int> m_removedPositions;

    QColor m_backgroundColor { 120, 120, 120, 255 };
    bool m_previewOnMouseOver = false;
    bool m_resortOnHideMoveDelete = false;
    bool m_recursiveLoad = false;
    bool m_autoLoad = false;
    bool m_warningsDisabled = false;
    int m_internetSearchService = 0;

    // Interaction.
    Qt::KeyboardModifiers m_pressModifiers = Qt::NoModifier;
    QPoint m_pressPos { -1, -1 };
    QRect m_rubberBand;
    unsigned m_numSelected = 0;
    QPoint m_pressPosition;
    thumbnail *m_anchorThumb = nullptr;
    bool m_dragArmed = false;
    bool m_panning = false;
    // A left press is a click until the pointer moves past the drag distance.
    bool m_pastDragDistance = false;
    bool m_leftPressed = false;
    int m_wheelRemainder = 0;
    const thumbnail *m_hovered = nullptr;
    bool m_hoverKnown = false;
    // What the last plain click changed, so that a double click can undo it.
    struct clickRecord {
        thumbnail *thumb = nullptr;
        bool wasSelected = false;
        thumbnail *focusBefore = nullptr;
        quint64 time = 0;
    } m_lastClick;
    bool m_inDoubleClick = false;
    QMenu *m_contextMenu = nullptr;
    QAction *m_hideAction = nullptr;
    QAction *m_copyAction = nullptr;
    QAction *m_moveAction = nullptr;
    QAction *m_deleteAction = nullptr;
    QAction *m_trashAction = nullptr;
    QAction *m_selectDuplicatesAction = nullptr;
    QAction *m_showAllAction = nullptr;
    QAction *m_resortAction = nullptr;
    QAction *m_openAction = nullptr;
    QAction *m_clipboardAction = nullptr;
    QAction *m_selectAllAction = nullptr;
    QAction *m_clearSelectionAction = nullptr;
    QAction *m_invertSelectionAction = nullptr;
    // Set between load() and the worker's answer: the start overlay must not come back.
    bool m_loadPosted = false;

    duplicateLayout m_duplicates;
    bool m_duplicatesShown = false;
    duplicateFinder::options m_duplicateOptions;
    int m_sortModeBeforeDuplicates = sortByColor;

    QPixmap m_overviewPixmap;
    QSize m_layoutSize;
    QImage m_splash;
    bool m_splashOn = false;
    QTimer m_splashTimer;

    // Load bookkeeping.
    bool m_thumbsDbLoading = false;
    bool m_inetMode = false;
    bool m_similarityMode = false;
    bool m_colorSortPending = false;
    bool m_sortCacheUsable = false;
    quint32 m_movedOrDeletedCount = 0;
    bool m_inetSearchStarted = false;
    bool m_inetSimilarStarted = false;
    bool m_diskSimilarStarted = false;
    bool m_diskSearchActive = false;
    int m_foldersAtLoadEnd = 0;
    // "No images found !" is up: the deselection that follows must not replace it.
    bool m_searchFoundNothing = false;
    // An internet search's "No images found !" is up: the deselection that
    // follows the search, and the first-start hint, must not replace it.
    bool m_inetNothingFound = false;
    QString m_strNumDirs;
    QString m_strNumFiles;
    QString m_strSelected;
    QString m_strHidden;

    VLProgressBar *m_progressBar = nullptr;
    VLMsgWidget *m_msgWidget = nullptr;
    VLMsgWidget *m_msgStart = nullptr;
    VLNotice *m_notice = nullptr;
};
