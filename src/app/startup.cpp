#include "app/startup.h"

#include "collection/imageallocation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTranslator>

namespace startup
{

void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Vorlane"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("vorlane.org"));
    QCoreApplication::setApplicationName(QStringLiteral("VorlaneV4"));
}

void setPluginPaths(const QString &appDir)
{
    QStringList paths = QCoreApplication::libraryPaths();
    paths.removeAll(appDir);
    paths.prepend(appDir);
    QCoreApplication::setLibraryPaths(paths);
}

bool installTranslation(QCoreApplication &app, QTranslator &translator, const QString &appDir)
{
    const QStringList found = QDir(appDir).entryList(QStringList { QStringLiteral("*.qm") }, QDir::Files, QDir::NoSort);
    // Zero or several candidates: stay in the built-in language rather than guess.
    if (found.size() != 1)
        return false;
    if (!translator.load(found.first(), appDir, QString(), QString()))
        return false;
    return app.installTranslator(&translator);
}

int imageAllocationLimitMB()
{
    return imageAllocation::LimitMB;
}

void liftImageAllocationLimit()
{
    imageAllocation::lift();
}

bool applyStyleSheet(QApplication &app, const QString &appDir)
{
    // Beside the program first (a build tree, a copied folder); then where a
    // system package keeps its data, since /usr/bin holds programs only.
    const QStringList candidates { appDir + QStringLiteral("/styles/style.qss"),
        appDir + QStringLiteral("/../share/vorlane/styles/style.qss") };
    for (const QString &path : candidates) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        app.setStyleSheet(QString::fromLatin1(file.readAll()));
        return true;
    }
    return false;
}

} // namespace startup
