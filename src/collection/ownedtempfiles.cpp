/*
 * Decides from a temporary file's name, its modification time and the process table whether it may
 * be deleted, and keeps no state between calls. nameTemplate puts this process's id into the name;
 * removeAbandoned later lists the matching names, and isAbandoned judges each through ownerOf and
 * processRuns. isInUse reverses that verdict, after taking the prefix from the name itself.
 */
#include "collection/ownedtempfiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>

namespace
{

constexpr qint64 OwnedMaxAgeSecs = 24 * 3600;
constexpr qint64 UnownedMaxAgeSecs = 3600;
const QLatin1String Suffix(".part");

// The owner's id in "prefix-<pid>-XXXXXX.part", or 0.
qint64 ownerOf(const QString &fileName, const QString &prefix)
{
    // With the prefix "converting", "converting-812-Ab12Cd.part" leaves "812-Ab12Cd.part" and
    // gives 812; "converting-Ab12Cd.part" has no second dash and gives 0.
    const QString rest = fileName.mid(prefix.size() + 1);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    if (dash <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = rest.left(dash).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

namespace ownedTempFiles
{

QString nameTemplate(const QString &dirPath, const QString &prefix)
{
    return dirPath + prefix + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid())
        + QStringLiteral("-XXXXXX") + Suffix;
}

bool isInUse(const QFileInfo &file)
{
    static const QRegularExpression owned(QStringLiteral("^([a-z]+)-[0-9]+-[A-Za-z0-9]{6}\\.part$"));
    const QRegularExpressionMatch match = owned.match(file.fileName());
    return match.hasMatch() && !isAbandoned(file, match.captured(1));
}

bool processRuns(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (pid == QCoreApplication::applicationPid())
        return true;
    // EPERM: it runs, under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

bool isAbandoned(const QFileInfo &file, const QString &prefix)
{
    // A modification time in the future gives a negative age, which exceeds neither limit; such a
    // file goes only once an owner named in it has ended.
    const qint64 age = file.lastModified().secsTo(QDateTime::currentDateTime());
    const qint64 owner = ownerOf(file.fileName(), prefix);
    if (owner == 0)
        return age > UnownedMaxAgeSecs;
    return !processRuns(owner) || age > OwnedMaxAgeSecs;
}

void removeAbandoned(const QString &dirPath, const QString &prefix)
{
    QDir folder(dirPath);
    const QFileInfoList candidates
        = folder.entryInfoList({ prefix + QStringLiteral("-*") + Suffix }, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : candidates) {
        if (isAbandoned(file, prefix))
            folder.remove(file.fileName());
    }
}

} // namespace ownedTempFiles
