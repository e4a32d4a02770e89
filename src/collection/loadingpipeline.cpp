#include "collection/loadingpipeline.h"

#include "collection/imagefilelist.h"
#include "collection/imageloader.h"
#include "collection/mastercache.h"
#include "collection/rawconverter.h"
#include "collection/searchoptions.h"
#include "collection/thumbnaildatabase.h"
#include "collection/workingset.h"
#include "features/features.h"
#include "imaging/imageerror.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QRegularExpression>
#include <optional>

namespace
{

// Thumbnail sums of width and height that separate small, medium and large.
constexpr int SmallLimit = 400;
constexpr int LargeLimit = 1400;

bool isJpegPath(const QString &path)
{
    return path.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

// A picture too small to measure keeps invalid features rather than ending the load.
void measure(thumbnail &record)
{
    try {
        computeFeatures(record);
    } catch (const imageError &) {
        record.clearFlag(thumbnail::FeaturesValid);
    }
}

} // namespace

loadingPipeline::loadingPipeline(const context &ctx)
    : m_ctx(ctx)
{
}

QString loadingPipeline::databaseKey(const QFileInfo &image, bool raw, const QStringList &rawOptions)
{
    QString key
        = image.absoluteFilePath() + image.lastModified().toString(Qt::TextDate) + QString::number(image.size());
    if (raw)
        key += rawOptions.join(QString());
    return key;
}

void loadingPipeline::notify(const std::function<void()> &event) const
{
    if (event)
        event();
}

void loadingPipeline::run(bool similarMode)
{
    imageFileList &files = *m_ctx.files;
    workingSet &view = *m_ctx.view;
    m_similarMode = similarMode;

    if (!similarMode && (files.isEmpty() || !files.differsFromLoaded()))
        return;
    files.clearLoaded();
    const unsigned fileCount = unsigned(files.fileCount());
    if (fileCount == 0)
        return;

    {
        QMutexLocker lock(&view.listMutex);
        if (similarMode) {
            view.expectedCount = fileCount;
            view.similarityResults.clearResults();
            view.similarityResults.setCapacity(std::min(m_ctx.nShowSimilars, fileCount));
        } else {
            view.prepareCollection(fileCount, false);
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
        QMutexLocker lock(&view.listMutex);
        loaded = view.allThumbs.size();
    }
    if (!aborted && positions && size_t(positions->size()) != loaded) {
        m_ctx.sortCache->remove(folderKey);
        positions.reset();
    }

    QMutexLocker lock(&view.listMutex);
    view.arrangementPresent = !aborted && positions.has_value();
    view.hiddenCount = 0;
}

bool loadingPipeline::passesNameAndType(const QFileInfo &entry) const
{
    const searchOptions &options = *m_ctx.options;
    if (!options.query.isEmpty()) {
        const QRegularExpression pattern = options.namePattern();
        if (!pattern.isValid() || !pattern.match(entry.fileName()).hasMatch())
            return false;
    }
    if (!options.fileType.isEmpty()) {
        const QString suffix = entry.suffix().toLower();
        if (options.fileType == QLatin1String("jpeg"))
            return suffix == QLatin1String("jpeg") || suffix == QLatin1String("jpg");
        return suffix == options.fileType;
    }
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

bool loadingPipeline::decodeImage(
    const QString &imagePath, bool isRaw, int thumbSize, rawConverter &raw, thumbnail &record)
{
    const bool decoded = decodePicture(imagePath, isRaw, thumbSize, raw, record);
    imageLoader::noteFileRead(decoded);
    return decoded;
}

bool loadingPipeline::decodePicture(
    const QString &imagePath, bool isRaw, int thumbSize, rawConverter &raw, thumbnail &record)
{
    if (isRaw)
        return raw.convert(imagePath, thumbSize, record);
    if (isJpegPath(imagePath)) {
        record.image = imageLoader::loadReducedJpeg(imagePath, thumbSize);
        if (!record.image.isNull())
            return true;
    }
    record.image = imageLoader::loadWithQt(imagePath, thumbSize);
    return !record.image.isNull();
}

bool loadingPipeline::loadFolder(
    const QString &folder, const QFileInfoList &entries, bool first, positionMap *positions)
{
    imageFileList &files = *m_ctx.files;
    workingSet &view = *m_ctx.view;
    const bool filterActive = m_ctx.filterActive;

    if (first)
        notify(m_ctx.events.thumbsDbStarted);
    thumbnailDatabase database;
    const bool databaseRead = m_ctx.thumbsDb->read(folder, database);
    if (first)
        notify(m_ctx.events.thumbsDbCompleted);

    bool anyNew = false;
    bool positionMissing = false;
    bool storeAgain = false;
    unsigned accepted = 0;

    for (const QFileInfo &entry : entries) {
        if (m_ctx.aborted()) {
            files.unmarkLoaded(folder);
            return true;
        }

        const bool isLink = entry.isSymLink();
        const QString imagePath = isLink ? entry.symLinkTarget() : entry.absoluteFilePath();
        const QString suffix = entry.suffix();
        if (filterActive && !passesNameAndType(entry))
            continue;

        const QFileInfo image(imagePath);
        const bool raw = files.isRawSuffix(image.suffix());
        const QString key = databaseKey(image, raw, m_ctx.raw->options());

        thumbnail record;
        bool fromDatabase = false;
        bool recomputed = false;
        if (databaseRead) {
            auto stored = database.records.find(key);
            // Older databases kept turned photos as stored; such a record is
            // made again, once, when the file says it must be turned.
            if (stored != database.records.end() && database.formatVersion < thumbnailDatabase::FormatVersion
                && !raw && imageLoader::orientationOf(imagePath) != QImageIOHandler::TransformationNone) {
                database.records.erase(stored);
                stored = database.records.end();
            }
            if (stored != database.records.end()) {
                stored->setFlag(thumbnail::Present);
                record = *stored;
                fromDatabase = true;
                if (record.testFlag(thumbnail::FeaturesOutdated)) {
                    measure(record);
                    record.clearFlag(thumbnail::FeaturesOutdated);
                    recomputed = true;
                }
                if (positions && !positionMissing) {
                    auto position = positions->constFind(imagePath);
                    if (position != positions->constEnd()) {
                        record.gridX = qint32(position->x);
                        record.gridY = qint32(position->y);
                    } else {
                        positionMissing = true;
                    }
                }
            }
        }

        bool isNew = false;
        // A file that failed before is no candidate of a search, whatever the
        // database kept for it.
        if (fromDatabase && m_similarMode && record.testFlag(thumbnail::LoadFailed))
            continue;
        const bool havePicture = fromDatabase
            ? !record.image.isNull()
            : decodeImage(imagePath, files.isRawSuffix(suffix), int(view.thumbSize), *m_ctx.raw, record);
        if (havePicture && filterActive && !passesPictureFilters(record.image))
            continue;
        if (!havePicture) {
            if (m_similarMode)
                continue;
            record.image = m_ctx.loadFailureImage;
            record.setFlag(thumbnail::LoadFailed);
            isNew = true;
        } else if (!fromDatabase) {
            isNew = true;
        }

        record.fileInfo = isLink ? image : entry;
        record.setFlag(thumbnail::Present);
        if (isNew)
            measure(record);
        else
            record.setFlag(thumbnail::FeaturesValid);
        if (m_similarMode && !record.hasBlockColorPairs())
            computeBlockColorPairs(record);

        {
            QMutexLocker lock(&view.listMutex);
            if (m_similarMode)
                view.similarityResults.insertCandidate(record);
            else
                view.append(record);
        }

        ++accepted;
        anyNew = anyNew || isNew;
        if (isNew || recomputed) {
            storeAgain = true;
            database.records.insert(key, record);
        }

        if (!m_similarMode) {
            bool repaint = false;
            {
                QMutexLocker lock(&view.listMutex);
                if (view.mapSide > 0 && view.allThumbs.size() % view.mapSide == 0) {
                    if (filterActive)
                        view.prepareCollection(unsigned(view.allThumbs.size()), true);
                    repaint = true;
                }
            }
            if (repaint)
                notify(m_ctx.events.repaint);
        } else if (m_progressStep == 0 || accepted % m_progressStep == 0) {
            notify(m_ctx.events.repaint);
        }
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
            QMutexLocker lock(&view.listMutex);
            view.prepareCollection(unsigned(view.allThumbs.size()), true);
        }
        notify(m_ctx.events.repaint);
    } else {
        m_ctx.thumbsDb->remove(folder);
    }

    return !anyNew && !positionMissing;
}
