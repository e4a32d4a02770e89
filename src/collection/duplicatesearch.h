#pragma once

#include "collection/duplicatefinder.h"

#include <QStringList>

#include <functional>
#include <vector>

class duplicateSignatureStore;
class thumbnail;

// Near-duplicates among loaded records: takes each record's signature from the
// signature store or makes it from the record's stored thumbnail (the picture
// every load has, so a warm start decodes nothing), writes new signatures
// back, and groups. Widget-free; runs on one thread (the store's), and makes
// missing signatures on every core.
class duplicateSearch
{
public:
    struct options {
        duplicateFinder::options finder;
        // The raw converter's options, part of a raw file's database key.
        QStringList rawOptions;
        // Threads that make signatures; 0 takes QThread::idealThreadCount().
        int threads = 0;
    };

    struct result {
        // The records searched, in the order given; candidates[i] is records[i].
        std::vector<const thumbnail *> records;
        std::vector<duplicateCandidate> candidates;
        std::vector<duplicateGroup> groups;
        int signaturesMade = 0;
        bool aborted = false;

        int duplicateCount() const;
        // Bytes of every file but the best of each group.
        qint64 duplicateBytes() const;
    };

    // Load failures, internet results and records without a picture are left
    // out. The store may be invalid: signatures are then made every time.
    static result run(
        const std::vector<const thumbnail *> &records, duplicateSignatureStore &store, const options &opts);

    // The signature of a record's stored thumbnail, as run() makes it.
    static duplicateSignature::windowHashes signatureOf(const thumbnail &record);
};
