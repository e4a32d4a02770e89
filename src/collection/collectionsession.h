#pragma once

#include "collection/vorlaneworker.h"
#include "collection/workingset.h"
#include "record/searchoptions.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The order the view shows the collection in.
enum sortMode { sortByName = 0, sortByDate = 1, sortBySize = 2, sortByColor = 3, sortBySimilarity = 4 };

// What the session is busy with; the main window enables its commands from it.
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

// Where a collection comes from. A search by example shows its results ranked.
enum class collectionSource { Folders, DiskSearch, DiskSearchByExample, InternetSearch, InternetByExample };

// What a load of the chosen folders ends with.
enum class afterLoad { Arrange, ListOrder };

// A search step that waits for the user: the disk search from its dialog to
// the end of its load, or a search's "No images found !".
enum class searchStep { None, DiskSearch, DiskSearchFoundNothing, InternetFoundNothing };

// The answers a search puts over the map, each with one button.
enum class searchAnswer {
    KeywordMissing, // "Stop" hides it
    DiskFoundNothing, // "OK" ends the disk search
    InternetFoundNothing, // "OK" dismisses it
    InternetNotices // "OK" hides it
};

// The collection on show and how it came about, without a widget: owns the
// working set and the worker that fills it, turns folder choices and searches
// into worker commands, and turns the worker's reports into states, orders,
// status counts and what the view should show. The view paints and keeps the
// geometry; it learns through the signals below, connected directly, in the
// order the session emits them.
class collectionSession : public QObject
{
    Q_OBJECT
public:
    explicit collectionSession(QObject *parent = nullptr);
    ~collectionSession() override;

    // The collection; hold its listMutex while the worker may run.
    workingSet &collection() { return m_set; }
    const workingSet &collection() const { return m_set; }
    // The worker. Its set-up and folder list only while it is idle.
    vorlaneWorker &worker() { return m_worker; }
    const vorlaneWorker &worker() const { return m_worker; }
    // The folder selection; read only while the worker is idle.
    const imageFileList &files() const { return m_worker.files(); }
    bool workerBusy() const { return m_worker.isRunning() && !m_worker.isIdle(); }
    bool workerLoading() const { return m_worker.isLoading(); }

    // --- state ---
    int state() const { return m_state; }
    QString statusText() const { return m_statusText; }
    // Sets the state and its status text; stateChanged() when the state is new.
    void setState(int state);
    static QString statusTextFor(int state, unsigned count, unsigned expected, unsigned hidden);
    // What the records on show came from, and what the load started last brings.
    collectionSource shown() const { return m_shown; }
    collectionSource loading() const { return m_loading; }
    bool inetMode() const { return isInternet(m_shown); }
    bool similarityMode() const { return isRanked(m_shown); }
    searchStep search() const { return m_search; }
    bool diskSearchActive() const
    {
        return m_search == searchStep::DiskSearch || m_search == searchStep::DiskSearchFoundNothing;
    }
    bool internetFoundNothingShown() const { return m_search == searchStep::InternetFoundNothing; }
    // A load was asked for and the worker has not answered yet.
    bool loadPosted() const { return m_loadPosted; }
    bool thumbsDbLoading() const { return m_thumbsDbLoading; }

    // What the view holds that the status texts count: its selection, and
    // records it took out of the set (moved, deleted, hidden before a resort).
    void setViewCounts(std::function<unsigned()> selected, std::function<unsigned()> takenOut);
    // Hidden and taken-out records.
    unsigned hiddenNumber();
    // Images on the map: neither hidden nor moved away or deleted.
    unsigned shownImageCount();
    // The texts last sent for the status panel.
    QString foldersText() const { return m_strNumDirs; }
    void emitStatusCounts(const QString &dirs, const QString &files, const QString &selected, const QString &hidden);
    // Sends the folders of the collection with the images now on the map.
    void emitImageCount();

    // --- settings ---
    void enableRecursiveLoad(bool enable) { m_recursiveLoad = enable; }
    bool recursiveLoadEnabled() const { return m_recursiveLoad; }
    void enableAutoLoad(bool enable) { m_autoLoad = enable; }
    bool autoLoadEnabled() const { return m_autoLoad; }
    // 0 Yahoo, 1 Flickr.
    void setInetSearchService(int service) { m_internetSearchService = service; }
    int inetSearchService() const { return m_internetSearchService; }
    void setSearchOptions(const QString &query, uint nQueries, uint nSimilarQueries, uint nShowSimilars);
    QString query() const { return m_worker.searchText(); }
    unsigned nQueries() const { return m_worker.nQueries(); }
    unsigned nSimilarQueries() const { return m_worker.nSimilarQueries(); }
    unsigned nShowSimilars() const { return m_worker.nShowSimilars(); }
    // Raw conversion and the services; the worker takes them up between commands.
    bool setDcrawPath(const QString &path) { return m_worker.setDcrawPath(path); }
    QString dcrawPath() const { return m_worker.dcrawPath(); }
    void setDcrawOptions(const QStringList &options, bool doNotApply) { m_worker.setDcrawOptions(options, doNotApply); }
    QStringList dcrawOptions() const { return m_worker.dcrawOptions(); }
    void setRawFileExts(const QStringList &patterns) { m_worker.setRawPatterns(patterns); }
    QStringList rawFileExts() const { return m_worker.rawPatterns(); }
    QStringList allPatterns() const { return m_worker.allPatterns(); }
    void setInternetServices(const internetServices &services) { m_worker.setInternetServices(services); }
    internetServices internetServicesInUse() const { return m_worker.internetServicesInUse(); }

    // --- the map grid (listMutex held) ---
    // Fills mapGrid from the records' map positions.
    void placeMap();
    // Fills mapGrid in list order (the ranking when ranked).
    void fillMapInListOrder();

