#pragma once

#include "record/storedpicture.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>

#include <list>
#include <utility>

// Full thumbnails decoded from the JPEG bytes their records keep, shared by
// every thread. The least recently used pictures are dropped once the decoded
// pixels would exceed the capacity; a picture larger than the whole capacity
// is decoded but not kept.
class pictureCache
{
public:
    // Room for every cell of a full screen drawn from camera photos' 500 x 375
    // pictures, and for thousands of 128-pixel ones.
    static constexpr qint64 DefaultCapacityMegabytes = 512;

    static pictureCache &instance();

    pictureCache();
    pictureCache(const pictureCache &) = delete;
    pictureCache &operator=(const pictureCache &) = delete;

    // The decoded picture of the bytes, from the cache or decoded now.
    QImage picture(const QByteArray &jpeg);
    // The same for bytes kept in a file, read when they are not cached; null
    // when they cannot be read.
    QImage picture(const storedPicture &stored);

    // Keeps a picture made while the bytes were encoded from it, until it is
    // the least recently used; afterwards the bytes are decoded.
    void insert(const QByteArray &jpeg, const QImage &picture);
    void insert(const storedPicture &stored, const QImage &picture);

    void setCapacity(qint64 bytes);
    qint64 capacity() const;
    // Bytes of decoded pixels held.
    qint64 size() const;
    int count() const;
    bool contains(const QByteArray &jpeg) const;
    bool contains(const storedPicture &stored) const;
    void remove(const QByteArray &jpeg);
    void remove(const storedPicture &stored);
    void clear();

    // Decodes stored JPEG bytes as the thumbnail database always has: Qt's
    // reader, 32-bit pixels.
    static QImage decode(const QByteArray &jpeg);

private:
    // Bytes in memory are found by their address, bytes in a file by the
    // file and their offset.
    using key = std::pair<const void *, qint64>;
    static key keyOf(const QByteArray &jpeg) { return key(jpeg.constData(), -1); }
    static key keyOf(const storedPicture &stored) { return key(stored.file.get(), stored.offset); }

    struct entry {
        // Keep the bytes or their file, and so the address the entry is
        // found by, alive.
        QByteArray jpeg;
        std::shared_ptr<const pictureFile> file;
        key id;
        QImage picture;
    };
    using entryList = std::list<entry>;

    static entry entryOf(const QByteArray &jpeg, const QImage &picture);
    static entry entryOf(const storedPicture &stored, const QImage &picture);
    // The same steps for bytes in memory and bytes in a file.
    template<typename Source> QImage pictureOf(const Source &source);
    template<typename Source> void insertOf(const Source &source, const QImage &picture);

    void trimTo(qint64 bytes);
    void insertLocked(entry &&item);
    bool findLocked(const key &id, QImage &picture);
    void eraseLocked(const key &id);

    mutable QMutex m_mutex;
    entryList m_entries; // most recently used first
    QHash<key, entryList::iterator> m_index;
    qint64 m_bytes = 0;
    qint64 m_capacity = DefaultCapacityMegabytes * 1024 * 1024;
};
