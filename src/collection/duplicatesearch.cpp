/*
 * Finds near-duplicates among loaded thumbnails by giving each a signature and passing the
 * resulting candidates to duplicateFinder. Signatures come from a per-folder store where possible;
 * the missing ones are computed on several threads and then written back. The records, keys,
 * entries and candidates share one index, which the group members use as well. An abort is noticed
 * while signatures are made and again after grouping, and leaves a result without groups.
 */
#include "collection/duplicatesearch.h"

#include "collection/duplicatesignaturestore.h"
#include "collection/loadingpipeline.h"
#include "record/picturecache.h"
#include "record/thumbnail.h"

#include <QDateTime>
#include <QImageReader>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

namespace
{

// The signature is made from the stored picture, so a record without one cannot take part.
bool isSearchable(const thumbnail &record)
{
    return !record.testFlag(thumbnail::LoadFailed) && !record.testFlag(thumbnail::InternetImage)
        && !record.testFlag(thumbnail::Removed) && record.hasPicture();
}

duplicateSignatureStore::entry makeEntry(const thumbnail &record)
{
    duplicateSignatureStore::entry e;
    e.hashes = duplicateSearch::signatureOf(record);
    // The header tells the size without decoding; the pixels count as stored
    // (a turned picture has as many).
    QImageReader reader(record.fileInfo.absoluteFilePath());
    const QSize size = reader.size();
    // With an unreadable header the entry keeps its default size; the signature is still used.
    if (size.isValid()) {
        e.width = quint32(size.width());
        e.height = quint32(size.height());
    }
    return e;
}

} // namespace

duplicateSignature::windowHashes duplicateSearch::signatureOf(const thumbnail &record)
{
    // Always the stored JPEG bytes, never an exact decode still at hand, so
    // that a cold and a warm load give the same signature.
    return duplicateSignature::computeWindows(pictureCache::decode(record.encodedPicture()));
}

// The result keeps the record pointers, not copies, so the records must outlive it. The abort
// callback is polled from several threads at once and has to allow that.
duplicateSearch::result duplicateSearch::run(
    const std::vector<const thumbnail *> &records, duplicateSignatureStore &store, const options &opts)
{
    result out;
    for (const thumbnail *record : records)
        if (record && isSearchable(*record))
            out.records.push_back(record);
    const size_t n = out.records.size();
    out.candidates.resize(n);

    // Stored signatures, folder by folder; the rest are made below.
    struct folderState {
        // What the store held for the folder, against what this run found there; comparing the two
        // decides whether to write.
        duplicateSignatureStore::folderMap stored;
        duplicateSignatureStore::folderMap current;
    };
    QHash<QString, folderState> folders;
    std::vector<QString> keys(n);
    std::vector<size_t> missing;
    std::vector<duplicateSignatureStore::entry> entries(n);
    for (size_t i = 0; i < n; ++i) {
        const thumbnail &record = *out.records[i];
        const QString folder = record.fileInfo.absolutePath();
        auto it = folders.find(folder);
        // The store is read once per folder, at its first image. Without a valid store the map
        // stays empty and every signature counts as missing.
        if (it == folders.end()) {
            it = folders.insert(folder, {});
            if (store.isValid())
                it->stored = store.read(folder);
        }
        keys[i] = loadingPipeline::databaseKey(record.fileInfo, record.testFlag(thumbnail::RawImage), opts.rawOptions);
        const auto found = it->stored.constFind(keys[i]);
        if (found != it->stored.cend())
            entries[i] = *found;
        else
            missing.push_back(i);
    }

    if (!missing.empty()) {
        const std::function<bool()> &aborted = opts.finder.aborted;
        std::atomic<size_t> next { 0 };
        std::atomic<bool> stop { false };
        // No more threads than signatures to make: 3 missing ones on 8 cores start 3 threads.
        const int threads = std::max(
            1, std::min<int>(opts.threads > 0 ? opts.threads : QThread::idealThreadCount(), int(missing.size())));
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                // The atomic counter hands each position to one thread, and entries already has
                // its full size, so the threads write to separate elements without a lock. After a
                // stop, the others finish the signature in hand and leave.
                for (size_t k = next++; k < missing.size() && !stop; k = next++) {
                    if (aborted && aborted()) {
                        stop = true;
                        return;
                    }
                    entries[missing[k]] = makeEntry(*out.records[missing[k]]);
                }
            });
        for (std::thread &thread : pool)
            thread.join();
        // Returns before the store is touched, so signatures made so far are dropped and the next
        // run makes them again.
        if (stop) {
            out.aborted = true;
            return out;
        }
        out.signaturesMade = int(missing.size());
    }

    for (size_t i = 0; i < n; ++i) {
        const thumbnail &record = *out.records[i];
        duplicateCandidate &c = out.candidates[i];
        c.hashes = entries[i].hashes;
        // Without valid features the colour summary stays at its default.
        if (record.testFlag(thumbnail::FeaturesValid))
            c.colour = duplicateSignature::colourSummary::fromFeatures(record.features);
        // Widened before multiplying, as 70000 x 70000 is 4,900,000,000 and would overflow 32
        // bits.
        c.pixels = quint64(entries[i].width) * entries[i].height;
        c.fileSize = record.fileInfo.size();
        c.modified = record.fileInfo.lastModified().toMSecsSinceEpoch();
        c.path = record.fileInfo.absoluteFilePath();
        folders[record.fileInfo.absolutePath()].current.insert(keys[i], entries[i]);
    }

    // A folder's file is rewritten only when its entries changed: new images,
    // or images that are gone or changed.
    if (store.isValid()) {
        for (auto it = folders.cbegin(); it != folders.cend(); ++it) {
            // Equal sizes with every current key stored mean equal key sets: stored {a, b} against
            // current {a, c} fails on c, against {a} on the size. Keys are enough, because an
            // entry found by its key was copied from the store.
            const bool same = it->current.size() == it->stored.size()
                && std::all_of(it->current.keyBegin(), it->current.keyEnd(),
                    [&](const QString &key) { return it->stored.contains(key); });
            if (!same)
                store.write(it.key(), it->current);
        }
    }

    out.groups = duplicateFinder::group(out.candidates, opts.finder);
    // An aborted grouping returns no groups, just like a search without duplicates, so the
    // callback is asked again to tell them apart. The signatures are already stored by now.
    if (opts.finder.aborted && opts.finder.aborted()) {
        out.groups.clear();
        out.aborted = true;
    }
    return out;
}

// The best file of each group is not counted: groups of 4 and 2 files give 3 + 1 = 4.
int duplicateSearch::result::duplicateCount() const
{
    int count = 0;
    for (const duplicateGroup &group : groups)
        count += int(group.members.size()) - 1;
    return count;
}

// The space taken by all but the best files. Members start with the best, so k begins at 1: sizes
// 5, 3 and 2 MB in that order add up to 5 MB.
qint64 duplicateSearch::result::duplicateBytes() const
{
    qint64 bytes = 0;
    for (const duplicateGroup &group : groups)
        for (size_t k = 1; k < group.members.size(); ++k)
            bytes += candidates[group.members[k].index].fileSize;
    return bytes;
}
