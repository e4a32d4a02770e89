#include "record/storedpicture.h"

#include <cerrno>
#include <unistd.h>

std::shared_ptr<const pictureFile> pictureFile::adopt(int descriptor)
{
    if (descriptor < 0)
        return nullptr;
    return std::shared_ptr<const pictureFile>(new pictureFile(descriptor));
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
        if (got <= 0)
            return QByteArray();
        done += got;
    }
    return bytes;
}
