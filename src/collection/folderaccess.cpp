/*
 * Finds out whether a folder can be listed by opening it, which gives the system's own answer.
 */
#include "collection/folderaccess.h"

#include "collection/imagefilelist.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace folderAccess
{

QString readError(const QString &path)
{
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    // errno is read at once, before another call can change it.
    if (!dir)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return QString();
}

QStringList unreadableFolders(const imageFileList &files)
{
    QStringList unreadable;
    const QMap<QString, QFileInfoList> &folders = files.folders();
    // Tests the folders as they are now, not as they were during the scan.
    for (auto folder = folders.cbegin(); folder != folders.cend(); ++folder) {
        // A folder with files was listed; only an empty one may have failed.
        if (folder.value().isEmpty() && !readError(folder.key()).isEmpty())
            unreadable << folder.key();
    }
    return unreadable;
}

} // namespace folderAccess
