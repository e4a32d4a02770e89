/*
 * Runs the long work on the collection in one thread, a command at a time. The GUI thread posts a
 * command under m_mutex; run() takes it, does the work, emits its final signal and then goes idle
 * or on to the next command. Two mutexes matter for waiting: m_mutex guards the command state, and
 * the working set's waitMutex guards the condition that blocked GUI calls sleep on. Where both are
 * held, waitMutex is taken first. Raw settings and folder changes made while a command runs are
 * parked in fields and taken up between commands.
 */
#include "collection/vorlaneworker.h"

#include "arrangement/som.h"
#include "collection/loadingpipeline.h"
#include "collection/sortcache.h"
#include "collection/workingset.h"
#include "imaging/imageerror.h"

#include <QMutexLocker>

vorlaneWorker::vorlaneWorker(QObject *parent)
    : QThread(parent)
    , m_loadFailureImage(QStringLiteral(":/loadFailureImage"))
{
}

// A QThread must not be destroyed while it runs. If the thread is still running here, stop() locks
// the working set's waitMutex, so the set must still exist; after an earlier stop() it is not
// touched.
vorlaneWorker::~vorlaneWorker()
{
    stop();
}

void vorlaneWorker::init(workingSet *set)
{
    m_set = set;
    m_sortCache.open(QStringLiteral("sortcache"), QStringLiteral("vls"), QStringLiteral("vls"));
    m_thumbsDb.open(QStringLiteral("thumbscache"), QStringLiteral("vlt"), QStringLiteral("vlt"));
    m_raw.openCache();
    m_rawSettings.dcrawPath = rawConverter::defaultDcrawPath();
    m_rawSettings.dcrawOptions = QStringList { QStringLiteral("-a -h") };
    m_rawSettings.rawPatterns = m_files.rawPatterns();
    applyRawSettings(false);
}

bool vorlaneWorker::setDcrawPath(const QString &path)
{
    if (path.isEmpty())
        return false;
    m_rawSettings.dcrawPath = path;
    applyRawSettings(false);
    return true;
}

void vorlaneWorker::setRawPatterns(const QStringList &patterns)
{
    m_rawSettings.rawPatterns = patterns;
    applyRawSettings(false);
}

QStringList vorlaneWorker::allPatterns() const
{
    imageFileList patterns;
    patterns.setRawPatterns(m_rawSettings.rawPatterns);
    return patterns.allPatterns();
}

// Returns true when the settings went straight into the converter and the file list, false when
// they were parked for takePendingRawSettings(). The direct path ignores clearCache:
// setDcrawOptions() posts NewRawOptions to clear the cache in that case.
bool vorlaneWorker::applyRawSettings(bool clearCache)
{
    {
        QMutexLocker lock(&m_mutex);
        // Busy: a load reads these values all along, so they wait for the
        // next command. Idle: only a post from this thread wakes the worker.
        if (isRunning() && !m_idle) {
            // A clear that is already owed survives later changes. If new options ask for a clear
            // and a new dcraw path follows before the worker takes them up, the path's false must
            // not cancel the clear.
            const bool clear = m_rawSettingsPending && m_pendingRawSettings.clearCache;
            m_pendingRawSettings = m_rawSettings;
            m_pendingRawSettings.clearCache = clear || clearCache;
            m_rawSettingsPending = true;
            return false;
        }
    }
    m_raw.setDcrawPath(m_rawSettings.dcrawPath);
    m_raw.setOptions(m_rawSettings.dcrawOptions);
    m_files.setRawPatterns(m_rawSettings.rawPatterns);
    return true;
}

// Called by the worker between commands, when no load is using the converter or the patterns. The
// settings are copied out under the mutex and applied after its release, so clearing the cache
// does not hold up GUI calls that need the mutex.
void vorlaneWorker::takePendingRawSettings()
{
    rawSettings pending;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_rawSettingsPending)
            return;
        pending = m_pendingRawSettings;
        m_rawSettingsPending = false;
    }
    m_raw.setDcrawPath(pending.dcrawPath);
    m_raw.setOptions(pending.dcrawOptions);
    m_files.setRawPatterns(pending.rawPatterns);
    if (pending.clearCache)
        m_raw.clearCache();
}

