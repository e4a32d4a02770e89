#pragma once

#include "collection/collectionsession.h"
#include "record/searchoptions.h"
#include "record/thumbnail.h"
#include "view/cellmosaic.h"
#include "view/duplicatelayout.h"
#include "view/fileoperations.h"
#include "view/recordorder.h"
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

// The central map view: shows the collection of its session (which loads,
// sorts and searches), lays it out on the colour map (plane or sphere) or a
// grid, paints it and lets the user act on it. The geometry lives in
// viewGeometry; painting, interaction and what the view does with the
// session's reports sit in their own files.
class vorlaneWidget : public QFrame
{
    Q_OBJECT
public:
    explicit vorlaneWidget(QWidget *parent = nullptr);
    ~vorlaneWidget() override;

    QSize minimumSizeHint() const override;

    // --- State read by the main window and the panels ---
    ::viewState viewState() const { return ::viewState(m_session.state()); }
    QString statusText() const { return m_session.statusText(); }
    ::sortMode sortMode() const { return ::sortMode(m_sortMode); }
    bool sphereEnabled() const { return m_geometry.sphereEnabled(); }
    double zoom() const { return m_geometry.zoom(); }
    bool inetMode() const { return m_session.inetMode(); }
    bool similarityMode() const { return m_session.similarityMode(); }
    bool diskSearchActive() const { return m_session.diskSearchActive(); }
    QColor backgroundColor() const { return m_backgroundColor; }
    bool previewOnMouseOverEnabled() const { return m_previewOnMouseOver; }
    bool resortOnHideMoveDeleteEnabled() const { return m_resortOnHideMoveDelete; }
    bool warningsDisabled() const { return m_warningsDisabled; }
    bool autoLoadEnabled() const { return m_session.autoLoadEnabled(); }
    int inetSearchService() const { return m_session.inetSearchService(); }
    unsigned numSelected() const { return m_numSelected; }
    // The internet search text and result counts (kept by the worker).
    QString query() const { return m_session.query(); }
    unsigned nQueries() const { return m_session.nQueries(); }
    unsigned nSimilarQueries() const { return m_session.nSimilarQueries(); }
    unsigned nShowSimilars() const { return m_session.nShowSimilars(); }
    // Raw file name patterns of the worker's folder list.
    QStringList rawFileExts() const { return m_session.rawFileExts(); }

    // What the view shows: the collection, its worker and how they came to be.
    collectionSession *session() { return &m_session; }
    // The session's worker. Use it only while it is idle.
    vorlaneWorker *worker() { return &m_session.worker(); }
    const vorlaneWorker *worker() const { return &m_session.worker(); }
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
    bool recursiveLoadEnabled() const { return m_session.recursiveLoadEnabled(); }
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
    // Session reports.
    void loadProgressed(unsigned count);
    void newColorSort();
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

private:
    // --- searches (vorlanewidget_search.cpp) ---
    // The disk-search dialog: a text, "Search images" when asked for, and "Stop".
    void showSearchDialog(const QString &text, bool offerSearch);
    // A search's answer with its one button.
    void showSearchAnswer(searchAnswer answer, const QString &text);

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
    bool operationsAllowed() const { return viewState() == stateReady && (!m_worker.isRunning() || m_worker.isIdle()); }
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

    // --- near-duplicates (vorlanewidget_duplicates.cpp) ---
    // Drops the groups (their records may be erased) and takes back the order
    // shown before them. Quiet: no signals (the list lock may be held).
    void forgetDuplicates(bool quiet);
    // A backdrop per group, alternating, under the pictures; the best file's frame and label over them.
    void paintDuplicateBackdrops(QPainter &painter, const std::vector<viewGeometry::gridCell> &cells);
    void paintBestMarks(QPainter &painter, const std::vector<viewGeometry::gridCell> &cells);
    bool event(QEvent *event) override;

    // --- state (vorlanewidget.cpp) ---
    void setViewState(int state) { m_session.setState(state); }
    bool workerLoading() const { return m_session.workerLoading(); }
    unsigned hiddenNumber() { return m_session.hiddenNumber(); }

    // --- geometry and painting (vorlanewidget_paint.cpp) ---
    // Fills mapGrid from the records' map positions (colour map only).
    void placeMap();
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

    // --- the session's reports (vorlanewidget_orchestration.cpp) ---
    void connectSession();
    // A new collection: pointers, selection and layout start over (zoom, projection and gap stay).
    void collectionReset();
    // Restores the arrangement from the sort cache when it may, else computes it.
    void postColorSort();
    // Sends the folders of the collection with the images now on the map.
    void emitImageCount();
    void resetProgressOverlay();

    collectionSession m_session;
    // The session's collection and worker, which the view paints and acts on.
    workingSet &m_set;
    vorlaneWorker &m_worker;
    viewGeometry m_geometry;

    int m_sortMode = sortByName;
    int m_lastPaintedOrder = sortByName;

    std::list<thumbnail> m_removedThumbs;
    QMap<const thumbnail *, int> m_removedPositions;

    QColor m_backgroundColor { 120, 120, 120, 255 };
    bool m_previewOnMouseOver = false;
    bool m_resortOnHideMoveDelete = false;
    bool m_warningsDisabled = false;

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

    duplicateLayout m_duplicates;
    bool m_duplicatesShown = false;
    duplicateFinder::options m_duplicateOptions;
    int m_sortModeBeforeDuplicates = sortByColor;

    QPixmap m_overviewPixmap;
    // The records in list order, for the passes over all of them (listMutex held).
    recordOrder m_recordOrder;
    // The records' colours in list order (map) and in the grid's order, and
    // the layer the pictures of a few pixels are drawn into.
    cellColours m_mapColours;
    cellColours m_gridColours;
    mosaicLayer m_mosaic;
    QSize m_layoutSize;
    QImage m_splash;
    bool m_splashOn = false;
    QTimer m_splashTimer;

    // The colour arrangement is out of date: it is made (or taken from the
    // sort cache when usable) once the colour map is chosen.
    bool m_colorSortPending = false;
    bool m_sortCacheUsable = false;
    quint32 m_movedOrDeletedCount = 0;

    VLProgressBar *m_progressBar = nullptr;
    VLMsgWidget *m_msgWidget = nullptr;
    VLMsgWidget *m_msgStart = nullptr;
    VLNotice *m_notice = nullptr;
};
