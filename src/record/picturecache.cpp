/*
 * Keeps decoded pictures in memory up to a limit in bytes, dropping the least recently used first.
 * m_entries holds them with the latest in front, m_index maps a key to its place in that list, and
 * m_bytes is the sum of their sizes; the three must change together. Overloads of usable, bytesOf,
 * keyOf and entryOf let the same templates serve JPEG bytes and stored pictures. The functions
 * ending in Locked and trimTo take no lock themselves: their callers hold m_mutex.
 */
#include "record/picturecache.h"

#include <QMutexLocker>

#include <algorithm>

pictureCache &pictureCache::instance()
{
    static pictureCache cache;
    return cache;
}

pictureCache::pictureCache() = default;

QImage pictureCache::decode(const QByteArray &jpeg)
{
    QImage picture = QImage::fromData(jpeg, "JPG");
    // A grey-scale JPEG decodes to 8 bits; the rest of the program reads
    // 32-bit pixels only.
    if (!picture.isNull() && picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        picture.convertTo(QImage::Format_RGB32);
    return picture;
}

namespace
{

bool usable(const QByteArray &jpeg)
{
    return !jpeg.isEmpty();
}

bool usable(const storedPicture &stored)
{
    return stored.isValid();
}

QByteArray bytesOf(const QByteArray &jpeg)
{
    return jpeg;
}

QByteArray bytesOf(const storedPicture &stored)
{
    return stored.read();
}

} // namespace

pictureCache::entry pictureCache::entryOf(const QByteArray &jpeg, const QImage &picture)
{
    return entry { jpeg, nullptr, keyOf(jpeg), picture };
}

pictureCache::entry pictureCache::entryOf(const storedPicture &stored, const QImage &picture)
{
    return entry { QByteArray(), stored.file, keyOf(stored), picture };
}

bool pictureCache::findLocked(const key &id, QImage &picture)
{
    const auto found = m_index.constFind(id);
    if (found == m_index.constEnd())
        return false;
    // Moves the entry to the front as the latest used. splice keeps list iterators valid, so
    // m_index needs no update.
    m_entries.splice(m_entries.begin(), m_entries, *found);
    picture = (*found)->picture;
    return true;
}

void pictureCache::eraseLocked(const key &id)
{
    const auto found = m_index.constFind(id);
    if (found == m_index.constEnd())
        return;
    // The index entry goes last, since found is still needed to reach the list entry.
    m_bytes -= (*found)->picture.sizeInBytes();
    m_entries.erase(*found);
    m_index.erase(found);
}

template<typename Source> QImage pictureCache::pictureOf(const Source &source)
{
    if (!usable(source))
        return QImage();
    QImage picture;
    {
        QMutexLocker lock(&m_mutex);
        if (findLocked(keyOf(source), picture))
            return picture;
    }

    // Read and decoded outside the lock: painting and loading threads must
    // not queue behind one another's decodes.
    const QByteArray jpeg = bytesOf(source);
    // A failed read is not cached, so the next request tries again.
    if (jpeg.isEmpty())
        return QImage();
    picture = decode(jpeg);
    QMutexLocker lock(&m_mutex);
    // Another thread may have decoded the same source meanwhile. Its entry stays; a second one
    // would leave a list entry without an index and count its bytes twice.
    if (!m_index.contains(keyOf(source)))
        insertLocked(entryOf(source, picture));
    return picture;
}

template<typename Source> void pictureCache::insertOf(const Source &source, const QImage &picture)
{
    if (!usable(source))
        return;
    QMutexLocker lock(&m_mutex);
    // An old picture under this key goes first, so insert replaces it, whereas pictureOf keeps
    // what it finds.
    eraseLocked(keyOf(source));
    insertLocked(entryOf(source, picture));
}

QImage pictureCache::picture(const QByteArray &jpeg)
{
    return pictureOf(jpeg);
}

QImage pictureCache::picture(const storedPicture &stored)
{
    return pictureOf(stored);
}

void pictureCache::insert(const QByteArray &jpeg, const QImage &picture)
{
    insertOf(jpeg, picture);
}

void pictureCache::insert(const storedPicture &stored, const QImage &picture)
{
    insertOf(stored, picture);
}

void pictureCache::insertLocked(entry &&item)
{
    const qint64 bytes = item.picture.sizeInBytes();
    // A picture larger than the whole cache is left out rather than pushing out everything else.
    if (bytes > m_capacity)
        return;
    // Room is made before adding: with a capacity of 100 and a picture of 30 bytes, the rest is
    // trimmed to 70 at most.
    trimTo(m_capacity - bytes);
    // Copied because item is moved from in the next step.
    const key id = item.id;
    m_entries.push_front(std::move(item));
    m_index.insert(id, m_entries.begin());
    m_bytes += bytes;
}

void pictureCache::trimTo(qint64 bytes)
{
    while (m_bytes > bytes && !m_entries.empty()) {
        // A reference into the last node, so pop_back has to come after its last use.
        const entry &oldest = m_entries.back();
        m_bytes -= oldest.picture.sizeInBytes();
        m_index.remove(oldest.id);
        m_entries.pop_back();
    }
}

void pictureCache::setCapacity(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    // A negative limit counts as 0. A lower limit takes effect at once, not at the next insert.
    m_capacity = std::max<qint64>(bytes, 0);
    trimTo(m_capacity);
}

qint64 pictureCache::capacity() const
{
    QMutexLocker lock(&m_mutex);
    return m_capacity;
}

qint64 pictureCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

int pictureCache::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

bool pictureCache::contains(const QByteArray &jpeg) const
{
    QMutexLocker lock(&m_mutex);
    // Only looks: unlike picture, it does not make the entry the latest used.
    return usable(jpeg) && m_index.contains(keyOf(jpeg));
}

bool pictureCache::contains(const storedPicture &stored) const
{
    QMutexLocker lock(&m_mutex);
    return usable(stored) && m_index.contains(keyOf(stored));
}

void pictureCache::remove(const QByteArray &jpeg)
{
    QMutexLocker lock(&m_mutex);
    if (usable(jpeg))
        eraseLocked(keyOf(jpeg));
}

void pictureCache::remove(const storedPicture &stored)
{
    QMutexLocker lock(&m_mutex);
    if (usable(stored))
        eraseLocked(keyOf(stored));
}

void pictureCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
}