void vorlaneWorker::setResultCounts(unsigned nQueries, unsigned nSimilarQueries, unsigned nShowSimilars)
{
    m_nQueries = nQueries;
    m_nSimilarQueries = nSimilarQueries;
    m_nShowSimilars = nShowSimilars;
}

// --- posting and control (GUI thread) ---

void vorlaneWorker::post(int command)
{
    QMutexLocker lock(&m_mutex);
    // A folder change not yet taken up is the user's choice and must not be
    // lost to a command posted over it: that command runs first, then the
    // change (its folders wait in m_dirsToAdd and m_dirsToRemove).
    if (m_commandPending && m_command == ChangeDirs && command != ChangeDirs)
        m_dirsChangeOwed = true;
    m_command = command;
    m_abortRequested = false;
    // Pending until the worker takes it up, also while the thread starts: a
    // post right after the first one must find it. Busy from now on: a view
    // that waits for idleness right after posting must not see the idle flag
    // of the wait this post ends.
    m_commandPending = true;
    // Cleared here by the poster rather than by the worker when it wakes, which may be much later.
    m_idle = false;
    if (isRunning())
        m_commandCondition.notify_one();
    else
        start(QThread::InheritPriority);
}

void vorlaneWorker::load(bool similar)
{
    if (!m_set || m_files.isEmpty())
        return;
    post(similar ? LoadSimilar : Load);
}

void vorlaneWorker::reload(bool similar)
{
    if (!m_set || m_files.isEmpty())
        return;
    m_files.clearLoaded();
    post(similar ? LoadSimilar : Load);
}

void vorlaneWorker::changeDirs(const QSet<QString> &dirsToRemove, const QSet<QString> &dirsToAdd, bool recursive)
{
    if (!m_set)
        return;
    {
        // A change not yet taken up by the worker stays: the new one applies after it.
        QMutexLocker lock(&m_mutex);
        // The order makes the newest request win. With A waiting to be added, a call that removes
        // A and adds B leaves A to remove and B to add. A folder in both sets is removed and then
        // added again, because runChangeDirs() handles removals first.
        m_dirsToRemove.unite(dirsToRemove);
        m_dirsToAdd.subtract(dirsToRemove);
        m_dirsToAdd.unite(dirsToAdd);
        m_addRecursively = recursive;
    }
    post(ChangeDirs);
}

void vorlaneWorker::saveSort()
{
    if (m_set)
        post(SaveSort);
}

void vorlaneWorker::sort(int interval)
{
    if (!m_set)
        return;
    {
        // The block ends before post(), which locks the same non-recursive mutex and would
        // otherwise deadlock.
        QMutexLocker lock(&m_mutex);
        m_somCallbackInterval = interval;
    }
    post(Sort);
}

void vorlaneWorker::setLoadThreads(int threads)
{
    QMutexLocker lock(&m_mutex);
    m_loadThreads = threads;
}

void vorlaneWorker::setSmallPicturesAfterLoad(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_smallPicturesAfterLoad = on;
}

void vorlaneWorker::loadSort(int interval)
{
    if (!m_set)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_somCallbackInterval = interval;
    }
    post(LoadSort);
}

void vorlaneWorker::setDcrawOptions(const QStringList &options, bool doNotApply)
{
    if (!m_set || options == m_rawSettings.dcrawOptions)
        return;
    m_rawSettings.dcrawOptions = options;
    // NewRawOptions is posted only if the settings were applied at once. With a busy worker the
    // parked clear flag does the same job, and the running command is not posted over.
    if (applyRawSettings(!doNotApply) && !doNotApply)
        post(NewRawOptions);
}

// A loud abort: the running command ends with its aborted signal. Resetting m_silentAbort matters
// when a silent abort was requested just before.
void vorlaneWorker::abort()
{
    QMutexLocker lock(&m_mutex);
    m_abortRequested = true;
    m_silentAbort = false;
}

