#pragma once

#include "record/thumbnail.h"

#include <QHash>
#include <QString>

class QDataStream;
class masterCache;

// The stored records of one folder, by database key: the payload of a
// thumbnail database entry. Stream it through masterCache::read and write.
class thumbnailDatabase
{
public:
    static constexpr quint32 Magic = 1234567;
    // 2: JPEG and TIFF pictures are stored upright (EXIF orientation applied).
    // Version 1 records are read too; the loader re-checks their orientation.
    static constexpr quint32 FormatVersion = 2;
    static constexpr quint32 OldestReadableVersion = 1;
    // Records are written at this stream version so that their bytes never
    // change with the library.
    static constexpr int RecordStreamVersion = 8; // QDataStream::Qt_4_2

    // Reads the database stored under `key` as operator>> does, but the
    // records' JPEG bytes stay in the data file, which stays open for them
    // (in memory, as operator>> reads them, when no descriptor is left).
    // False when there is none or it cannot be read.
    bool readFrom(masterCache &cache, const QString &key);

    QHash<QString, thumbnail> records;
    // The version the records were read at (FormatVersion for a new database).
    quint32 formatVersion = FormatVersion;
};

// Magic, format version, then at stream version 8 the count and every key
// with its record.
QDataStream &operator<<(QDataStream &out, const thumbnailDatabase &database);
// A payload of another magic or an unknown format version reads as an empty
// database with the stream still Ok: its folder is then simply loaded afresh. On a
// stream error the records are cleared.
QDataStream &operator>>(QDataStream &in, thumbnailDatabase &database);
