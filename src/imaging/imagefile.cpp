/*
 * Reads files whole and records the identity, size and times they had. openRegular turns a path
 * into a descriptor of a regular file; probe and readAll both go through it and close that
 * descriptor before they return. readAll compares the state before the read, after it and under
 * the name, and starts over when they differ. The only shared variable is the read observer, which
 * is atomic.
 */
#include "imaging/imagefile.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::atomic<imageFile::readObserver> observer { nullptr };

// Attempts at reading a file that keeps changing.
constexpr int ReadAttempts = 3;
// Upper bound of a single read, 65536 bytes.
constexpr qint64 ReadChunk = 1 << 16;

qint64 nanoseconds(const timespec &time)
{
    // Also holds before 1970, as tv_nsec counts forward: half a second before the epoch is -1 s
    // plus 500000000 ns, giving -500000000.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

fileState fromStat(const struct stat &info)
{
    fileState state;
    state.device = quint64(info.st_dev);
    state.inode = quint64(info.st_ino);
    state.size = qint64(info.st_size);
    state.modifiedNs = nanoseconds(info.st_mtim);
    state.changedNs = nanoseconds(info.st_ctim);
    return state;
}

void closeQuietly(int fd)
{
    // Linux releases the descriptor even when close reports EINTR.
    ::close(fd);
}

// Reads to the end of the file; false on a read error.
bool readToEnd(int fd, qint64 expected, QByteArray &bytes, imageFile::status &why)
{
    // A repeated attempt passes the same array, so what an earlier one read must go first.
    bytes.clear();
    bytes.reserve(qsizetype(std::min(expected, imageFile::MaxBytes)) + 1);
    for (;;) {
        // Allows one byte beyond MaxBytes: a file of exactly MaxBytes still gets a last read that
        // returns 0, while one byte more leaves no room and ends as TooLarge.
        const qint64 room = std::min(ReadChunk, imageFile::MaxBytes + 1 - qint64(bytes.size()));
        if (room <= 0) {
            why = imageFile::status::TooLarge;
            return false;
        }
        const qsizetype start = bytes.size();
        // Grows by the full room, then shrinks to what arrived. A file of 100000 bytes typically
        // takes reads of 65536, 34464 and 0; only the 0 ends the loop, so short reads do no harm.
        bytes.resize(start + qsizetype(room));
        const ssize_t got = ::read(fd, bytes.data() + start, size_t(room));
        if (got < 0 && errno == EINTR) {
            bytes.resize(start);
            continue;
        }
        if (got < 0) {
            why = imageFile::status::ReadFailed;
            return false;
        }
        bytes.resize(start + qsizetype(got));
        if (got == 0)
            return true;
    }
}

} // namespace

bool fileState::operator==(const fileState &other) const
{
    // Two invalid states are equal too, so equality alone does not prove that a file was seen.
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs
        && changedNs == other.changedNs;
}

namespace imageFile
{

// On success the caller owns the descriptor and must close it; failures after open close it here.
int openRegular(const char *path, status *why)
{
    auto fail = [why](status reason) {
        if (why)
            *why = reason;
        return -1;
    };
    if (!path)
        return fail(status::OpenFailed);
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    int fd = -1;
    do
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? status::Missing : status::OpenFailed);
    struct stat info {
    };
    if (::fstat(fd, &info) != 0) {
        closeQuietly(fd);
        return fail(status::OpenFailed);
    }
    // Checked on the descriptor, not the path, so the name cannot come to mean another file
    // between check and use.
    if (!S_ISREG(info.st_mode)) {
        closeQuietly(fd);
        return fail(status::NotRegular);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        closeQuietly(fd);
        return fail(status::OpenFailed);
    }
    if (why)
        *why = status::Ok;
    return fd;
}

fileState stateOf(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return fileState();
    return fromStat(info);
}

bool stateOfEntry(const QString &path, fileState &state, bool &isLink)
{
    state = fileState();
    isLink = false;
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // A link counts as success, with isLink set and the state left invalid.
    isLink = S_ISLNK(info.st_mode);
    if (!isLink)
        state = fromStat(info);
    return true;
}

status probe(const QString &path, fileState &state)
{
    state = fileState();
    status why = status::Ok;
    const int fd = openRegular(QFile::encodeName(path).constData(), &why);
    if (fd < 0)
        return why;
    state = stateOf(fd);
    closeQuietly(fd);
    return state.isValid() ? status::Ok : status::OpenFailed;
}

status readAll(const QString &path, QByteArray &bytes, fileState &state)
{
    const QByteArray nativePath = QFile::encodeName(path);
    state = fileState();
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        status why = status::Ok;
        const int fd = openRegular(nativePath.constData(), &why);
        if (fd < 0)
            return why;
        const fileState before = stateOf(fd);
        if (!before.isValid()) {
            closeQuietly(fd);
            return status::OpenFailed;
        }
        if (before.size > MaxBytes) {
            closeQuietly(fd);
            state = before;
            return status::TooLarge;
        }
        // Loaded once per attempt, so both calls reach the same function even if the observer is
        // replaced meanwhile.
        const readObserver notify = observer.load();
        if (notify)
            notify(path, true);
        const bool read = readToEnd(fd, before.size, bytes, why);
        if (notify)
            notify(path, false);
        const fileState after = stateOf(fd);
        closeQuietly(fd);
        // Grown past the limit while it was read: it changed.
        if (!read && why == status::TooLarge)
            continue;
        // A read error is final; only a changed file is tried again.
        if (!read) {
            bytes.clear();
            return why;
        }
        // Still the same file under the same name, untouched since it was opened.
        struct stat now {
        };
        // The descriptor keeps pointing at the old file after a rename over its name, so the name
        // is looked up again; a replacement shows up as another inode.
        const bool unchanged = after.isValid() && after == before && qint64(bytes.size()) == after.size
            && ::stat(nativePath.constData(), &now) == 0 && fromStat(now) == after;
        if (unchanged) {
            state = after;
            return status::Ok;
        }
    }
    bytes.clear();
    return status::Changed;
}

void setReadObserver(readObserver notify)
{
    observer.store(notify);
}

} // namespace imageFile