// The running command ends without its aborted signal. With wakeView set, emitFinalSignal() wakes
// a waiting view instead, for the load commands and folder changes.
void vorlaneWorker::abortSilently(bool wakeView)
{
    QMutexLocker lock(&m_mutex);
    m_abortRequested = true;
    m_silentAbort = true;
    m_wakeViewAfterAbort = wakeView;
}

// False until the thread has first gone idle, also when it was never started, so the waiting loops
// test isRunning() as well.
bool vorlaneWorker::isIdle() const
{
    QMutexLocker lock(&m_mutex);
    return m_idle;
}

int vorlaneWorker::currentCommand() const
{
    QMutexLocker lock(&m_mutex);
    return m_command;
}

// m_command is set when a command is posted, so a load that is posted but not yet taken up already
// counts as loading.
bool vorlaneWorker::isLoading() const
{
    QMutexLocker lock(&m_mutex);
    if (m_idle || !isRunning())
        return false;
    return m_command == Load || m_command == LoadSimilar || m_command == InetLoad || m_command == InetLoadSimilar;
}

void vorlaneWorker::waitUntilIdle()
{
    if (!m_set)
        return;
    // Lock order: waitMutex, then the worker's mutex (inside isIdle). The
    // worker never holds its mutex while it takes waitMutex, and it takes
    // waitMutex to wake us, so the test and the wait below cannot miss it.
    QMutexLocker lock(&m_set->waitMutex);
    // Read before the abort is requested, so a wake-up that comes while waitMutex is free is not
    // lost: if the count goes from 4 to 5 in that gap, the loop below ends without sleeping.
    const quint64 wakeupsBefore = m_set->workerWakeups;
    lock.unlock();
    abortSilently(true);
    lock.relock();
    while (isRunning() && !isIdle() && m_set->workerWakeups == wakeupsBefore)
        m_set->idleCondition.wait(m_set->waitMutex);
}

void vorlaneWorker::waitForCycleEnd()
{
    if (!m_set)
        return;
    QMutexLocker lock(&m_set->waitMutex);
    // Going idle or taking up the next command clears the flag and wakes us.
    auto finishing = [this] {
        QMutexLocker workerLock(&m_mutex);
        return m_finishing;
    };
    // The flag is tested with waitMutex held, and both places that clear it take waitMutex
    // afterwards to notify, so the notification cannot fall between the test and the wait.
    while (isRunning() && finishing())
        m_set->idleCondition.wait(m_set->waitMutex);
}

void vorlaneWorker::waitForIdle()
{
    if (!m_set)
        return;
    QMutexLocker lock(&m_set->waitMutex);
    while (isRunning() && !isIdle())
        m_set->idleCondition.wait(m_set->waitMutex);
}

// Order matters: the running command is aborted, the worker reaches its idle wait, and only then
// is it told to quit and joined. The records are freed last, because a sort on the thread uses
// them.
void vorlaneWorker::stop()
{
    if (isRunning()) {
        if (!isIdle())
            abortSilently(false);
        waitForIdle();
        {
            QMutexLocker lock(&m_mutex);
            // Set under the mutex that the idle loop holds while it tests the flag, so the worker
            // either sees the flag or is already waiting for the notification.
            m_quitRequested = true;
            m_commandCondition.notify_all();
        }
        wait();
        // The thread's last step released this mutex; taking it once more makes
        // that ordering visible to ThreadSanitizer, which cannot see inside wait().
        QMutexLocker lock(&m_mutex);
    }
    m_somRecords.reset();
}

// --- the thread ---

bool vorlaneWorker::abortRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_abortRequested;
}

// Must be called without m_mutex held, since waiters take waitMutex first and m_mutex second. The
// counter lets waitUntilIdle() tell a real wake-up from a spurious one or from notifyCycleStart().
void vorlaneWorker::wakeView()
{
    QMutexLocker lock(&m_set->waitMutex);
    ++m_set->workerWakeups;
    m_set->idleCondition.notify_all();
}

void vorlaneWorker::notifyCycleStart()
{
    bool wasFinishing;
    {
        // The block releases m_mutex before waitMutex is taken below, which keeps the lock order.
        QMutexLocker lock(&m_mutex);
        wasFinishing = m_finishing;
        m_finishing = false;
    }
    // Ends waitForCycleEnd() without counting as a wake-up for waitUntilIdle().
    if (wasFinishing) {
        QMutexLocker lock(&m_set->waitMutex);
        m_set->idleCondition.notify_all();
    }
}

