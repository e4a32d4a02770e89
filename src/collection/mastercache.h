#pragma once

#include "collection/filenumbergenerator.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// A cache folder below the cache root that maps text keys to numbered data
// files ("cs" + 8 hex digits + suffix) through an index file. When it grows
// to 254 entries, the 20 least recently written make room. One object is used
// on one thread at a time; several processes may share the folder: every
// change of the index happens under a lock file beside it, on the index as it
// is on disk then, and data files are moved into place under the same lock.

class masterCache
{
public:
    struct cacheEntry {
        quint32 fileNumber = 0;
        // Null until the first successful write.
        QDateTime lastWrite;
    };

    static constexpr int MaxEntries = 254;
    static constexpr int PurgeCount = 20;
    static constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;
    // How long a change waits for another process to finish its own; a cache
    // that stays locked longer is skipped (loading only gets slower).
    static constexpr int LockWaitMs = 10000;
    // A lock held this long by a process that still runs counts as left behind.
    static constexpr int StaleLockMs = 5 * 60 * 1000;

    using payloadReader = std::function<void(QDataStream &)>;
    using payloadWriter = std::function<void(QDataStream &)>;

    // Opens (and creates) the folder `name` below cacheRootPath(). An index
    // that cannot be read empties the folder; data files that no entry names
    // and temporary files whose writer has ended are removed. False when the
    // folder cannot be created or entered; the cache is then invalid and
    // every operation fails without effect.
    bool open(const QString &name, const QString &dataExtension, const QString &indexExtension);

    bool isValid() const { return m_valid; }
    // The cache folder with a trailing separator.
    const QString &dirPath() const { return m_dirPath; }
    QString indexFilePath() const { return m_dirPath + m_indexFileName; }
    // Hidden, so that clearing the folder leaves it alone.
    QString lockFilePath() const { return m_dirPath + QLatin1Char('.') + m_indexFileName + QStringLiteral(".lock"); }
    QString dataFileName(quint32 fileNumber) const;
    int count() const { return int(m_index.size()); }

    // Whether the key has a data file. An entry whose file vanished is dropped.
    bool contains(const QString &key);
    // Deletes the key's data file; true if there was one.
    bool remove(const QString &key);
    // Deletes every visible file of the folder, the index included, except
    // the temporary files of processes still writing them.
    void clear();

    // Streams the key's data file into the payload; true when the file opens
    // and the stream ends in status Ok.
    bool readWith(const QString &key, const payloadReader &reader);
    // The same for a payload with a QDataStream operator>>.
    template<class Payload> bool read(const QString &key, Payload &payload)
    {
        return readWith(key, [&payload](QDataStream &in) { in >> payload; });
    }

    // Stores the payload under the key and rewrites the index. The payload
    // goes to a temporary file first, which replaces the data file in one
    // step; when the write fails (a full disk, a lock never free) the key
    // keeps its earlier file, and false is returned.
    bool writeWith(const QString &key, const payloadWriter &writer);
    // The same for a payload with a QDataStream operator<<.
    template<class Payload> bool write(const QString &key, const Payload &payload)
    {
        return writeWith(key, [&payload](QDataStream &out) { out << payload; });
    }

    // For files that others write: the data file name of the key, created if
    // needed and marked as written now.
    bool reserveFile(const QString &key, QString &fileName);
    // The data file name of the key if its file exists.
    bool lookupFile(const QString &key, QString &fileName);
    // Moves a finished file (in this folder) into the cache as the key's data
    // file, replacing an earlier one; fileName is the data file's name.
    bool adoptFile(const QString &key, const QString &filePath, QString &fileName);
    // Marks the key's data file as used now (for evictToBudget).
    void markUsed(const QString &key);
    // Deletes the data files used longest ago until the rest take at most
    // `bytes`; the key `keep` stays whatever its size.
    void evictToBudget(qint64 bytes, const QString &keep = QString());
    // The bytes the data files of the entries take.
    qint64 dataBytes();

    // Reads an index file's entries and its list of numbers in use; false,
    // with both emptied, when the stream is damaged.
    static bool parseIndex(QDataStream &in, QHash<QString, cacheEntry> &index, QList<quint32> &numbers);

private:
    struct indexStamp {
        quint64 inode = 0;
        qint64 modifiedNs = -1;
        qint64 size = -1;
        bool operator==(const indexStamp &other) const
        {
            return inode == other.inode && modifiedNs == other.modifiedNs && size == other.size;
        }
    };

    class lock;

    cacheEntry *entryFor(const QString &key);
    void purgeOldest();
    void dropEntry(const QString &key);
    void removeUnfinishedWrites();
    void removeOrphans();
    // Under the lock: the index as on disk, emptying the folder when it
    // cannot be read or names nothing.
    void readIndex();
    // Without the lock: takes up another process's changes, if any.
    void refreshIndex();
    bool loadIndex(QHash<QString, cacheEntry> &index, QList<quint32> &numbers);
    void adopt(const QHash<QString, cacheEntry> &index, const QList<quint32> &stored);
    indexStamp currentStamp() const;
    void writeIndex();
    void writeIndexOrClear();
    void clearFiles();
    QString dataFilePath(quint32 fileNumber) const { return m_dirPath + dataFileName(fileNumber); }

    bool m_valid = false;
    QDir m_dir;
    QString m_dirPath;
    QString m_indexFileName;
    QString m_dataSuffix;
    QHash<QString, cacheEntry> m_index;
    QList<quint32> m_usedNumbers;
    indexStamp m_stamp;
    fileNumberGenerator m_numbers;
};

QDataStream &operator<<(QDataStream &out, const masterCache::cacheEntry &entry);
QDataStream &operator>>(QDataStream &in, masterCache::cacheEntry &entry);
