#include "collection/cacheroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString cacheRootPath()
{
    const QString overridden = qEnvironmentVariable("VORLANE_CACHE_DIR");
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());

    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        if (!appDir.isEmpty() && QFileInfo(appDir).isWritable())
            return appDir;
    }
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}