void vorlaneWorker::run()
{
    if (!m_set)
        return;
    for (;;) {
        int command;
        {
            QMutexLocker lock(&m_mutex);
            if (m_quitRequested)
                break;
            command = m_command;
            m_commandPending = false;
            // The waiting folder sets hold the union of all changes not yet taken up, so this one
            // run settles an owed change too.
            if (command == ChangeDirs)
                m_dirsChangeOwed = false;
        }
        notifyCycleStart();
        takePendingRawSettings();

        bool cacheSupplied = false;
        switch (command) {
        case Sort:
            runSort();
            break;
        case Load:
            runLoad(false);
            break;
        case SaveSort:
            runSaveSort();
            break;
        case LoadSort: {
            bool noneHidden;
            {
                // A stored arrangement is used only while no picture is hidden. If one is, or the
                // cache has no fitting entry, LoadSort sorts afresh, and emitFinalSignal() then
                // reports it as a sort.
                QMutexLocker lock(&m_set->listMutex);
                noneHidden = m_set->hiddenCount == 0;
            }
            cacheSupplied = noneHidden && restoreSortFromCache();
            if (!cacheSupplied)
                runSort();
            break;
        }
        case NewRawOptions:
            m_raw.clearCache();
            break;
        case InetLoad:
        case InetLoadSimilar:
            runInetLoad(command == InetLoadSimilar);
            break;
        case LoadSimilar:
            runLoad(true);
            break;
        case ChangeDirs:
            runChangeDirs();
            break;
        case FindDuplicates:
            runFindDuplicates();
            break;
        default:
            m_somRecords.reset();
            return;
        }

        {
            QMutexLocker lock(&m_mutex);
            // Set before the final signal goes out, so that a receiver calling waitForCycleEnd()
            // finds the cycle still open and waits for the rest of it.
            m_finishing = true;
        }
        emitFinalSignal(command, cacheSupplied);

        QMutexLocker lock(&m_mutex);
        // If ChangeDirs is posted and Load is posted over it, Load runs first and ChangeDirs is
        // put back here. When yet another command is already pending, the debt stays and is looked
        // at again after that one.
        if (!m_commandPending && m_dirsChangeOwed) {
            m_command = ChangeDirs;
            m_commandPending = true;
        }
        if (!m_commandPending) {
            m_idle = true;
            m_finishing = false;
            // wakeView() takes waitMutex, so m_mutex has to be released around it. A post that
            // arrives in the gap sets m_commandPending, and the loop below then does not sleep.
            lock.unlock();
            wakeView();
            lock.relock();
            while (!m_commandPending && !m_quitRequested)
                m_commandCondition.wait(m_mutex);
            // The post cleared the abort flags; an abort that came after it is
            // meant for the new command and must not be lost.
        } else {
            // The abort flags belong to the command that just ended.
            m_abortRequested = false;
            m_silentAbort = false;
        }
        m_idle = false;
    }
}

