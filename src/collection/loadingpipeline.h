#pragma once

#include "collection/imageloader.h"
#include "collection/sortcache.h"
#include "record/thumbnail.h"

#include <QFileInfo>
#include <QImage>
#include <QString>
#include <functional>
#include <mutex>
#include <vector>

class imageFileList;
class masterCache;
class rawConverter;
class workingSet;
struct searchOptions;

// The disk load that the worker runs for Load and LoadSimilar: walks the
// selected folders, takes unchanged images from the thumbnail database, decodes
// and measures the others, restores the arrangement from the sort cache when it
// still fits, and hands the records to the working set (or, when searching by
// example, to its similarity container).
class loadingPipeline
{
public:
    // What the pipeline reports while it runs (the worker turns these into signals).
    struct listener {
        std::function<void()> loadingStarted;
        std::function<void()> thumbsDbStarted;
        std::function<void()> thumbsDbCompleted;
        std::function<void()> repaint;
    };

    struct context {
        workingSet *set = nullptr;
        imageFileList *files = nullptr;
        masterCache *thumbsDb = nullptr;
        masterCache *sortCache = nullptr;
        rawConverter *raw = nullptr;
        const searchOptions *options = nullptr;
        bool filterActive = false;
        unsigned nShowSimilars = 0;
        // Threads that decode and measure; 0 takes VORLANE_LOAD_THREADS from
        // the environment or else QThread::idealThreadCount(). The results do
        // not depend on it.
        int threadCount = 0;
        // Decode the small pictures of the records once the load has shown
        // them all (see vorlaneWorker::setSmallPicturesAfterLoad).
        bool smallPicturesAfterLoad = false;
        QImage loadFailureImage;
        // Reads the worker's abort flag under its mutex.
        std::function<bool()> aborted;
        listener events;
    };

    explicit loadingPipeline(const context &ctx);

    void run(bool similarMode);

    // The thumbnail database key of an image: path, modification time, size and,
    // for a raw file, the converter options (or, without options, a mark of its
    // own: a raw file's key never equals the key of the same file read as a picture).
    static QString databaseKey(const QFileInfo &image, bool raw, const QStringList &rawOptions);
    // The same from the state of the file at absolutePath.
    static QString databaseKey(
        const QString &absolutePath, const fileState &state, bool raw, const QStringList &rawOptions);

    // The longer side a record's small picture keeps at least.
    static constexpr int SmallPictureSide = thumbnail::SmallPictureSide;

    // Makes the record's picture compressed: its JPEG bytes and their picture
    // size, as a warm start makes it (the small picture is decoded from the
    // bytes when first asked for).
    static void compressPicture(thumbnail &record);

private:
    struct pending;
    struct batch;
    struct fileKey;

    static QString databaseKey(
        const QString &absolutePath, const QDateTime &modified, qint64 size, bool raw, const QStringList &rawOptions);
    bool loadFolder(const QString &folder, const QFileInfoList &entries, bool first, positionMap *positions);
    void process(pending &item) const;
    // The status calls and the database key of one entry: runs on any thread.
    void describe(const QFileInfo &entry, fileKey &described) const;
    int threadCount() const;
    bool passesNameAndType(const QFileInfo &entry) const;
    bool passesPictureFilters(const QImage &picture) const;
    void notify(const std::function<void()> &event) const;
    void decodeSmallPictures();
    void prepareOrders();

    context m_ctx;
    bool m_similarMode = false;
    // The converter options of this load, for the database keys.
    QStringList m_rawOptions;
    unsigned m_progressStep = 0;
    unsigned m_accepted = 0;
    // Published records whose small picture is still to be decoded. Records
    // stay where they are while the worker runs a load: the view erases
    // them only when the worker is idle.
    std::vector<const thumbnail *> m_smallPending;
    // Where this load puts the JPEG bytes it makes (the worker writes it in
    // folder order); made when first needed. Without one, they stay in memory.
    std::shared_ptr<pictureFile> m_scratch;
    bool m_scratchFailed = false;
    // The raw converter and its cache serve one decoding thread at a time.
    mutable std::mutex m_rawMutex;
};
