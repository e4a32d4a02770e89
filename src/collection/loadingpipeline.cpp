#include "collection/loadingpipeline.h"

#include "collection/collectionorder.h"
#include "collection/filetypefilter.h"
#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "collection/jobpool.h"
#include "collection/mastercache.h"
#include "collection/rawconverter.h"
#include "collection/thumbnaildatabase.h"
#include "collection/workingset.h"
#include "features/features.h"
#include "imaging/imagefile.h"
#include "record/picturecache.h"
#include "record/searchoptions.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>

namespace
{

// Thumbnail sums of width and height that separate small, medium and large.
constexpr int SmallLimit = 400;
constexpr int LargeLimit = 1400;

// Small pictures a thread decodes between two looks at the abort flag.
constexpr size_t SmallPicturePiece = 256;

// Ends the key of a raw file read with no converter options.
const QString RawKeyMark = QStringLiteral("\x1f"
                                          "raw");

QImage decodeSmallPicture(const QByteArray &jpeg)
{
    return imageLoader::loadSmallPicture(jpeg, loadingPipeline::SmallPictureSide, nullptr);
}

// Records decode their small pictures through our reader, on whichever thread
// asks; set before anything here can make a record that does.
[[maybe_unused]] const bool smallPictureDecoderSet = (thumbnail::setSmallPictureDecoder(decodeSmallPicture), true);

// Path, modification time as text, size and, for raw files, the converter options.
QString keyOf(
    const QString &absolutePath, const QString &modified, qint64 size, bool raw, const QStringList &rawOptions)
{
    QString key = absolutePath + modified + QString::number(size);
    if (raw)
        key += rawOptions.isEmpty() ? RawKeyMark : rawOptions.join(QString());
    return key;
}

} // namespace

loadingPipeline::loadingPipeline(const context &ctx)
    : m_ctx(ctx)
{
}

QString loadingPipeline::databaseKey(
    const QString &absolutePath, const QDateTime &modified, qint64 size, bool raw, const QStringList &rawOptions)
{
    return keyOf(absolutePath, modified.toString(Qt::TextDate), size, raw, rawOptions);
}

QString loadingPipeline::databaseKey(const QFileInfo &image, bool raw, const QStringList &rawOptions)
{
    return databaseKey(image.absoluteFilePath(), image.lastModified(), image.size(), raw, rawOptions);
}

namespace
{

// The modification time as a key spells it: local time to the second (the
// text leaves out the milliseconds). Turning a time into local time is slow
// and takes a process-wide lock, and the files of a folder often share their
// seconds, so each thread keeps the last few it spelled.
QString keyTime(qint64 modifiedMs)
{
    struct spelled {
        qint64 second = 0;
        QString text;
    };
    constexpr qint64 Slots = 64;
    thread_local std::array<spelled, Slots> recent;
    const qint64 second = modifiedMs / 1000 - (modifiedMs % 1000 < 0 ? 1 : 0);
    spelled &slot = recent[size_t(((second % Slots) + Slots) % Slots)];
    if (slot.text.isNull() || slot.second != second) {
        // As QFileInfo::lastModified gives it: local time, milliseconds.
        slot.text = QDateTime::fromMSecsSinceEpoch(modifiedMs).toString(Qt::TextDate);
        slot.second = second;
    }
    return slot.text;
}

} // namespace

QString loadingPipeline::databaseKey(
    const QString &absolutePath, const fileState &state, bool raw, const QStringList &rawOptions)
{
    return keyOf(absolutePath, keyTime(state.modifiedMs()), state.size, raw, rawOptions);
}

void loadingPipeline::notify(const std::function<void()> &event) const
{
    if (event)
        event();
}

