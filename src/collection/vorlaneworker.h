#pragma once

#include "arrangement/somrecord.h"
#include "collection/duplicatesearch.h"
#include "collection/imagefilelist.h"
#include "collection/mastercache.h"
#include "collection/rawconverter.h"
#include "imaging/array.h"
#include "internet/internetservices.h"
#include "record/searchoptions.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <condition_variable>
#include <memory>

class workingSet;

// The commands the worker runs; any other number ends the thread.
enum workerCommand {
    NoCommand = 0,
    Sort = 1,
    Load = 2,
    SaveSort = 3,
    LoadSort = 4,
    NewRawOptions = 5,
    InetLoad = 6,
    InetLoadSimilar = 7,
    LoadSimilar = 8,
    ChangeDirs = 9,
    FindDuplicates = 10,
    QuitCommand = 100
};

// The one background thread that does all long work on the collection: folder
// changes, loads, colour sorts, the sort cache, the raw cache, internet searches
// and the near-duplicate search. It runs one command at a time and sleeps
// between commands. Commands are posted from the GUI thread; results reach the
// view through the working set and queued signals.
class vorlaneWorker : public QThread
{
    Q_OBJECT
public:
    explicit vorlaneWorker(QObject *parent = nullptr);
    ~vorlaneWorker() override;

    // Attaches the working set and opens the caches; no command runs before.
    void init(workingSet *set);

    // Raw settings (GUI thread). The worker takes up a change only between
    // commands: at once while it is idle, else before its next command. The
    // getters give the values last set.
    bool setDcrawPath(const QString &path);
    QString dcrawPath() const { return m_rawSettings.dcrawPath; }
    QStringList dcrawOptions() const { return m_rawSettings.dcrawOptions; }
    void setRawPatterns(const QStringList &patterns);
    QStringList rawPatterns() const { return m_rawSettings.rawPatterns; }
    // The built-in name patterns with the raw patterns last set.
    QStringList allPatterns() const;

    // Set-up, called while the worker is idle.
    void setSearchText(const QString &text) { m_searchText = text; }
    QString searchText() const { return m_searchText; }
    void setSearchOptions(const searchOptions &options) { m_searchOptions = options; }
    const searchOptions &storedSearchOptions() const { return m_searchOptions; }
    void setFilterActive(bool active) { m_filterActive = active; }
    bool filterActive() const { return m_filterActive; }
    void setResultCounts(unsigned nQueries, unsigned nSimilarQueries, unsigned nShowSimilars);
    unsigned nQueries() const { return m_nQueries; }
    unsigned nSimilarQueries() const { return m_nSimilarQueries; }
    unsigned nShowSimilars() const { return m_nShowSimilars; }

    // The folder selection; read on the GUI thread only while the worker is idle.
    const imageFileList &files() const { return m_files; }
    imageFileList &files() { return m_files; }

    // Path of the converted picture of a raw file, empty when there is none.
    QString convertedFilePath(const QString &rawPath) { return m_raw.convertedFilePath(rawPath); }
    rawConverter &rawConversion() { return m_raw; }

    // Posting (GUI thread).
    void load(bool similar);
    void reload(bool similar);
    void changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd, bool recursive);
    void saveSort();
    void sort(int interval);
    void loadSort(int interval);
    // Posts NewRawOptions unless doNotApply; while the worker is busy the raw
    // cache is cleared before its next command instead.
    void setDcrawOptions(const QStringList &options, bool doNotApply);
    // The near-duplicates among the loaded records; duplicatesFound() or
    // duplicatesAborted() at the end.
    void findDuplicates(const duplicateFinder::options &options);
    // Of the last duplicate search, read while the worker is idle. Its records
    // are cleared: the candidates' paths name the files.
    const duplicateSearch::result &duplicateResult() const { return m_duplicateResult; }
    // An internet keyword search for the search text on Yahoo or Flickr,
    // plain or by the examples in the similarity container.
    void inetLoad(bool similar, bool useYahoo);

    // The service addresses and credentials; a running search keeps the ones it started with.
    void setInternetServices(const internetServices &services);
    internetServices internetServicesInUse() const;
    // Of the last internet search; read only while the worker is idle.
    bool useYahoo() const { return m_useYahoo; }
    const QList<yahooResult> &yahooResults() const { return m_yahooResults; }
    const QList<flickrPhoto> &flickrPhotos() const { return m_flickrPhotos; }
    // Pictures of the last internet search that failed to download: address and reason.
    const QMap<QString, QString> &inetDownloadFailures() const { return m_inetDownloadFailures; }
    // The results the service gave (before the downloads), their keys
    // (searchRequests::resultKey) in the service's order, and what the user
    // should know about answers read in spite of a fault.
    unsigned inetResultsFound() const { return unsigned(m_inetSearchOrder.size()); }
    const QStringList &inetSearchOrder() const { return m_inetSearchOrder; }
    const QStringList &inetNotices() const { return m_inetNotices; }

    // Control (GUI thread).
    void abort();
    void abortSilently(bool wakeView);
    bool isIdle() const;
    // The command most recently taken or posted.
    int currentCommand() const;
    // A load-type command is running.
    bool isLoading() const;
    // Aborts the running command silently and blocks until the worker is idle or
    // has finished the aborted command (whichever comes first).
    void waitUntilIdle();
    // For a command that has already signalled its end: blocks, without
    // aborting anything, until its cycle is over (the worker idle or on to the
    // next posted command). Never waits for that next command.
    void waitForCycleEnd();
    // Waits, without aborting anything, until the worker has nothing to do.
    void waitForIdle();
    // Ends the thread; whoever owns the working set calls it before freeing it.
    void stop();

    // Ceiling for the periodic progress of map training.
    int somCallbackInterval() const { return m_somCallbackInterval; }

    // Threads that decode and measure during a load; 0 (the default) sizes
    // the pool to the machine. Takes effect with the next load.
    void setLoadThreads(int threads);
    // Whether a load ends by decoding the small pictures of its records, on
    // every thread, once all are shown (on by default; vorlane-cli, which
    // draws none, turns it off).
    void setSmallPicturesAfterLoad(bool on);

