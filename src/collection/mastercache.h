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
// to 254 entries, the 20 least recently written make room. Used on one thread
// only.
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

    using payloadReader = std::function<void(QDataStream &)>;
    using payloadWriter = std::function<void(QDataStream &)>;

    // Opens (and creates) the folder `name` below cacheRootPath(). An index
    // that cannot be read empties the folder. False when the folder cannot be
    // created or entered; the cache is then invalid and every operation
    // fails without effect.
    bool open(const QString &name, const QString &dataExtension, const QString &indexExtension);

    bool isValid() const { return m_valid; }
    // The cache folder with a trailing separator.
    const QString &dirPath() const { return m_dirPath; }
    QString indexFilePath() const { return m_dirPath + m_indexFileName; }
    QString dataFileName(quint32 fileNumber) const;
    int count() const { return int(m_index.size()); }

    // Whether the key has a data file. An entry whose file vanished is dropped.
    bool contains(const QString &key);
    // Deletes the key's data file; true if there was one.
    bool remove(const QString &key);
    // Deletes every visible file of the folder, the index included.
    void clear();

    // Streams the key's data file into the payload; true when the file opens
    // and the stream ends in status Ok.
    bool readWith(const QString &key, const payloadReader &reader);
    // The same for a payload with a QDataStream operator>>.
    template<class Payload> bool read(const QString &key, Payload &payload)
    {
        return readWith(key, [&payload](QDataStream &in) { in >> payload; });
    }

    // Stores the payload under the key and rewrites the index. The data file
    // is replaced in one step; when the write fails (a full disk) the key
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

    // Reads an index file's entries and its list of numbers in use; false,
    // with both emptied, when the stream is damaged.
    static bool parseIndex(QDataStream &in, QHash<QString, cacheEntry> &index, QList<quint32> &numbers);

private:
    cacheEntry *entryFor(const QString &key);
    void purgeOldest();
    void dropEntry(const QString &key);
    void removeUnfinishedWrites();
    void readIndex();
    void writeIndex();
    QString dataFilePath(quint32 fileNumber) const { return m_dirPath + dataFileName(fileNumber); }

    bool m_valid = false;
    QDir m_dir;
    QString m_dirPath;
    QString m_indexFileName;
    QString m_dataSuffix;
    QHash<QString, cacheEntry> m_index;
    QList<quint32> m_usedNumbers;
    fileNumberGenerator m_numbers;
};

QDataStream &operator<<(QDataStream &out, const masterCache::cacheEntry &entry);
QDataStream &operator>>(QDataStream &in, masterCache::cacheEntry &entry);