void loadingPipeline::run(bool similarMode)
{
    imageFileList &files = *m_ctx.files;
    workingSet &set = *m_ctx.set;
    m_similarMode = similarMode;
    m_rawOptions = m_ctx.raw->options();

    if (!similarMode && (files.isEmpty() || !files.differsFromLoaded()))
        return;
    files.clearLoaded();
    const unsigned fileCount = unsigned(files.fileCount());
    if (fileCount == 0)
        return;

    {
        QMutexLocker lock(&set.listMutex);
        if (similarMode) {
            set.expectedCount = fileCount;
            set.similarityResults.clearResults();
            set.similarityResults.setCapacity(std::min(m_ctx.nShowSimilars, fileCount));
        } else {
            set.prepareCollection(fileCount, false);
        }
    }
    m_progressStep = m_ctx.nShowSimilars / 10;
    notify(m_ctx.events.loadingStarted);

    const QString folderKey = files.folderKey();
    std::optional<positionMap> positions;
    if (!similarMode) {
        positionMap stored;
        if (m_ctx.sortCache->read(folderKey, stored))
            positions = std::move(stored);
    }

    bool aborted = false;
    bool first = true;
    // A load changes only which folders count as loaded, never the folders
    // themselves, so iterating the map while loading is safe.
    const QMap<QString, QFileInfoList> &folders = files.folders();
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
        const bool complete = loadFolder(folder.key(), folder.value(), first, positions ? &*positions : nullptr);
        first = false;
        if (m_ctx.aborted()) {
            files.clearLoaded();
            aborted = true;
            break;
        }
        if (positions && !complete) {
            m_ctx.sortCache->remove(folderKey);
            positions.reset();
        }
    }

    size_t loaded = 0;
    {
        QMutexLocker lock(&set.listMutex);
        loaded = set.allThumbs.size();
    }
    if (!aborted && positions && size_t(positions->size()) != loaded) {
        m_ctx.sortCache->remove(folderKey);
        positions.reset();
    }

    {
        QMutexLocker lock(&set.listMutex);
        set.arrangementPresent = !aborted && positions.has_value();
        set.hiddenCount = 0;
    }
    // A search by example ranks on the GUI's side: its byName is replaced there.
    if (!aborted && !similarMode)
        prepareOrders();
    if (!aborted)
        decodeSmallPictures();
    m_smallPending.clear();
}

void loadingPipeline::prepareOrders()
{
    workingSet &set = *m_ctx.set;
    workingSet::preparedOrders orders;
    QStringList paths;
    {
        QMutexLocker lock(&set.listMutex);
        orders.version = set.listVersion;
        orders.source = set.byName;
        paths.reserve(orders.source.size());
        for (const thumbnail *t : std::as_const(orders.source)) {
            // Internet results are ordered by the GUI, as they come.
            if (t->testFlag(thumbnail::InternetImage))
                return;
            paths.append(t->fileInfo.filePath());
        }
    }
    collectionOrder::sortFiles(orders.source, paths, orders.byName, orders.byDate, orders.bySize, threadCount() > 1);
    orders.valid = true;
    QMutexLocker lock(&set.listMutex);
    set.prepared = std::move(orders);
}

void loadingPipeline::decodeSmallPictures()
{
    if (m_smallPending.empty())
        return;
    // Each record is decoded by one thread; the view may ask for the same
    // record at the same moment, and the record settles who decodes it.
    const int threads = threadCount();
    const size_t count = m_smallPending.size();
    const size_t piece = std::max<size_t>(SmallPicturePiece, (count + size_t(threads) - 1) / size_t(threads * 8));
    std::atomic<size_t> nextPiece { 0 };
    std::atomic<bool> stop { false };
    auto work = [this, count, piece, &nextPiece, &stop] {
        for (;;) {
            const size_t from = nextPiece.fetch_add(piece);
            if (from >= count || stop.load())
                return;
            for (size_t i = from; i < std::min(count, from + piece); ++i)
                m_smallPending[i]->smallPicture();
        }
    };
    std::optional<jobPool> pool;
    if (threads > 1) {
        pool.emplace(threads - 1);
        for (int thread = 1; thread < threads; ++thread)
            pool->post(work);
    }
    // The worker decodes too, and looks at the abort flag between pieces.
    for (;;) {
        const size_t from = nextPiece.fetch_add(piece);
        if (from >= count)
            break;
        if (m_ctx.aborted()) {
            stop.store(true);
            break;
        }
        for (size_t i = from; i < std::min(count, from + piece); ++i)
            m_smallPending[i]->smallPicture();
    }
    if (pool)
        pool->waitForDone();
    if (!stop.load())
        notify(m_ctx.events.repaint);
}

bool loadingPipeline::passesNameAndType(const QFileInfo &entry) const
{
    const searchOptions &options = *m_ctx.options;
    if (!options.query.isEmpty()) {
        const QRegularExpression pattern = options.namePattern();
        if (!pattern.isValid() || !pattern.match(entry.fileName()).hasMatch())
            return false;
    }
    if (!options.fileType.isEmpty())
        return fileTypeFilter::matches(options.fileType, entry.suffix());
    return true;
}

