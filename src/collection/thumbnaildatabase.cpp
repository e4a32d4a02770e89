#include "collection/thumbnaildatabase.h"

#include "collection/mastercache.h"

#include <QDataStream>
#include <QFileDevice>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

static_assert(thumbnailDatabase::RecordStreamVersion == QDataStream::Qt_4_2, "the record format is fixed");

QDataStream &operator<<(QDataStream &out, const thumbnailDatabase &database)
{
    out << thumbnailDatabase::Magic << thumbnailDatabase::FormatVersion;
    // The two header numbers are plain quint32, the same bytes at any stream version, so the
    // reader can check them before it sets this one.
    out.setVersion(thumbnailDatabase::RecordStreamVersion);
    out << quint32(database.records.size());
    for (auto it = database.records.constBegin(); it != database.records.constEnd(); ++it)
        out << it.key() << it.value();
    return out;
}

namespace
{

void readDatabase(QDataStream &in, thumbnailDatabase &database, const std::shared_ptr<const pictureFile> &file)
{
    database.records.clear();
    database.formatVersion = thumbnailDatabase::FormatVersion;
    quint32 magic = 0;
    in >> magic;
    if (magic != thumbnailDatabase::Magic)
        return;
    quint32 formatVersion = 0;
    in >> formatVersion;
    if (formatVersion < thumbnailDatabase::OldestReadableVersion || formatVersion > thumbnailDatabase::FormatVersion)
        return;
    database.formatVersion = formatVersion;

    in.setVersion(thumbnailDatabase::RecordStreamVersion);
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString key;
        thumbnail record;
        in >> key;
        thumbnail::read(in, record, file);
        if (in.status() == QDataStream::Ok)
            database.records.emplace(std::move(key), std::move(record));
    }
    if (in.status() != QDataStream::Ok)
        database.records.clear();
}

} // namespace

QDataStream &operator>>(QDataStream &in, thumbnailDatabase &database)
{
    readDatabase(in, database, nullptr);
    return in;
}

namespace
{

// A descriptor of its own for the records of a database file (the cache
// closes the file it read), or -1. Databases keep at most half of the
// descriptors the process may have: the decoders need the rest, and a load of
// very many folders keeps the bytes of the later ones in memory instead.
int descriptorForRecords(const QFileDevice &device)
{
    struct rlimit limits;
    const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &limits) == 0 ? limits.rlim_cur : rlim_t(1024);
    const int descriptor = ::fcntl(device.handle(), F_DUPFD_CLOEXEC, 0);
    if (descriptor >= 0 && rlim_t(descriptor) >= limit / 2) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

bool thumbnailDatabase::readFrom(masterCache &cache, const QString &key)
{
    return cache.readWith(key, [this](QDataStream &in) {
        const auto *device = qobject_cast<const QFileDevice *>(in.device());
        const std::shared_ptr<const pictureFile> file
            = device ? pictureFile::adopt(descriptorForRecords(*device)) : nullptr;
        readDatabase(in, *this, file);
    });
}
