#include "collection/duplicatesignaturestore.h"

#include <QDataStream>

bool duplicateSignatureStore::open()
{
    return m_cache.open(QStringLiteral("duplicatecache"), QStringLiteral("vld"), QStringLiteral("vld"));
}

duplicateSignatureStore::folderMap duplicateSignatureStore::read(const QString &folder)
{
    folderMap entries;
    if (!m_cache.read(folder, entries))
        entries.clear();
    return entries;
}

bool duplicateSignatureStore::write(const QString &folder, const folderMap &entries)
{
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
        for (quint64 hash : it.value().hashes)
            out << hash;
    }
    return out;
}

QDataStream &operator>>(QDataStream &in, duplicateSignatureStore::folderMap &entries)
{
    entries.clear();
    quint32 magic = 0, version = 0, count = 0;
    in >> magic >> version;
    if (magic != duplicateSignatureStore::Magic || version != duplicateSignatureStore::FormatVersion) {
        // Signatures of another format are made again.
        return in;
    }
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        duplicateSignatureStore::entry e;
        in >> key >> e.width >> e.height;
        for (quint64 &hash : e.hashes)
            in >> hash;
        if (in.status() == QDataStream::Ok)
            entries.insert(key, e);
    }
    if (in.status() != QDataStream::Ok)
        entries.clear();
    return in;
}
