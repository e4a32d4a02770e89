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

QImage pictureCache::picture(const QByteArray &jpeg)
{
    if (jpeg.isEmpty())
        return QImage();
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_index.constFind(jpeg.constData());
        if (found != m_index.constEnd()) {
            m_entries.splice(m_entries.begin(), m_entries, *found);
            return (*found)->picture;
        }
    }

    // Decoded outside the lock: painting and loading threads must not queue
    // behind one another's decodes.
    const QImage picture = decode(jpeg);
    QMutexLocker lock(&m_mutex);
    if (!m_index.contains(jpeg.constData()))
        insertLocked(jpeg, picture);
    return picture;
}

void pictureCache::insert(const QByteArray &jpeg, const QImage &picture)
{
    if (jpeg.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(jpeg.constData());
    if (found != m_index.constEnd()) {
        m_bytes -= (*found)->picture.sizeInBytes();
        m_entries.erase(*found);
        m_index.erase(found);
    }
    insertLocked(jpeg, picture);
}

void pictureCache::insertLocked(const QByteArray &jpeg, const QImage &picture)
{
    const qint64 bytes = picture.sizeInBytes();
    if (bytes > m_capacity)
        return;
    trimTo(m_capacity - bytes);
    m_entries.push_front(entry { jpeg, picture });
    m_index.insert(jpeg.constData(), m_entries.begin());
    m_bytes += bytes;
}

void pictureCache::trimTo(qint64 bytes)
{
    while (m_bytes > bytes && !m_entries.empty()) {
        const entry &oldest = m_entries.back();
        m_bytes -= oldest.picture.sizeInBytes();
        m_index.remove(oldest.jpeg.constData());
        m_entries.pop_back();
    }
}

void pictureCache::setCapacity(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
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
    return !jpeg.isEmpty() && m_index.contains(jpeg.constData());
}

void pictureCache::remove(const QByteArray &jpeg)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(jpeg.constData());
    if (jpeg.isEmpty() || found == m_index.constEnd())
        return;
    m_bytes -= (*found)->picture.sizeInBytes();
    m_entries.erase(*found);
    m_index.erase(found);
}

void pictureCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_index.clear();
    m_entries.clear();
    m_bytes = 0;
}