bool loadingPipeline::passesPictureFilters(const QImage &picture) const
{
    const searchOptions &options = *m_ctx.options;
    const int w = picture.width();
    const int h = picture.height();
    if (options.orientationFilter == 1 && !(h > w))
        return false;
    if (options.orientationFilter == 2 && !(w > h))
        return false;
    const int sum = w + h;
    if (options.sizeFilter == 1 && sum > SmallLimit)
        return false;
    if (options.sizeFilter == 2 && (sum <= SmallLimit || sum > LargeLimit))
        return false;
    if (options.sizeFilter == 3 && sum < LargeLimit)
        return false;
    if (options.colorFilter == 1 && picture.isGrayscale())
        return false;
    if (options.colorFilter == 2 && !picture.isGrayscale())
        return false;
    return true;
}

// One image of a folder on its way through a load: prepared in folder order
// on the worker thread, decoded and measured on a pool thread, published in
// folder order again.
struct loadingPipeline::pending {
    thumbnail record;
    // The key the database was asked for; a decoded record is stored under
    // the key of the file as it was read (set by process()).
    QString key;
    QString imagePath;
    QString keyPath;
    bool rawKey = false;
    bool rawSuffix = false;
    bool fromDatabase = false;
    bool recomputed = false;
    // Set by process(). The picture as decoded from the file, before it was
    // compressed: the picture cache starts with it.
    QImage decoded;
    bool dropped = false;
    bool isNew = false;
    // False when the failure said nothing about the file's bytes.
    bool storable = true;
};

// What the walk of a folder learns of one entry before the database is asked.
struct loadingPipeline::fileKey {
    bool passes = false;
    bool isLink = false;
    bool raw = false;
    bool rawSuffix = false;
    QString imagePath;
    QFileInfo image;
    QString keyPath;
    QString key;
};

void loadingPipeline::describe(const QFileInfo &entry, fileKey &described) const
{
    if (m_ctx.filterActive && !passesNameAndType(entry))
        return;
    described.passes = true;
    const QString path = entry.absoluteFilePath();
    // One lstat tells a plain file's key; QFileInfo would stat it three times.
    fileState state;
    bool isLink = false;
    if (imageFile::stateOfEntry(path, state, isLink) && !isLink) {
        described.imagePath = path;
        described.keyPath = path;
        described.raw = m_ctx.files->isRawSuffix(entry.suffix());
        described.rawSuffix = described.raw;
        described.key = databaseKey(path, state, described.raw, m_rawOptions);
        return;
    }
    described.isLink = entry.isSymLink();
    described.imagePath = described.isLink ? entry.symLinkTarget() : path;
    described.image = QFileInfo(described.imagePath);
    described.raw = m_ctx.files->isRawSuffix(described.image.suffix());
    described.rawSuffix = m_ctx.files->isRawSuffix(entry.suffix());
    described.keyPath = described.image.absoluteFilePath();
    described.key = databaseKey(described.image, described.raw, m_rawOptions);
}

// Images handed to one pool job; folder order inside and between batches.
struct loadingPipeline::batch {
    std::vector<pending> items;
    bool done = false; // under the pipeline's batch mutex
};

namespace
{

// Decoding a file weighs this many records taken from the database; a batch
// holds about one decode's worth of work.
constexpr int DecodeWeight = 16;
constexpr int BatchWeight = 16;
// Batches in flight per thread: enough to keep every thread busy while the
// worker publishes in order.
constexpr int BatchesPerThread = 4;

// Entries whose keys are made at a time, spread over the threads.
constexpr qsizetype KeyStretch = 1024;

// How long the worker waits for a batch before it looks at the abort flag again.
constexpr std::chrono::milliseconds AbortPoll(10);

} // namespace

int loadingPipeline::threadCount() const
{
    if (m_ctx.threadCount > 0)
        return m_ctx.threadCount;
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("VORLANE_LOAD_THREADS", &ok);
    if (ok && fromEnvironment > 0)
        return fromEnvironment;
    return std::max(QThread::idealThreadCount(), 1);
}

void loadingPipeline::compressPicture(thumbnail &record)
{
    const QByteArray bytes = record.encodedPicture();
    if (bytes.isEmpty())
        return;
    QSize size = imageLoader::storedPictureSize(bytes);
    if (!size.isValid())
        size = record.image.isNull() ? pictureCache::decode(bytes).size() : record.image.size();
    // Bytes that stay in the database file are not brought into memory.
    if (!record.keepsBytesInFile())
        record.jpegData = bytes;
    record.keepCompressed(QImage(), size);
}

