#include "collection/cacheroot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{

// Programs and tests are built into bin/ and tests/ of a CMake build folder.
bool inBuildTree(const QString &programDir)
{
    return QFileInfo::exists(programDir + QStringLiteral("/../CMakeCache.txt"));
}

bool isPortable(const QString &programDir)
{
    return QFileInfo::exists(programDir + QLatin1Char('/') + QLatin1String(PortableMarkerName));
}

} // namespace

QString userCachePath()
{
    // The program's own names, whatever the running tool calls itself.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Vorlane/VorlaneV4");
}

QString cacheRootPathFor(const QString &programDir, const QString &overridden)
{
    if (!overridden.isEmpty())
        return QDir::cleanPath(QDir(overridden).absolutePath());
    // A writable program folder alone proves nothing: root can write to /usr/bin.
    if (!programDir.isEmpty() && (inBuildTree(programDir) || isPortable(programDir))
        && QFileInfo(programDir).isWritable())
        return QDir::cleanPath(programDir);
    return userCachePath();
}

QString cacheRootPath()
{
    const QString programDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return cacheRootPathFor(programDir, qEnvironmentVariable("VORLANE_CACHE_DIR"));
}
