#include "app/startup.h"
#include "app/vorlanemainwindow.h"

#include <QApplication>
#include <QTranslator>

#include <csignal>

int main(int argc, char *argv[])
{
    // Past a file size limit a cache write must fail and keep the earlier
    // file, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    startup::setIdentity();
    startup::liftImageAllocationLimit();

    const QString appDir = QCoreApplication::applicationDirPath();
    startup::setPluginPaths(appDir);

    QTranslator translator;
    startup::installTranslation(app, translator, appDir);

    vorlaneMainWindow window;
    // After the window exists, so that the sheet restyles widgets already built.
    startup::applyStyleSheet(app, appDir);
    window.show();
    return app.exec();
}
