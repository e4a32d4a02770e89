#include "collection/mastercache.h"

#include "collection/cacheroot.h"
#include "collection/ownedtempfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Entries never written count as the oldest.
bool writtenEarlier(const QDateTime &a, const QDateTime &b)
{
    if (!a.isValid())
        return b.isValid();
    if (!b.isValid())
        return false;
    return a < b;
}

// Numbers are drawn from 32768 values; give up long before looping forever
// on an index that somehow uses them all.
constexpr int MaxDraws = 1 << 20;

// Temporary files of payloads being written.
const QString WritingPrefix = QStringLiteral("writing");

bool moveFile(const QString &from, const QString &to)
{
    // rename(2) replaces the target in one step.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// The index lock of one change; a change that cannot have it is skipped.
class masterCache::lock
{
public:
    explicit lock(const QString &path)
        : m_file(path)
    {
        m_file.setStaleLockTime(StaleLockMs);
        m_locked = m_file.tryLock(LockWaitMs);
    }
    bool isLocked() const { return m_locked; }

private:
    QLockFile m_file;
    bool m_locked = false;
};

QDataStream &operator<<(QDataStream &out, const masterCache::cacheEntry &entry)
{
    return out << entry.fileNumber << entry.lastWrite;
}

QDataStream &operator>>(QDataStream &in, masterCache::cacheEntry &entry)
{
    return in >> entry.fileNumber >> entry.lastWrite;
}

bool masterCache::open(const QString &name, const QString &dataExtension, const QString &indexExtension)
{
    m_valid = false;
    m_index.clear();
    m_usedNumbers.clear();
    m_stamp = indexStamp();

    const QString root = cacheRootPath();
    m_dirPath = root + QLatin1Char('/') + name + QLatin1Char('/');
    if (root.isEmpty())
        return false;
    if (!QFileInfo(m_dirPath).isDir()) {
        // The per-user cache location may not exist yet; another process
        // may create the folder at the same moment.
        QDir().mkpath(root);
        QDir(root).mkdir(name);
    }
    const QFileInfo dirInfo(m_dirPath);
    if (!dirInfo.isDir() || !dirInfo.isReadable() || !dirInfo.isExecutable())
        return false;
    m_dir = QDir(m_dirPath);

    m_dataSuffix = QLatin1Char('.') + dataExtension;
    m_indexFileName = QStringLiteral("mastercache.") + indexExtension;
    m_valid = true;

    const lock held(lockFilePath());
    if (!held.isLocked()) {
        // Read-only, or busy for long: use what is there, clean nothing.
        refreshIndex();
        return true;
    }
    removeUnfinishedWrites();
    readIndex();
    removeOrphans();
    return true;
}

void masterCache::removeUnfinishedWrites()
{
    // Index writes go through QSaveFile under the lock: its temporary files
    // (the file's name, a dot and six characters) seen under the lock were
    // left by a crash, as were those of earlier versions' data writes.
    const QStringList unfinished
        = m_dir.entryList({ QStringLiteral("cs????????") + m_dataSuffix + QStringLiteral(".??????"),
                              m_indexFileName + QStringLiteral(".??????") },
            QDir::Files | QDir::Hidden);
    for (const QString &name : unfinished)
        m_dir.remove(name);
    ownedTempFiles::removeAbandoned(m_dirPath, WritingPrefix);
}

void masterCache::removeOrphans()
{
    // Data files that no entry names: a process that ended between moving a
    // file into place and writing the index, or an index that was lost.
    // Files are moved into place only under the lock, which is held here.
    const QRegularExpression dataName(
        QStringLiteral("^cs([0-9a-f]{8})") + QRegularExpression::escape(m_dataSuffix) + QLatin1Char('$'));
    const QStringList files = m_dir.entryList(QDir::Files);
    for (const QString &name : files) {
        const QRegularExpressionMatch match = dataName.match(name);
        if (match.hasMatch() && !m_usedNumbers.contains(match.captured(1).toUInt(nullptr, 16)))
            m_dir.remove(name);
    }
}

QString masterCache::dataFileName(quint32 fileNumber) const
{
    return QStringLiteral("cs%1").arg(fileNumber, 8, 16, QLatin1Char('0')) + m_dataSuffix;
}

bool masterCache::parseIndex(QDataStream &in, QHash<QString, cacheEntry> &index, QList<quint32> &numbers)
{
    index.clear();
    numbers.clear();
    in.setVersion(StreamVersion);
    in >> index;
    // Read element by element: Qt's list reader reserves the stored count
    // up front, which a damaged file could make enormous.
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint32 number = 0;
        in >> number;
        numbers.append(number);
    }
    if (in.status() != QDataStream::Ok) {
        index.clear();
        numbers.clear();
        return false;
    }
    return true;
}

