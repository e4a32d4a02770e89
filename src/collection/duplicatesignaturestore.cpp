/*
 * Keeps one map of signatures per image folder in a masterCache and defines the byte layout of
 * that map. A payload is magic, version and count, then for each image its key, width, height and
 * a raw block of hashes. The two stream operators must stay in step: a change to one needs the
 * same change in the other and a new FormatVersion.
 */
#include "collection/duplicatesignaturestore.h"

#include <QDataStream>
#include <QtEndian>

namespace
{

constexpr int HashBytes = int(sizeof(duplicateSignature::windowHashes));

} // namespace

bool duplicateSignatureStore::open()
{
    return m_cache.open(QStringLiteral("duplicatecache"), QStringLiteral("vld"), QStringLiteral("vld"));
}

duplicateSignatureStore::folderMap duplicateSignatureStore::read(const QString &folder)
{
    folderMap entries;
    // A failed read may have filled part of the map.
    if (!m_cache.read(folder, entries))
        entries.clear();
    return entries;
}

bool duplicateSignatureStore::write(const QString &folder, const folderMap &entries)
{
    // An image folder without entries has no data file; the result of the removal is not reported.
    if (entries.isEmpty()) {
        m_cache.remove(folder);
        return true;
    }
    return m_cache.write(folder, entries);
}

QDataStream &operator<<(QDataStream &out, const duplicateSignatureStore::folderMap &entries)
{
    out << duplicateSignatureStore::Magic << duplicateSignatureStore::FormatVersion << quint32(entries.size());
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        out << it.key() << it.value().width << it.value().height;
        // The hashes as one block, big-endian like the rest of the stream: a
        // hundred thousand of them are read at every search.
        duplicateSignature::windowHashes bigEndian;
        for (size_t k = 0; k < bigEndian.size(); ++k)
            bigEndian[k] = qToBigEndian(it.value().hashes[k]);
        out.writeRawData(reinterpret_cast<const char *>(bigEndian.data()), HashBytes);
    }
    return out;
}

QDataStream &operator>>(QDataStream &in, duplicateSignatureStore::folderMap &entries)
{
    entries.clear();
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version;
    // Returns with an empty map and the stream status untouched, so a foreign format is no read
    // error.
    if (magic != duplicateSignatureStore::Magic || version != duplicateSignatureStore::FormatVersion) {
        // Signatures of another format are made again.
        return in;
    }
    in >> count;
    // A damaged count may be huge; the status check ends the loop at the first entry that cannot
    // be read.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        duplicateSignatureStore::entry e;
        in >> key >> e.width >> e.height;
        if (in.readRawData(reinterpret_cast<char *>(e.hashes.data()), HashBytes) != HashBytes) {
            // Marks a short block as an error, so that the check after the loop sees it.
            in.setStatus(QDataStream::ReadPastEnd);
            break;
        }
        for (quint64 &hash : e.hashes)
            hash = qFromBigEndian(hash);
        if (in.status() == QDataStream::Ok)
            entries.insert(key, e);
    }
    // All or nothing: one bad entry discards those read before it.
    if (in.status() != QDataStream::Ok)
        entries.clear();
    return in;
}
