#pragma once

// What the tests of loads and arrangements share: a temporary root with a copy
// of the test photos, folders holding the first photos of it, a cache folder of
// its own for each fresh start, and looks at the working set's map.

#include "collection/workingset.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutexLocker>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

class photoFolders
{
public:
    // Copies the test photos under the root; false when that failed.
    bool init()
    {
        m_photos = m_root.filePath(QStringLiteral("photos"));
        return m_root.isValid() && testsupport::copyFiles(testsupport::photosDir(), m_photos).size() == 37;
    }
    QString photos() const { return m_photos; }
    QString path(const QString &name) const { return m_root.filePath(name); }
    // A cache root of its own for whatever is created from now on.
    void freshCache() { testsupport::useCacheDir(m_root.filePath(QStringLiteral("cache%1").arg(++m_caches))); }
    // A folder under the root with the first `count` photos by name.
    QString folder(const QString &name, int count) const
    {
        const QString folder = m_root.filePath(name);
        QDir().mkpath(folder);
        const QStringList photos = QDir(m_photos).entryList(QDir::Files, QDir::Name).mid(0, count);
        for (const QString &photo : photos)
            QFile::copy(m_photos + QLatin1Char('/') + photo, folder + QLatin1Char('/') + photo);
        return folder;
    }

private:
    QTemporaryDir m_root;
    QString m_photos;
    int m_caches = 0;
};

namespace loadFixture
{

inline QSet<QString> setOf(const QString &path)
{
    return QSet<QString> { path };
}

inline QMap<QString, QPoint> positionsOf(workingSet &set)
{
    QMutexLocker lock(&set.listMutex);
    QMap<QString, QPoint> cells;
    for (const thumbnail &t : set.allThumbs)
        cells.insert(t.fileInfo.absoluteFilePath(), QPoint(t.gridX, t.gridY));
    return cells;
}

// Each record sits in mapGrid at its own position, and no two share a cell.
inline bool mapShowsPositions(workingSet &set)
{
    QMutexLocker lock(&set.listMutex);
    QSet<QPair<int, int>> used;
    for (thumbnail &t : set.allThumbs) {
        if (t.gridX < 0 || t.gridY < 0 || unsigned(t.gridX) >= set.mapSide || unsigned(t.gridY) >= set.mapSide)
            return false;
        if (set.mapCell(unsigned(t.gridX), unsigned(t.gridY)) != &t)
            return false;
        used.insert({ t.gridX, t.gridY });
    }
    return size_t(used.size()) == set.allThumbs.size();
}

// Counts a signal on the context's thread, queued: after the receivers
// connected directly have reacted to it.
template<typename Sender, typename Signal> std::shared_ptr<int> countOf(Sender *sender, Signal signal, QObject *context)
{
    auto count = std::make_shared<int>(0);
    QObject::connect(
        sender, signal, context, [count] { ++*count; }, Qt::QueuedConnection);
    return count;
}

} // namespace loadFixture
