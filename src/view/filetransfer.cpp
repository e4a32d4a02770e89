#include "view/filetransfer.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace fileTransfer
{

QString freeName(const QFileInfo &file, const QDir &folder)
{
    const QString name = file.fileName();
    if (!folder.exists(name))
        return name;
    const QString base = file.baseName();
    const QString suffix = file.completeSuffix();
    for (int i = 2; i < 100; ++i) {
        const QString candidate = base + QLatin1Char('_') + QString::number(i) + QLatin1Char('.') + suffix;
        if (!folder.exists(candidate))
            return candidate;
    }
    return QString();
}

outcome copyFile(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return outcome::Failed;
    QFile out(destination);
    // NewOnly creates the file exclusively: a file that appeared after the
    // free-name check is never truncated.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QFileInfo::exists(destination) ? outcome::Exists : outcome::Failed;

    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            ok = false;
            break;
        }
    }
    ok = ok && out.flush() && out.size() == in.size();
    if (ok) {
        // The date order of the map reads the modification time.
        out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
        out.setPermissions(in.permissions());
    }
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
        QFile::remove(destination);
        return outcome::Failed;
    }
    return outcome::Done;
}

outcome copyThenRemove(const QString &source, const QString &destination)
{
    const outcome copied = copyFile(source, destination);
    if (copied != outcome::Done)
        return copied;
    if (QFileInfo(destination).size() != QFileInfo(source).size() || !QFile::remove(source)) {
        // The source stays; so must nothing else.
        QFile::remove(destination);
        return outcome::Failed;
    }
    return outcome::Done;
}

outcome moveFile(const QString &source, const QString &destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return outcome::Done;
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system without RENAME_NOREPLACE: a hard link also refuses an
        // existing name, and removing the old name completes the move.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0)
                return outcome::Done;
            ::unlink(to.constData());
            return outcome::Failed;
        }
        error = errno;
        if (error != EXDEV && error != EPERM && error != ENOTSUP)
            return error == EEXIST ? outcome::Exists : outcome::Failed;
        return copyThenRemove(source, destination);
    }
    if (error == EEXIST)
        return outcome::Exists;
    if (error == EXDEV)
        return copyThenRemove(source, destination);
    return outcome::Failed;
}

} // namespace fileTransfer