// Tells the view how the command ended, from one snapshot of the abort flags. A finished command
// sends its completed signal, a loud abort the aborted one, and a silent abort nothing.
void vorlaneWorker::emitFinalSignal(int command, bool cacheSupplied)
{
    bool aborted;
    bool silent;
    bool wake;
    {
        QMutexLocker lock(&m_mutex);
        aborted = m_abortRequested;
        silent = m_silentAbort;
        wake = m_wakeViewAfterAbort;
    }
    const bool quiet = aborted && silent;
    auto finish = [&](void (vorlaneWorker::*completed)(), void (vorlaneWorker::*abortedSignal)()) {
        if (!aborted)
            emit(this->*completed)();
        else if (!silent)
            emit(this->*abortedSignal)();
    };

    switch (command) {
    case Sort:
        finish(&vorlaneWorker::sortCompleted, &vorlaneWorker::sortAborted);
        break;
    case LoadSort:
        // An abort outranks a cache hit: the command then ends like an aborted sort.
        if (cacheSupplied && !aborted)
            emit loadSortCompleted();
        else
            finish(&vorlaneWorker::sortCompleted, &vorlaneWorker::sortAborted);
        break;
    case Load:
        finish(&vorlaneWorker::loadCompleted, &vorlaneWorker::loadAborted);
        break;
    case SaveSort:
        // Sent even after an abort, because runSaveSort() never tests the abort flag and writes
        // regardless.
        emit saveCompleted();
        break;
    case NewRawOptions:
        emit newRawLoaderOptionsSet();
        break;
    case InetLoad:
    case InetLoadSimilar:
        // A failure is reported before any abort is considered, even a silent one. The error state
        // is cleared after the signal so that it is reported once.
        if (m_inetFailed) {
            emit inetLoadFailed(m_inetErrorText);
            m_inetFailed = false;
            m_inetErrorText.clear();
        } else if (command == InetLoad) {
            finish(&vorlaneWorker::inetLoadCompleted, &vorlaneWorker::inetLoadAborted);
        } else {
            finish(&vorlaneWorker::inetLoadSimilarCompleted, &vorlaneWorker::inetLoadSimilarAborted);
        }
        break;
    case LoadSimilar:
        finish(&vorlaneWorker::loadSimilarCompleted, &vorlaneWorker::loadSimilarAborted);
        break;
    case ChangeDirs:
        finish(&vorlaneWorker::dirsChanged, &vorlaneWorker::dirsChangeAborted);
        break;
    case FindDuplicates:
        finish(&vorlaneWorker::duplicatesFound, &vorlaneWorker::duplicatesAborted);
        break;
    default:
        break;
    }

    // A silent abort emits no signal for these commands, so a waiting view has to be woken through
    // the working set.
    const bool wakes = command == Load || command == LoadSimilar || command == ChangeDirs || command == InetLoad
        || command == InetLoadSimilar;
    if (quiet && wake && wakes)
        wakeView();
}

// --- commands ---

void vorlaneWorker::runChangeDirs()
{
    QSet<QString> toRemove;
    QSet<QString> toAdd;
    bool recursive;
    {
        QMutexLocker lock(&m_mutex);
        // Swapping with empty local sets takes the requests and clears the fields in one step;
        // changes posted from here on gather for the next run.
        toRemove.swap(m_dirsToRemove);
        toAdd.swap(m_dirsToAdd);
        recursive = m_addRecursively;
    }

    // Kept for an abort, which undoes the whole change, removals included. The requests have
    // already been taken from the fields, so an aborted change is not tried again.
    const imageFileList before = m_files;
    for (const QString &path : std::as_const(toRemove))
        m_files.removeFolder(path);
    bool aborted = false;
    for (const QString &path : std::as_const(toAdd)) {
        // The flag and its mutex are passed along so that a long folder scan can notice an abort
        // before it ends.
        m_files.addFolder(path, recursive, true, &m_abortRequested, &m_mutex);
        if (abortRequested()) {
            aborted = true;
            break;
        }
    }
    if (aborted)
        m_files = before;
}

void vorlaneWorker::runLoad(bool similar)
{
    loadingPipeline::context ctx;
    ctx.set = m_set;
    ctx.files = &m_files;
    ctx.thumbsDb = &m_thumbsDb;
    ctx.sortCache = &m_sortCache;
    ctx.raw = &m_raw;
    ctx.options = &m_searchOptions;
    ctx.filterActive = m_filterActive;
    ctx.nShowSimilars = m_nShowSimilars;
    ctx.loadFailureImage = m_loadFailureImage;
    {
        QMutexLocker lock(&m_mutex);
        ctx.threadCount = m_loadThreads;
        ctx.smallPicturesAfterLoad = m_smallPicturesAfterLoad;
    }
    // Locks m_mutex on each call, so it must not be called with that mutex held.
    ctx.aborted = [this] { return abortRequested(); };
    ctx.events.loadingStarted = [this] { emit loadingStarted(); };
    ctx.events.thumbsDbStarted = [this] { emit loadingThumbsDBStarted(); };
    ctx.events.thumbsDbCompleted = [this] { emit loadingThumbsDBCompleted(); };
    ctx.events.repaint = [this] { emit repaintWidget(); };

    m_similarMode = similar;
    loadingPipeline(ctx).run(similar);
    m_similarMode = false;
}