signals:
    void repaintWidget();
    void loadingStarted();
    void loadingThumbsDBStarted();
    void loadingThumbsDBCompleted();
    void loadAborted();
    void loadCompleted();
    void inetLoadFailed(QString errStr);
    void inetLoadAborted();
    void inetLoadCompleted();
    void loadSimilarAborted();
    void loadSimilarCompleted();
    void inetLoadSimilarAborted();
    void inetLoadSimilarCompleted();
    void sortingStarted();
    void newSort();
    void sortAborted();
    void sortCompleted();
    void loadSortCompleted();
    void savingStarted();
    void saveCompleted();
    void newRawLoaderOptionsSet();
    void dirCreated(QString dir);
    void dirsChanged();
    void dirsChangeAborted();
    void duplicatesFound();
    void duplicatesAborted();

protected:
    void run() override;

private:
    struct rawSettings {
        QString dcrawPath;
        QStringList dcrawOptions;
        QStringList rawPatterns;
        bool clearCache = false;
    };

    void post(int command);
    bool applyRawSettings(bool clearCache);
    void takePendingRawSettings();
    bool abortRequested() const;
    void emitFinalSignal(int command, bool cacheSupplied);

    void runChangeDirs();
    void runSort();
    void runLoad(bool similar);
    void runSaveSort();
    void runInetLoad(bool similar);
    void runFindDuplicates();
    bool restoreSortFromCache();
    static void somProgress(void *worker);
    void publishPositions();
    void wakeView();
    void notifyCycleStart();

    // Guards every field up to m_pendingRawSettings.
    mutable QMutex m_mutex;
    // std::condition_variable_any rather than QWaitCondition: it releases the
    // QMutex through its inline lock and unlock, which ThreadSanitizer sees.
    std::condition_variable_any m_commandCondition;
    int m_command = NoCommand;
    QSet<QString> m_dirsToRemove;
    QSet<QString> m_dirsToAdd;
    bool m_addRecursively = false;
    int m_somCallbackInterval = 1;
    int m_loadThreads = 0; // under m_mutex
    bool m_smallPicturesAfterLoad = true; // under m_mutex
    bool m_abortRequested = false;
    bool m_silentAbort = false;
    bool m_commandPending = false;
    // A folder change was posted over before it was taken up: it runs next.
    bool m_dirsChangeOwed = false;
    bool m_quitRequested = false;
    bool m_idle = false;
    bool m_finishing = false; // the command has signalled its end; its cycle goes on
    bool m_wakeViewAfterAbort = false;
    bool m_rawSettingsPending = false;
    rawSettings m_pendingRawSettings;
    // GUI thread only: the raw settings last set.
    rawSettings m_rawSettings;

    imageFileList m_files;
    masterCache m_sortCache;
    masterCache m_thumbsDb;
    rawConverter m_raw;
    workingSet *m_set = nullptr;
    // Kept between sorts; reallocated only when the number of images changes.
    std::unique_ptr<array<somRecord>> m_somRecords;

    QImage m_loadFailureImage;
    QString m_searchText;
    searchOptions m_searchOptions;
    bool m_filterActive = false;
    bool m_similarMode = false;
    unsigned m_nQueries = 0;
    unsigned m_nSimilarQueries = 0;
    unsigned m_nShowSimilars = 0;
    bool m_inetFailed = false;
    QString m_inetErrorText;
    bool m_useYahoo = false;
    internetServices m_services; // guarded by m_mutex
    QList<yahooResult> m_yahooResults;
    QList<flickrPhoto> m_flickrPhotos;
    QMap<QString, QString> m_inetDownloadFailures;
    QStringList m_inetSearchOrder;
    QStringList m_inetNotices;
    duplicateFinder::options m_duplicateOptions;
    duplicateSearch::result m_duplicateResult;
};
