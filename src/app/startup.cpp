#include "app/startup.h"

#include "collection/imageallocation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTranslator>

namespace startup
{

namespace
{

bool isHelp(const QString &argument)
{
    return argument == QLatin1String("--help") || argument == QLatin1String("-h") || argument == QLatin1String("-?");
}

bool isVersion(const QString &argument)
{
    return argument == QLatin1String("--version") || argument == QLatin1String("-v");
}

} // namespace

earlyAnswer earlyAnswerFor(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--"))
            break;
        if (isHelp(argument))
            return earlyAnswer::Help;
        if (isVersion(argument))
            return earlyAnswer::Version;
    }
    return earlyAnswer::None;
}

QString helpText()
{
    return QStringLiteral("Usage: vorlane [OPTION]... [FOLDER | IMAGE]...\n"
                          "Browse folders of images arranged by colour similarity.\n"
                          "\n"
                          "Opens the folders given, loaded and sorted on the map; an image file\n"
                          "opens its folder with that image selected. Without arguments, the\n"
                          "folders of the last session open again.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     show this text and exit\n"
                          "  -v, --version  show the version and exit\n"
                          "Qt's own options (-platform, -style, ...) work as usual.\n");
}

QString versionText()
{
    return QStringLiteral("vorlane " VORLANE_VERSION "\n");
}

commandLine parseCommandLine(const QStringList &arguments)
{
    commandLine request;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!optionsEnd && argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            if (!isHelp(argument) && !isVersion(argument)) {
                request.problems << QStringLiteral("unknown option %1").arg(argument);
                request.unknownOption = true;
            }
            continue;
        }
        const QFileInfo named(argument);
        QString folder;
        if (named.isDir()) {
            folder = QDir::cleanPath(named.absoluteFilePath());
        } else if (named.isFile()) {
            folder = QDir::cleanPath(named.absolutePath());
            request.image = QDir::cleanPath(named.absoluteFilePath());
        } else {
            request.problems << QStringLiteral("no such file or folder: %1").arg(argument);
            continue;
        }
        if (!request.folders.contains(folder))
            request.folders << folder;
    }
    return request;
}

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