// Everything of one image that needs no shared state: runs on any thread.
void loadingPipeline::process(pending &item) const
{
    thumbnail &record = item.record;
    const bool filterActive = m_ctx.filterActive;
    bool havePicture = false;
    QByteArray bytes;
    if (item.fromDatabase) {
        bytes = record.jpegBytes();
        if (bytes.isEmpty() && record.keepsBytesInFile()) {
            // The database file gave out under us: the image is read again.
            thumbnail fresh;
            fresh.fileInfo = record.fileInfo;
            record = std::move(fresh);
            item.fromDatabase = false;
            item.recomputed = false;
        }
    }
    if (item.fromDatabase) {
        // The full picture only where something measures or filters it.
        const bool needPicture = item.record.testFlag(thumbnail::FeaturesOutdated) || filterActive || m_similarMode;
        if (needPicture && !bytes.isEmpty())
            record.image = pictureCache::decode(bytes);
        if (record.testFlag(thumbnail::FeaturesOutdated)) {
            measureFeatures(record);
            record.clearFlag(thumbnail::FeaturesOutdated);
        }
        if (needPicture) {
            havePicture = !record.image.isNull();
        } else if (!bytes.isEmpty()) {
            // The header alone: the small picture waits until it is drawn.
            const QSize size = imageLoader::storedPictureSize(bytes);
            if (size.isValid()) {
                record.keepCompressed(QImage(), size);
                havePicture = true;
            } else {
                // Our reader is stricter than Qt's, which decides as it always has.
                record.image = pictureCache::decode(bytes);
                havePicture = !record.image.isNull();
            }
        }
    } else {
        std::unique_lock<std::mutex> rawLock(m_rawMutex, std::defer_lock);
        if (item.rawSuffix)
            rawLock.lock();
        fileState state;
        const imageLoader::outcome result = imageLoader::outcomeOf(imageLoader::loadImage(
            item.imagePath, item.rawSuffix, int(m_ctx.set->thumbSize), *m_ctx.raw, record, &state));
        if (rawLock.owns_lock())
            rawLock.unlock();
        havePicture = result == imageLoader::outcome::Decoded;
        item.storable = result != imageLoader::outcome::Unavailable;
        if (item.storable)
            item.key = databaseKey(item.keyPath, state, item.rawKey, m_rawOptions);
    }

    if (havePicture && filterActive && !passesPictureFilters(record.image)) {
        item.dropped = true;
        return;
    }
    if (!havePicture) {
        if (m_similarMode) {
            item.dropped = true;
            return;
        }
        // Bytes that would not decode stay as they are: the database keeps them.
        record.image = m_ctx.loadFailureImage;
        record.setFlag(thumbnail::LoadFailed);
        item.isNew = true;
    } else if (!item.fromDatabase) {
        item.isNew = true;
    }

    record.setFlag(thumbnail::Present);
    // A picture too small to measure keeps invalid features rather than ending the load.
    if (item.isNew)
        measureFeatures(record);
    else
        record.setFlag(thumbnail::FeaturesValid);
    if (m_similarMode && !record.hasBlockColorPairs())
        computeBlockColorPairs(record);
    // The shared failure picture costs nothing per record.
    if (havePicture && !record.image.isNull()) {
        if (!item.fromDatabase)
            item.decoded = record.image;
        compressPicture(record);
    }
}