void vorlaneWorker::somProgress(void *worker)
{
    static_cast<vorlaneWorker *>(worker)->publishPositions();
}

void vorlaneWorker::publishPositions()
{
    {
        QMutexLocker lock(&m_set->listMutex);
        // The list is not locked during training, so its length may differ from the number of
        // records. With 100 records and 90 names only the first 90 are written. Record i belongs
        // to byName[i], the order in which runSort() filled the records.
        const qsizetype n = std::min<qsizetype>(m_set->byName.size(), qsizetype(m_somRecords->count()));
        for (qsizetype i = 0; i < n; ++i) {
            const somRecord &record = (*m_somRecords)[size_t(i)];
            m_set->byName[i]->gridX = record.x;
            m_set->byName[i]->gridY = record.y;
        }
    }
    emit newSort();
}

void vorlaneWorker::runSort()
{
    emit sortingStarted();

    int interval;
    {
        QMutexLocker lock(&m_mutex);
        interval = m_somCallbackInterval;
    }
    som<double> map;
    size_t n;
    {
        QMutexLocker lock(&m_set->listMutex);
        map.setMapAreaFactor(m_set->mapAreaFactor);
        n = size_t(m_set->byName.size());
        // Also covers an empty list, as 0 >= 0. The command still ends with sortCompleted, since
        // an early return is not an abort.
        if (m_set->hiddenCount >= n)
            return;
        // The array must match the list one to one: going from 200 images to 150 reallocates it,
        // while an unchanged count reuses it.
        if (m_somRecords && m_somRecords->count() != n)
            m_somRecords.reset();
        if (!m_somRecords)
            m_somRecords = std::make_unique<array<somRecord>>(n);
        for (size_t i = 0; i < n; ++i) {
            const thumbnail *record = m_set->byName[qsizetype(i)];
            // Training works on copies of the features, so listMutex is needed only for this step
            // and not for the whole sort.
            std::copy(std::begin(record->features), std::end(record->features), (*m_somRecords)[i].vector);
        }
    }
    // A negative interval is clamped first; converted to unsigned, -1 would become 4294967295.
    map.setProgressHook(&vorlaneWorker::somProgress, this, unsigned(std::max(interval, 0)));

    try {
        map.initMap(*m_somRecords, &m_mutex, &m_abortRequested);
        map.train();
    } catch (const imageError &) {
        // Skips the final publishing. Positions already published by the progress hook stay in the
        // records.
        return;
    }
    publishPositions();
}

void vorlaneWorker::runSaveSort()
{
    emit savingStarted();
    positionMap positions;
    {
        QMutexLocker lock(&m_set->listMutex);
        for (const thumbnail &record : m_set->allThumbs)
            positions.insert(
                record.fileInfo.absoluteFilePath(), gridPos { quint32(record.gridX), quint32(record.gridY), false });
    }
    // Written after listMutex is released, so that a slow disk does not block users of the list.
    m_sortCache.write(m_files.folderKey(), positions);
}

// Gives each record its stored cell, or returns false so that run() sorts instead. The entry must
// fit the collection exactly: the same number of images, and a cell for each path.
bool vorlaneWorker::restoreSortFromCache()
{
    if (m_files.isEmpty())
        return false;
    positionMap positions;
    if (!m_sortCache.read(m_files.folderKey(), positions))
        return false;
    QMutexLocker lock(&m_set->listMutex);
    // Positions are keyed by path, so two records with the same path share one entry; the counts
    // then differ and the arrangement is not used.
    if (size_t(positions.size()) != m_set->allThumbs.size())
        return false;
    for (thumbnail &record : m_set->allThumbs) {
        auto position = positions.constFind(record.fileInfo.absoluteFilePath());
        if (position == positions.constEnd())
            return false;
        // Undoes the unsigned cast of runSaveSort(): a cell of -1 is stored as 4294967295 and
        // comes back as -1.
        record.gridX = qint32(position->x);
        record.gridY = qint32(position->y);
    }
    return true;
}