masterCache::indexStamp masterCache::currentStamp() const
{
    indexStamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(indexFilePath()).constData(), &info) == 0) {
        stamp.inode = quint64(info.st_ino);
        stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        stamp.size = qint64(info.st_size);
    }
    return stamp;
}

bool masterCache::loadIndex(QHash<QString, cacheEntry> &index, QList<quint32> &numbers)
{
    m_stamp = currentStamp();
    QFile file(indexFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    return parseIndex(in, index, numbers);
}

void masterCache::adopt(const QHash<QString, cacheEntry> &stored, const QList<quint32> &storedNumbers)
{
    QHash<QString, cacheEntry> index = stored;
    for (auto it = index.begin(); it != index.end();) {
        if (QFileInfo::exists(dataFilePath(it->fileNumber)))
            ++it;
        else
            it = index.erase(it);
    }

    // The numbers in use are exactly those of the entries; a damaged list
    // must not let a new key take over another key's file.
    QList<quint32> inUse;
    for (const cacheEntry &entry : std::as_const(index))
        inUse.append(entry.fileNumber);
    m_usedNumbers.clear();
    for (quint32 number : storedNumbers) {
        if (inUse.contains(number) && !m_usedNumbers.contains(number))
            m_usedNumbers.append(number);
    }
    for (quint32 number : std::as_const(inUse)) {
        if (!m_usedNumbers.contains(number))
            m_usedNumbers.append(number);
    }
    m_index = index;
}

void masterCache::readIndex()
{
    QHash<QString, cacheEntry> index;
    QList<quint32> stored;
    if (!loadIndex(index, stored)) {
        clearFiles();
        return;
    }
    adopt(index, stored);
    if (m_index.isEmpty())
        clearFiles();
}

void masterCache::refreshIndex()
{
    if (!m_valid || currentStamp() == m_stamp)
        return;
    QHash<QString, cacheEntry> index;
    QList<quint32> stored;
    if (loadIndex(index, stored))
        adopt(index, stored);
}

void masterCache::writeIndex()
{
    QSaveFile file(indexFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream out(&file);
    out.setVersion(StreamVersion);
    out << m_index << m_usedNumbers;
    if (out.status() == QDataStream::Ok)
        file.commit();
    else
        file.cancelWriting();
    m_stamp = currentStamp();
}

void masterCache::writeIndexOrClear()
{
    if (m_index.isEmpty())
        clearFiles();
    else
        writeIndex();
}

void masterCache::clearFiles()
{
    const QStringList files = m_dir.entryList(QDir::Files);
    for (const QString &name : files) {
        if (ownedTempFiles::isInUse(QFileInfo(m_dir, name)))
            continue;
        m_dir.remove(name);
    }
    m_index.clear();
    m_usedNumbers.clear();
    m_stamp = currentStamp();
}

void masterCache::clear()
{
    if (!m_valid)
        return;
    const lock held(lockFilePath());
    clearFiles();
}

void masterCache::dropEntry(const QString &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return;
    m_usedNumbers.removeOne(it->fileNumber);
    m_index.erase(it);
}

bool masterCache::contains(const QString &key)
{
    if (!m_valid)
        return false;
    refreshIndex();
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return false;
    if (!QFileInfo::exists(dataFilePath(it->fileNumber))) {
        dropEntry(key);
        return false;
    }
    return true;
}

bool masterCache::remove(const QString &key)
{
    if (!m_valid)
        return false;
    const lock held(lockFilePath());
    if (held.isLocked())
        readIndex();
    if (!contains(key))
        return false;
    QFile::remove(dataFilePath(m_index.value(key).fileNumber));
    dropEntry(key);
    // Other processes learn of it at once.
    if (held.isLocked())
        writeIndexOrClear();
    return true;
}

bool masterCache::readWith(const QString &key, const payloadReader &reader)
{
    if (!m_valid || !reader || !contains(key))
        return false;
    QFile file(dataFilePath(m_index.value(key).fileNumber));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(StreamVersion);
    reader(in);
    return in.status() == QDataStream::Ok;
}

void masterCache::purgeOldest()
{
    QStringList keys = m_index.keys();
    std::stable_sort(keys.begin(), keys.end(), [this](const QString &a, const QString &b) {
        return writtenEarlier(m_index.value(a).lastWrite, m_index.value(b).lastWrite);
    });
    const int n = std::min<int>(PurgeCount, int(keys.size()));
    for (int i = 0; i < n; ++i) {
        QFile::remove(dataFilePath(m_index.value(keys.at(i)).fileNumber));
        dropEntry(keys.at(i));
    }
}

masterCache::cacheEntry *masterCache::entryFor(const QString &key)
{
    const auto it = m_index.find(key);
    if (it != m_index.end())
        return &*it;
    if (m_index.size() >= MaxEntries)
        purgeOldest();

    for (int draw = 0; draw < MaxDraws; ++draw) {
        const quint32 number = m_numbers.nextFileNumber();
        // A file of that number that no entry names belongs to nobody; one
        // that another process is moving into place waits for the lock.
        if (m_usedNumbers.contains(number))
            continue;
        m_usedNumbers.append(number);
        cacheEntry entry;
        entry.fileNumber = number;
        return &*m_index.insert(key, entry);
    }
    return nullptr;
}

bool masterCache::writeWith(const QString &key, const payloadWriter &writer)
{
    if (!m_valid || !writer)
        return false;

    // Written outside the lock, to a file of this process's own: a crash or
    // a full disk leaves the earlier data file as it was.
    QTemporaryFile file(ownedTempFiles::nameTemplate(m_dirPath, WritingPrefix));
    if (!file.open())
        return false;
    QDataStream out(&file);
    out.setVersion(StreamVersion);
    writer(out);
    if (out.status() != QDataStream::Ok || !file.flush() || ::fsync(file.handle()) != 0)
        return false;

    QString fileName;
    if (!adoptFile(key, file.fileName(), fileName))
        return false;
    file.setAutoRemove(false);
    return true;
}

bool masterCache::adoptFile(const QString &key, const QString &filePath, QString &fileName)
{
    fileName.clear();
    if (!m_valid)
        return false;
    const lock held(lockFilePath());
    if (!held.isLocked())
        return false;
    // Another process may have changed the index since this one read it.
    readIndex();
    const bool hadEntry = m_index.contains(key);
    cacheEntry *entry = entryFor(key);
    if (!entry)
        return false;
    const bool moved = moveFile(filePath, dataFilePath(entry->fileNumber));
    if (moved) {
        entry->lastWrite = QDateTime::currentDateTime();
        fileName = dataFileName(entry->fileNumber);
    } else if (!hadEntry) {
        dropEntry(key);
    }
    writeIndexOrClear();
    return moved;
}

bool masterCache::reserveFile(const QString &key, QString &fileName)
{
    fileName.clear();
    if (!m_valid)
        return false;
    const lock held(lockFilePath());
    if (!held.isLocked())
        return false;
    readIndex();
    cacheEntry *entry = entryFor(key);
    if (!entry)
        return false;
    entry->lastWrite = QDateTime::currentDateTime();
    fileName = dataFileName(entry->fileNumber);
    writeIndex();
    return true;
}

bool masterCache::lookupFile(const QString &key, QString &fileName)
{
    fileName.clear();
    if (!contains(key))
        return false;
    fileName = dataFileName(m_index.value(key).fileNumber);
    return true;
}

void masterCache::markUsed(const QString &key)
{
    if (!contains(key))
        return;
    // A null time stands for now.
    ::utimensat(AT_FDCWD, QFile::encodeName(dataFilePath(m_index.value(key).fileNumber)).constData(), nullptr, 0);
}

qint64 masterCache::dataBytes()
{
    refreshIndex();
    qint64 total = 0;
    for (const cacheEntry &entry : std::as_const(m_index))
        total += QFileInfo(dataFilePath(entry.fileNumber)).size();
    return total;
}

void masterCache::evictToBudget(qint64 bytes, const QString &keep)
{
    if (!m_valid)
        return;
    const lock held(lockFilePath());
    if (!held.isLocked())
        return;
    readIndex();

    struct usage {
        QString key;
        QDateTime used;
        qint64 size;
    };
    std::vector<usage> files;
    qint64 total = 0;
    for (auto it = m_index.cbegin(); it != m_index.cend(); ++it) {
        const QFileInfo info(dataFilePath(it->fileNumber));
        files.push_back({ it.key(), info.lastModified(), info.size() });
        total += info.size();
    }
    if (total <= bytes)
        return;
    std::sort(files.begin(), files.end(), [](const usage &a, const usage &b) { return a.used < b.used; });
    for (const usage &file : files) {
        if (total <= bytes)
            break;
        if (file.key == keep)
            continue;
        QFile::remove(dataFilePath(m_index.value(file.key).fileNumber));
        dropEntry(file.key);
        total -= file.size;
    }
    writeIndexOrClear();
}
