/*
 * Copies or moves files into a folder and refuses to overwrite what is there. batch::transfer()
 * picks a free name, runs copyFile() or moveFile() and adds up the outcomes. The free name is a
 * first guess, since another program may take it in the meantime; the refusal itself lies in the
 * exclusive create, rename or link. moveFile() tries the cheap ways first and ends in
 * copyThenRemove() where those cannot work.
 */
#include "view/filetransfer.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace fileTransfer
{

namespace
{

result done()
{
    return { outcome::Done, QString() };
}

result fromErrno(int error)
{
    return { error == EEXIST ? outcome::Exists : outcome::Failed, qt_error_string(error) };
}

} // namespace

QString freeName(const QFileInfo &file, const QDir &folder)
{
    const QString name = file.fileName();
    if (!folder.exists(name))
        return name;
    // The name is split at its first dot, so the number goes before all suffixes: photo.orig.jpg
    // becomes photo_2.orig.jpg.
    const QString base = file.baseName();
    const QString suffix = file.completeSuffix();
    for (int i = 2; i < 100; ++i) {
        const QString candidate = base + QLatin1Char('_') + QString::number(i) + QLatin1Char('.') + suffix;
        if (!folder.exists(candidate))
            return candidate;
    }
    return QString();
}

result copyFile(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return { outcome::Failed, in.errorString() };
    QFile out(destination);
    // NewOnly creates the file exclusively: a file that appeared after the
    // free-name check is never truncated.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // A failed open does not tell a taken name from other trouble, so the name is looked up to
        // report Exists rather than Failed.
        if (QFileInfo::exists(destination))
            return fromErrno(EEXIST);
        return { outcome::Failed, out.errorString() };
    }

    QString error;
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0) {
            error = in.errorString();
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer, n) != n) {
            error = out.errorString();
            break;
        }
    }
    // QFile buffers writes; flushing here brings out a late error, such as a full disk, before the
    // copy is judged.
    if (error.isEmpty() && !out.flush())
        error = out.errorString();
    // Any mismatch fails the copy, also when the source grew or shrank while it was read.
    if (error.isEmpty() && out.size() != in.size())
        error = QCoreApplication::translate("fileTransfer", "The copy is shorter than the file");
    if (error.isEmpty()) {
        // The date order of the map reads the modification time.
        out.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
        out.setPermissions(in.permissions());
    }
    out.close();
    // close() returns nothing, so a failure in it shows only through error().
    if (error.isEmpty() && out.error() != QFileDevice::NoError)
        error = out.errorString();
    if (!error.isEmpty()) {
        // The exclusive open succeeded, so the file removed here is the one this call created.
        QFile::remove(destination);
        return { outcome::Failed, error };
    }
    return done();
}

result copyThenRemove(const QString &source, const QString &destination)
{
    const result copied = copyFile(source, destination);
    if (copied.state != outcome::Done)
        return copied;
    // Sizes are compared once more by path, after the copy is closed, because the next step gives
    // up the original.
    if (QFileInfo(destination).size() != QFileInfo(source).size()) {
        QFile::remove(destination);
        return { outcome::Failed, QCoreApplication::translate("fileTransfer", "The copy is shorter than the file") };
    }
    QFile original(source);
    if (!original.remove()) {
        // The source stays; so must nothing else.
        const QString error = original.errorString();
        QFile::remove(destination);
        return { outcome::Failed, error };
    }
    return done();
}

result moveFile(const QString &source, const QString &destination)
{
    // The system calls take the file name as bytes in the system's encoding.
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return done();
    // errno is saved at once, since later calls may overwrite it.
    int error = errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system without RENAME_NOREPLACE: a hard link also refuses an
        // existing name, and removing the old name completes the move.
        if (::link(from.constData(), to.constData()) == 0) {
            if (::unlink(from.constData()) == 0)
                return done();
            // Saved before the unlink below, which takes the new name away again and can change
            // errno.
            error = errno;
            ::unlink(to.constData());
            return fromErrno(error);
        }
        error = errno;
        // These three mean that a hard link cannot be made here, so copying is still worth a try.
        // Others, such as EEXIST for a taken name, are final.
        if (error != EXDEV && error != EPERM && error != ENOTSUP)
            return fromErrno(error);
        return copyThenRemove(source, destination);
    }
    if (error == EXDEV)
        return copyThenRemove(source, destination);
    return fromErrno(error);
}

batch::batch(mode how, const QString &destination)
    : m_mode(how)
    , m_destination(destination)
{
}

bool batch::transfer(const QFileInfo &file)
{
    const QString name = freeName(file, m_destination);
    if (name.isEmpty()) {
        fail(file,
            QCoreApplication::translate("fileTransfer", "Every name from %1 to %2 is taken in the destination")
                .arg(file.fileName(), file.baseName() + QStringLiteral("_99.") + file.completeSuffix()));
        return false;
    }
    const QString target = m_destination.absoluteFilePath(name);
    const result outcomeOf
        = m_mode == mode::Move ? moveFile(file.absoluteFilePath(), target) : copyFile(file.absoluteFilePath(), target);
    if (outcomeOf.state != outcome::Done) {
        // A name taken since freeName() counts as a failure as well; no second name is tried.
        fail(file, outcomeOf.error);
        return false;
    }
    ++m_done;
    if (name != file.fileName()) {
        if (m_renamed == 0)
            m_firstNewName = name;
        ++m_renamed;
    }
    return true;
}

void batch::fail(const QFileInfo &file, const QString &error)
{
    // Only the first failure keeps its file and reason, so this test must come before the count
    // goes up.
    if (m_failed == 0) {
        m_firstFailedFile = file.absoluteFilePath();
        m_firstError = error;
    }
    ++m_failed;
}

} // namespace fileTransfer
