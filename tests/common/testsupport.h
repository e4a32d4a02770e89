#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Shared helpers of the test suite.
namespace testsupport
{

// Committed fixtures: corrupt, truncated and odd files, real photos, raw files.
inline QString dataFile(const QString &name)
{
    return QStringLiteral(VORLANE_TEST_DATA_DIR "/") + name;
}

// 37 real photos (longer side at most 640 px), read-only: copy before writing near them.
inline QString photosDir()
{
    return dataFile(QStringLiteral("photos"));
}

// Small uncompressed DNG files that the real dcraw converts.
inline QString rawDir()
{
    return dataFile(QStringLiteral("raw"));
}

// n paths of the committed photos, repeated in name order when n exceeds them.
inline QStringList photoFiles(int n)
{
    const QFileInfoList all = QDir(photosDir()).entryInfoList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
    QStringList files;
    for (int i = 0; i < n && !all.isEmpty(); ++i)
        files << all.at(i % all.size()).absoluteFilePath();
    return files;
}

// Where the built programs are (vorlane, vorlane-cli).
inline QString binDir()
{
    return QStringLiteral(VORLANE_BIN_DIR);
}

// Copies the files of `from` matching `patterns` into `to` (created if needed)
// and makes them writable; returns the copied paths.
inline QStringList copyFiles(
    const QString &from, const QString &to, const QStringList &patterns = { QStringLiteral("*") })
{
    QDir().mkpath(to);
    QStringList copied;
    const QFileInfoList entries = QDir(from).entryInfoList(patterns, QDir::Files, QDir::Name);
    for (const QFileInfo &fi : entries) {
        const QString target = to + QLatin1Char('/') + fi.fileName();
        QFile::remove(target);
        if (QFile::copy(fi.absoluteFilePath(), target)) {
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            copied << target;
        }
    }
    return copied;
}

// A private cache root for the caches of this test process.
inline void useCacheDir(const QString &path)
{
    QDir().mkpath(path);
    qputenv("VORLANE_CACHE_DIR", QFile::encodeName(path));
}

// A shell script at path that the owner may run (a stand-in converter, say);
// the path, or empty when it cannot be written.
inline QString writeScript(const QString &path, const QByteArray &body)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\n" + body) < 0)
        return QString();
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
    return path;
}

} // namespace testsupport
