#include "collection/loadingpipeline.h"

#include "collection/filetypefilter.h"
#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "collection/jobpool.h"
#include "collection/mastercache.h"
#include "collection/rawconverter.h"
#include "collection/thumbnaildatabase.h"
#include "collection/workingset.h"
#include "features/features.h"
#include "record/picturecache.h"
#include "record/searchoptions.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <optional>

namespace
{

// Thumbnail sums of width and height that separate small, medium and large.
constexpr int SmallLimit = 400;
constexpr int LargeLimit = 1400;

// Ends the key of a raw file read with no converter options.
const QString RawKeyMark = QStringLiteral("\x1f"
                                          "raw");

} // namespace

namespace
{

QImage decodeSmallPicture(const QByteArray &jpeg)
{
    return imageLoader::loadSmallPicture(jpeg, loadingPipeline::SmallPictureSide, nullptr);
}

} // namespace

loadingPipeline::loadingPipeline(const context &ctx)
    : m_ctx(ctx)
{
    thumbnail::setSmallPictureDecoder(decodeSmallPicture);
}

QString loadingPipeline::databaseKey(
    const QString &absolutePath, const QDateTime &modified, qint64 size, bool raw, const QStringList &rawOptions)
{
    QString key = absolutePath + modified.toString(Qt::TextDate) + QString::number(size);
    if (raw)
        key += rawOptions.isEmpty() ? RawKeyMark : rawOptions.join(QString());
    return key;
}

QString loadingPipeline::databaseKey(const QFileInfo &image, bool raw, const QStringList &rawOptions)
{
    return databaseKey(image.absoluteFilePath(), image.lastModified(), image.size(), raw, rawOptions);
}

QString loadingPipeline::databaseKey(
    const QString &absolutePath, const fileState &state, bool raw, const QStringList &rawOptions)
{
    // As QFileInfo::lastModified gives it: local time, milliseconds.
    return databaseKey(absolutePath, QDateTime::fromMSecsSinceEpoch(state.modifiedMs()), state.size, raw, rawOptions);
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

    QMutexLocker lock(&set.listMutex);
    set.arrangementPresent = !aborted && positions.has_value();
    set.hiddenCount = 0;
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
    thumbnail::setSmallPictureDecoder(decodeSmallPicture);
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

    // Takes the next images of the folder off the list until a batch's worth
    // of work is gathered; false when the folder is exhausted.
    qsizetype next = 0;
    auto prepare = [&](batch &work) {
        int weight = 0;
        while (next < entries.size() && weight < BatchWeight) {
            const QFileInfo &entry = entries.at(next++);
            if (filterActive && !passesNameAndType(entry))
                continue;

            const bool isLink = entry.isSymLink();
            pending item;
            item.imagePath = isLink ? entry.symLinkTarget() : entry.absoluteFilePath();
            const QFileInfo image(item.imagePath);
            const bool raw = files.isRawSuffix(image.suffix());
            item.rawSuffix = files.isRawSuffix(entry.suffix());
            item.keyPath = image.absoluteFilePath();
            item.rawKey = raw;
            item.key = databaseKey(image, raw, m_rawOptions);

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
        // In folder order, so that which pictures the cache keeps does not
        // depend on the threads' timing.
        if (!item.decoded.isNull()) {
            pictureCache::instance().insert(record.jpegData, item.decoded);
            item.decoded = QImage();
        }
        {
            QMutexLocker lock(&set.listMutex);
            if (m_similarMode)
                set.similarityResults.insertCandidate(record);
            else
                set.append(record);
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
