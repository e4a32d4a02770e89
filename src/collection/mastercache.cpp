#include "collection/mastercache.h"

#include "collection/cacheroot.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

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

} // namespace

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

    const QString root = cacheRootPath();
    m_dirPath = root + QLatin1Char('/') + name + QLatin1Char('/');
    if (root.isEmpty())
        return false;
    if (!QFileInfo(m_dirPath).isDir()) {
        // The per-user cache location may not exist yet.
        if (!QDir().mkpath(root) || !QDir(root).mkdir(name))
            return false;
    }
    const QFileInfo dirInfo(m_dirPath);
    if (!dirInfo.isDir() || !dirInfo.isReadable() || !dirInfo.isExecutable())
        return false;
    m_dir = QDir(m_dirPath);

    m_dataSuffix = QLatin1Char('.') + dataExtension;
    m_indexFileName = QStringLiteral("mastercache.") + indexExtension;
    m_valid = true;
    removeUnfinishedWrites();
    readIndex();
    return true;
}

void masterCache::removeUnfinishedWrites()
{
    // The temporary files of writes that a crash cut short: the file's name
    // followed by a dot and six characters.
    const QStringList unfinished
        = m_dir.entryList({ QStringLiteral("cs????????") + m_dataSuffix + QStringLiteral(".??????"),
                              m_indexFileName + QStringLiteral(".??????") },
            QDir::Files | QDir::Hidden);
    for (const QString &name : unfinished)
        m_dir.remove(name);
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

void masterCache::readIndex()
{
    QFile file(indexFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        clear();
        return;
    }
    QDataStream in(&file);
    QHash<QString, cacheEntry> index;
    QList<quint32> stored;
    if (!parseIndex(in, index, stored)) {
        clear();
        return;
    }

    for (auto it = index.begin(); it != index.end();) {
        if (QFileInfo::exists(dataFilePath(it->fileNumber)))
            ++it;
        else
            it = index.erase(it);
    }
    if (index.isEmpty()) {
        clear();
        return;
    }

    // The numbers in use are exactly those of the entries; a damaged list
    // must not let a new key take over another key's file.
    QList<quint32> inUse;
    for (const cacheEntry &entry : std::as_const(index))
        inUse.append(entry.fileNumber);
    m_usedNumbers.clear();
    for (quint32 number : std::as_const(stored)) {
        if (inUse.contains(number) && !m_usedNumbers.contains(number))
            m_usedNumbers.append(number);
    }
    for (quint32 number : std::as_const(inUse)) {
        if (!m_usedNumbers.contains(number))
            m_usedNumbers.append(number);
    }
    m_index = index;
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
}

void masterCache::clear()
{
    if (!m_valid)
        return;
    const QStringList files = m_dir.entryList(QDir::Files);
    for (const QString &name : files)
        m_dir.remove(name);
    m_index.clear();
    m_usedNumbers.clear();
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
    if (!m_valid || m_index.isEmpty())
        return false;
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
    if (!contains(key))
        return false;
    QFile::remove(dataFilePath(m_index.value(key).fileNumber));
    dropEntry(key);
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
    const bool hadFile = contains(key);
    cacheEntry *entry = entryFor(key);
    if (!entry)
        return false;

    // Written beside the data file and renamed over it only when complete: a
    // crash or a full disk leaves the earlier file as it was.
    QSaveFile file(dataFilePath(entry->fileNumber));
    bool written = false;
    if (file.open(QIODevice::WriteOnly)) {
        QDataStream out(&file);
        out.setVersion(StreamVersion);
        writer(out);
        written = out.status() == QDataStream::Ok && file.commit();
        if (!written)
            file.cancelWriting();
    }
    if (written)
        entry->lastWrite = QDateTime::currentDateTime();
    else if (!hadFile)
        dropEntry(key);

    if (m_index.isEmpty())
        clear();
    else
        writeIndex();
    return written;
}

bool masterCache::reserveFile(const QString &key, QString &fileName)
{
    fileName.clear();
    if (!m_valid)
        return false;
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