bool loadingPipeline::loadFolder(
    const QString &folder, const QFileInfoList &entries, bool first, positionMap *positions)
{
    imageFileList &files = *m_ctx.files;
    workingSet &set = *m_ctx.set;
    const bool filterActive = m_ctx.filterActive;

    if (first)
        notify(m_ctx.events.thumbsDbStarted);
    thumbnailDatabase database;
    const bool databaseRead = database.readFrom(*m_ctx.thumbsDb, folder);
    if (first)
        notify(m_ctx.events.thumbsDbCompleted);

    bool anyNew = false;
    bool positionMissing = false;
    bool storeAgain = false;
    unsigned accepted = 0;

    // The status calls and database keys of the walk, made for a stretch of
    // the folder at a time on every thread (the pool is set below when there
    // is one); each entry is touched by one thread only, and the walk takes
    // the results in folder order.
    jobPool *keyPool = nullptr;
    std::vector<fileKey> keys;
    qsizetype keysFrom = 0;
    auto describeRange = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            describe(entries.at(i), keys[size_t(i - keysFrom)]);
    };
    auto describeStretch = [&](qsizetype from) {
        keysFrom = from;
        const qsizetype to = std::min(entries.size(), from + KeyStretch);
        keys.assign(size_t(to - from), fileKey());
        const int parts = keyPool ? threadCount() : 1;
        const qsizetype step = (to - from + parts - 1) / parts;
        std::mutex doneMutex;
        std::condition_variable doneCondition;
        int running = 0;
        for (int part = 1; part < parts && from + part * step < to; ++part) {
            const qsizetype begin = from + part * step;
            const qsizetype end = std::min(to, begin + step);
            {
                std::lock_guard<std::mutex> lock(doneMutex);
                ++running;
            }
            keyPool->post([&, begin, end] {
                describeRange(begin, end);
                std::lock_guard<std::mutex> lock(doneMutex);
                --running;
                doneCondition.notify_all();
            });
        }
        describeRange(from, std::min(to, from + step));
        std::unique_lock<std::mutex> lock(doneMutex);
        doneCondition.wait(lock, [&running] { return running == 0; });
    };

    // Takes the next images of the folder off the list until a batch's worth
    // of work is gathered; false when the folder is exhausted.
    qsizetype next = 0;
    auto prepare = [&](batch &work) {
        int weight = 0;
        while (next < entries.size() && weight < BatchWeight) {
            if (next >= keysFrom + qsizetype(keys.size()))
                describeStretch(next);
            fileKey &described = keys[size_t(next - keysFrom)];
            const QFileInfo &entry = entries.at(next++);
            if (!described.passes)
                continue;

            const bool isLink = described.isLink;
            pending item;
            item.imagePath = std::move(described.imagePath);
            const QFileInfo image = std::move(described.image);
            const bool raw = described.raw;
            item.rawSuffix = described.rawSuffix;
            item.keyPath = std::move(described.keyPath);
            item.rawKey = raw;
            item.key = std::move(described.key);

            thumbnail &record = item.record;
            if (databaseRead) {
                auto stored = database.records.find(item.key);
                // Older databases kept turned photos as stored; such a record is
                // made again, once, when the file says it must be turned.
                if (stored != database.records.end() && database.formatVersion < thumbnailDatabase::FormatVersion
                    && !raw && imageLoader::orientationOf(item.imagePath) != QImageIOHandler::TransformationNone) {
                    database.records.erase(stored);
                    stored = database.records.end();
                }
                // A picture that could not be stored (earlier versions failed
                // to store very thin ones) is made again, not taken as a failure.
                if (stored != database.records.end() && !stored->hasPicture()
                    && !stored->testFlag(thumbnail::LoadFailed)) {
                    database.records.erase(stored);
                    stored = database.records.end();
                }
                if (stored != database.records.end()) {
                    stored->setFlag(thumbnail::Present);
                    record = *stored;
                    item.fromDatabase = true;
                    item.recomputed = record.testFlag(thumbnail::FeaturesOutdated);
                    if (positions && !positionMissing) {
                        auto position = positions->constFind(item.imagePath);
                        if (position != positions->constEnd()) {
                            record.gridX = qint32(position->x);
                            record.gridY = qint32(position->y);
                        } else {
                            positionMissing = true;
                        }
                    }
                }
            }
            // A file that failed before is no candidate of a search, whatever the
            // database kept for it.
            if (item.fromDatabase && m_similarMode && record.testFlag(thumbnail::LoadFailed))
                continue;
            record.fileInfo = isLink ? image : entry;
            weight += item.fromDatabase && !item.recomputed && !filterActive && !m_similarMode ? 1 : DecodeWeight;
            work.items.push_back(std::move(item));
        }
        return !work.items.empty();
    };

    auto publish = [&](pending &item) {
        if (item.dropped)
            return;
        thumbnail &record = item.record;
        // New bytes go to the load's scratch file, so that a cold load keeps
        // as little in memory as a warm start. In folder order, as below.
        if (!item.fromDatabase && !record.jpegData.isEmpty() && !m_scratchFailed) {
            if (!m_scratch)
                m_scratch = pictureFile::scratch(m_ctx.thumbsDb->dirPath());
            const qint64 offset = m_scratch ? m_scratch->append(record.jpegData) : -1;
            if (offset >= 0)
                record.keepBytesIn(storedPicture { m_scratch, offset, qint32(record.jpegData.size()) });
            else
                m_scratchFailed = true;
        }
        // In folder order, so that which pictures the cache keeps does not
        // depend on the threads' timing.
        if (!item.decoded.isNull()) {
            if (record.keepsBytesInFile())
                pictureCache::instance().insert(record.storedBytes(), item.decoded);
            else
                pictureCache::instance().insert(record.jpegData, item.decoded);
            item.decoded = QImage();
        }
        {
            QMutexLocker lock(&set.listMutex);
            if (m_similarMode) {
                set.similarityResults.insertCandidate(record);
            } else {
                const thumbnail *published = set.append(record);
                if (m_ctx.smallPicturesAfterLoad && published->smallPictureSide() > 0)
                    m_smallPending.push_back(published);
            }
        }

        ++accepted;
        anyNew = anyNew || item.isNew;
        if ((item.isNew || item.recomputed) && item.storable) {
            storeAgain = true;
            database.records.insert(item.key, record);
        }

        if (!m_similarMode) {
            bool repaint = false;
            {
                QMutexLocker lock(&set.listMutex);
                if (set.mapSide > 0 && set.allThumbs.size() % set.mapSide == 0) {
                    if (filterActive)
                        set.prepareCollection(unsigned(set.allThumbs.size()), true);
                    repaint = true;
                }
            }
            if (repaint)
                notify(m_ctx.events.repaint);
        } else if (m_progressStep == 0 || accepted % m_progressStep == 0) {
            notify(m_ctx.events.repaint);
        }
    };

    bool aborted = false;
    const int threads = threadCount();
    if (threads <= 1) {
        // The plain order of work, on the worker thread alone.
        batch work;
        while (!aborted && prepare(work)) {
            for (pending &item : work.items) {
                if (m_ctx.aborted()) {
                    aborted = true;
                    break;
                }
                process(item);
                publish(item);
            }
            work.items.clear();
        }
    } else {
        std::mutex doneMutex;
        std::condition_variable doneCondition;
        std::deque<std::unique_ptr<batch>> inFlight;
        const size_t window = size_t(threads) * BatchesPerThread;
        // Declared last: destroyed first, so no job outlives what it uses.
        jobPool pool(threads);
        keyPool = &pool;

        auto fill = [&] {
            while (inFlight.size() < window) {
                auto work = std::make_unique<batch>();
                if (!prepare(*work))
                    return;
                batch *job = work.get();
                inFlight.push_back(std::move(work));
                pool.post([this, job, &doneMutex, &doneCondition] {
                    for (pending &item : job->items)
                        process(item);
                    std::lock_guard<std::mutex> lock(doneMutex);
                    job->done = true;
                    doneCondition.notify_all();
                });
            }
        };

        fill();
        while (!aborted && !inFlight.empty()) {
            batch &oldest = *inFlight.front();
            {
                std::unique_lock<std::mutex> lock(doneMutex);
                while (!oldest.done && !aborted) {
                    doneCondition.wait_for(lock, AbortPoll);
                    lock.unlock();
                    aborted = m_ctx.aborted();
                    lock.lock();
                }
            }
            for (pending &item : oldest.items) {
                if (aborted || m_ctx.aborted()) {
                    aborted = true;
                    break;
                }
                publish(item);
            }
            // An aborted batch may still be in a thread's hands: it goes
            // only after the pool has stopped.
            if (aborted)
                break;
            inFlight.pop_front();
            fill();
        }
        if (aborted) {
            pool.dropPending();
            pool.waitForDone();
        }
    }
    if (aborted) {
        files.unmarkLoaded(folder);
        return true;
    }

    if (m_similarMode)
        files.unmarkLoaded(folder);
    else
        files.markLoaded(folder);

    bool removed = false;
    if (!filterActive && unsigned(database.records.size()) != accepted) {
        for (auto it = database.records.begin(); it != database.records.end();) {
            if (it->testFlag(thumbnail::Present)) {
                ++it;
            } else {
                it = database.records.erase(it);
                removed = true;
            }
        }
    }

    if (filterActive || accepted > 0) {
        const bool olderFormat = databaseRead && database.formatVersion < thumbnailDatabase::FormatVersion;
        if (!filterActive && (!databaseRead || anyNew || removed || storeAgain || olderFormat))
            m_ctx.thumbsDb->write(folder, database);
        if (filterActive) {
            QMutexLocker lock(&set.listMutex);
            set.prepareCollection(unsigned(set.allThumbs.size()), true);
        }
        notify(m_ctx.events.repaint);
    } else {
        m_ctx.thumbsDb->remove(folder);
    }

    return !anyNew && !positionMissing;
}
