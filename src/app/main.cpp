#include "app/startup.h"
#include "app/vorlanemainwindow.h"

#include <QApplication>
#include <QTranslator>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    // Past a file size limit a cache write must fail and keep the earlier
    // file, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    switch (startup::earlyAnswerFor(argc, argv)) {
    case startup::earlyAnswer::Help:
        std::fputs(qPrintable(startup::helpText()), stdout);
        return 0;
    case startup::earlyAnswer::Version:
        std::fputs(qPrintable(startup::versionText()), stdout);
        return 0;
    case startup::earlyAnswer::None:
        break;
    }
    QApplication app(argc, argv);
    startup::setIdentity();
    startup::liftImageAllocationLimit();

    const QString appDir = QCoreApplication::applicationDirPath();
    startup::setPluginPaths(appDir);

    QTranslator translator;
    startup::installTranslation(app, translator, appDir);

    // Qt has taken its own options out of the arguments by now.
    const startup::commandLine request = startup::parseCommandLine(QCoreApplication::arguments());
    for (const QString &problem : request.problems)
        std::fprintf(stderr, "vorlane: %s\n", qPrintable(problem));
    if (request.unknownOption) {
        std::fputs("Try 'vorlane --help' for more information.\n", stderr);
        return 2;
    }

    vorlaneMainWindow window(request.folders, request.image);
    // After the window exists, so that the sheet restyles widgets already built.
    startup::applyStyleSheet(app, appDir);
    window.show();
    return app.exec();
}
