/*
 * Puts a file into the desktop's trash, but only after making sure that the home trash folders
 * exist.
 */
#include "view/trashcan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

bool trashCan::moveToTrash(const QString &path, QString *reason)
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString homeTrash = dataHome + QStringLiteral("/Trash");
    // mkpath() also succeeds for a folder that is already there, so an existing trash passes and a
    // new one is created on the way.
    if (dataHome.isEmpty() || !QDir().mkpath(homeTrash + QStringLiteral("/files"))
        || !QDir().mkpath(homeTrash + QStringLiteral("/info"))) {
        if (reason)
            *reason = QStringLiteral("no trash folder can be made in %1").arg(QDir::toNativeSeparators(dataHome));
        return false;
    }
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash)) {
        if (reason)
            *reason = QStringLiteral("the trash cannot take it");
        return false;
    }
    return true;
}
