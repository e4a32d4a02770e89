/*
 * Wraps an open descriptor whose bytes are read by offset and closed when the last shared owner
 * lets go. append() returns the offset that read() later takes, and both pass it to the system
 * call, so threads share no file position. adopt() gives out a const file, so append() is only for
 * those from scratch().
 */
#include "record/storedpicture.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

std::shared_ptr<const pictureFile> pictureFile::adopt(int descriptor)
{
    if (descriptor < 0)
        return nullptr;
    return std::shared_ptr<const pictureFile>(new pictureFile(descriptor));
}

std::shared_ptr<pictureFile> pictureFile::scratch(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    int descriptor = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // A file system without nameless files: a named one, unlinked at once.
        QByteArray name = path + "/scratch-XXXXXX";
        descriptor = ::mkostemp(name.data(), O_CLOEXEC);
        if (descriptor >= 0)
            ::unlink(name.constData());
    }
    if (descriptor < 0)
        return nullptr;
    return std::shared_ptr<pictureFile>(new pictureFile(descriptor));
}

qint64 pictureFile::append(const QByteArray &bytes)
{
    const qint64 offset = m_end;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put
            = ::pwrite(m_descriptor, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        // m_end has not moved yet, so the next append() writes over whatever part of these bytes
        // reached the file.
        if (put <= 0)
            return -1;
        done += put;
    }
    m_end += done;
    return offset;
}

pictureFile::pictureFile(int descriptor)
    : m_descriptor(descriptor)
{
}

pictureFile::~pictureFile()
{
    ::close(m_descriptor);
}

QByteArray pictureFile::read(qint64 offset, qint32 length) const
{
    if (length <= 0 || offset < 0)
        return QByteArray();
    QByteArray bytes(length, Qt::Uninitialized);
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(m_descriptor, bytes.data() + done, size_t(length - done), off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file. The part already read is dropped, so a caller gets all
        // the bytes or none.
        if (got <= 0)
            return QByteArray();
        done += got;
    }
    return bytes;
}
