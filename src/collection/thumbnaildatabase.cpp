/*
 * Writes and reads a folder's records as one payload. The reader starts from an emptied database,
 * checks the header and stores only records that arrived whole.
 */
#include "collection/thumbnaildatabase.h"

#include <QDataStream>

static_assert(thumbnailDatabase::RecordStreamVersion == QDataStream::Qt_4_2, "the record format is fixed");

QDataStream &operator<<(QDataStream &out, const thumbnailDatabase &database)
{
    out << thumbnailDatabase::Magic << thumbnailDatabase::FormatVersion;
    // The two header numbers are plain quint32, the same bytes at any stream version, so the
    // reader can check them before it sets this one.
    out.setVersion(thumbnailDatabase::RecordStreamVersion);
    out << quint32(database.records.size());
    for (auto it = database.records.constBegin(); it != database.records.constEnd(); ++it)
        out << it.key() << it.value();
    return out;
}

QDataStream &operator>>(QDataStream &in, thumbnailDatabase &database)
{
    database.records.clear();
    database.formatVersion = thumbnailDatabase::FormatVersion;
    quint32 magic = 0;
    in >> magic;
    if (magic != thumbnailDatabase::Magic)
        return in;
    quint32 formatVersion = 0;
    in >> formatVersion;
    if (formatVersion < thumbnailDatabase::OldestReadableVersion || formatVersion > thumbnailDatabase::FormatVersion)
        return in;
    database.formatVersion = formatVersion;

    in.setVersion(thumbnailDatabase::RecordStreamVersion);
    quint32 count = 0;
    in >> count;
    // The status test stops at the first failed read, so a damaged count of 4000000000 does not
    // keep looping past the end of the data.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        thumbnail record;
        in >> key >> record;
        if (in.status() == QDataStream::Ok)
            database.records.emplace(std::move(key), std::move(record));
    }
    if (in.status() != QDataStream::Ok)
        database.records.clear();
    return in;
}
