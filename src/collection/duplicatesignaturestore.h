#pragma once

#include "collection/mastercache.h"
#include "features/duplicatesignature.h"

#include <QHash>
#include <QString>

class QDataStream;

// The near-duplicate signatures of loaded images, in a cache folder of their
// own ("duplicatecache") beside the thumbnail database, one data file per image
// folder. The thumbnail records stay as they are; an image's entry is found by
// its thumbnail database key, so a changed file gets a new signature.
class duplicateSignatureStore
{
public:
    // What the duplicate search keeps of one image.
    struct entry {
        duplicateSignature::windowHashes hashes {};
        // The file's picture size, for choosing the best copy.
        quint32 width = 0;
        quint32 height = 0;
    };
    // Thumbnail database key to entry.
    using folderMap = QHash<QString, entry>;

    // Payload format; data of any other format reads as an empty folder.
    static constexpr quint32 Magic = 0x564c4431;
    static constexpr quint32 FormatVersion = 1;

    // Opens (and creates) the cache folder below the cache root.
    bool open();
    bool isValid() const { return m_cache.isValid(); }

    // The folder's entries; empty when there are none or the file is damaged.
    folderMap read(const QString &folder);
    // Replaces the folder's entries; an empty map removes them.
    bool write(const QString &folder, const folderMap &entries);

    masterCache &cache() { return m_cache; }

private:
    masterCache m_cache;
};

QDataStream &operator<<(QDataStream &out, const duplicateSignatureStore::folderMap &entries);
// A foreign or damaged payload leaves the map empty.
QDataStream &operator>>(QDataStream &in, duplicateSignatureStore::folderMap &entries);