    // --- commands ---
    void changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd);
    // Loads the chosen folders; false when they are loaded already or a folder change runs.
    // ListOrder shows them unarranged, for a run that only reads the records.
    bool load(afterLoad then = afterLoad::Arrange);
    // Stops the running command (the worker reports how it ended).
    void abort() { m_worker.abort(); }
    // Colour arrangement from the sort cache when `sortCacheUsable`, else trained anew.
    void postColorSort(bool sortCacheUsable);
    // Near-duplicates among the records; duplicatesFound() or duplicatesAborted() at the end.
    void findDuplicates(const duplicateFinder::options &options);
    // Ends the thread; a running command stops silently.
    void stop() { m_worker.stop(); }

    // Searches: an internet search with the search text, or any search the panel asks for.
    void download();
    void download(const searchOptions &options);
    // The disk-search dialog asks for a search folder.
    void startDiskSearch(const searchOptions &options);
    // Escape while no search load runs ends the search; false when a load runs.
    bool endDiskSearchOnEscape();

public slots:
    // The disk-search dialog's "Search images" and "Stop", and "OK" under "No images found !".
    void searchFolder();
    void stopDiskSearch();
    void closeDiskSearch();
    // "OK" under an internet search's "No images found !".
    void dismissInternetFoundNothing();

signals:
    void stateChanged();
    // The records were dropped for a new start: every pointer into them goes,
    // the layout starts over (zoom, projection and gap stay), no selection.
    void collectionReset();
    // Under listMutex: the records are about to be replaced.
    void recordsReplacing();
    // The view's layout back to its start.
    void layoutResetRequested();
    void sortModeRequested(int mode, bool redraw);
    void repaintNeeded();
    void previewCleared();
    // A load added records; the list holds `count`.
    void loadProgressed(unsigned count);
    // Examples compared against so far (a search by example).
    void examplesScanned(uint count);
    // The progress over the map: a fresh one shown, or the load's one gone.
    void progressStarted();
    void progressEnded();
    // A load's records shown without an arrangement: ranked, or in list order.
    void shownUnarranged(bool ranked);
    // The stored arrangement shown by colour.
    void arrangementShown();
    // A step of the colour arrangement, its end, and one taken from the sort cache.
    void arrangementStep();
    void arrangementCompleted();
    void arrangementLoaded();
    // The layout fits a collection that changed in size.
    void geometryChanged();
    void selectionCleared();
    // Overlays: every message gone; the folder information; the search dialog; a search's answer.
    void messagesHidden();
    void folderInformationRequested();
    void searchDialogRequested(const QString &text, bool offerSearch);
    void answerShown(searchAnswer answer, const QString &text);
    void internetSearchFailed(const QString &reason);
    void duplicatesFound();
    void duplicatesAborted();

    // For the main window and the panels.
    void sortModeChanged();
    void setStatusWidget(const QString &strNumDirs, const QString &strNumFiles);
    void setNumSelected(const QString &strSelected);
    void imagesHidden(const QString &str);
    void lastLoadedDirs(QStringList dirs);
    void deSelectDirs();
    void refreshFileSystemPath(const QString &path);
    void dirCreated(const QString &dir);

private slots:
    // Worker reports (queued).
    void dirsChanged();
    void dirsChangeAborted();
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
    void colorSortCompleted();
    void loadColorSortCompleted();
    void colorSortAborted();
    void savingStarted();
    void saveCompleted();
    void dirCreatedByWorker(const QString &dir);

private:
    static bool isInternet(collectionSource source)
    {
        return source == collectionSource::InternetSearch || source == collectionSource::InternetByExample;
    }
    static bool isRanked(collectionSource source)
    {
        return source == collectionSource::DiskSearchByExample || source == collectionSource::InternetByExample;
    }

    void connectWorker();
    void resetState();
    // Aborts the running command silently and drops the reports it left queued.
    void waitForWorker();
    void finishLoad(bool sortAfter, bool similarityView);
    // At the start of every load's end: waits for the worker's cycle and takes what finishLoad needs of it.
    void takeLoadEnd();
    void startColorSort();

    // Disk search (collectionsession_search.cpp).
    void addExamples(const searchOptions &options);
    // The worker's side of ending a search; only while the worker is idle.
    void releaseSearchFiles();
    void leaveSearchMode();
    void startDiskSearchLoad(const searchOptions &options);
    void folderChosenForDiskSearch();
    // An aborted plain search: back to the normal state, not to the dialog.
    void diskSearchLoadAborted();
    void showNothingFound();

    // Internet search (collectionsession_internet.cpp).
    void startInetSearch(const searchOptions &options);
    void endInetLoad(bool aborted);
    void endInetSimilarLoad(bool aborted);
    // What the end of a search has to tell: why nothing is shown, or the notices.
    void showInetOutcome(bool empty, bool aborted);
    QString inetNothingFoundText() const;

    // The working set is declared before the worker: the worker is destroyed
    // first and must never outlive the lists it writes to.
    workingSet m_set;
    vorlaneWorker m_worker;

    int m_state = stateReady;
    QString m_statusText;
    collectionSource m_shown = collectionSource::Folders;
    collectionSource m_loading = collectionSource::Folders;
    searchStep m_search = searchStep::None;

    bool m_loadPosted = false;
    bool m_thumbsDbLoading = false;
    bool m_recursiveLoad = false;
    bool m_autoLoad = false;
    bool m_arrangeAfterLoad = true;
    int m_internetSearchService = 0;
    int m_foldersAtLoadEnd = 0;

    std::function<unsigned()> m_selectedCount;
    std::function<unsigned()> m_takenOutCount;
    QString m_strNumDirs;
    QString m_strNumFiles;
    QString m_strSelected;
    QString m_strHidden;
};
