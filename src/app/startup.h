#pragma once

#include <QString>
#include <QStringList>

class QApplication;
class QCoreApplication;
class QTranslator;

// The steps of program start-up that depend on files beside the executable,
// and the command line.
namespace startup
{

// --help and --version answer before the application object exists, so
// that they work without a display.
enum class earlyAnswer { None, Help, Version };
// argv as main() receives it; options after "--" are names, not options.
earlyAnswer earlyAnswerFor(int argc, const char *const *argv);
QString helpText();
QString versionText();

// What the command line opens: the folders named, and for an image file its
// folder with the image selected. Arguments as QCoreApplication::arguments()
// gives them after Qt took its own options out.
struct commandLine {
    QStringList folders; // absolute, each once, in the order given
    QString image; // the last image file named, absolute
    QStringList problems; // one message per argument that names nothing usable
    bool unknownOption = false;
};
commandLine parseCommandLine(const QStringList &arguments);

// Settings identity; must run before the first QSettings is made.
void setIdentity();

// The application directory first, so that plug-ins shipped with the program
// win, followed by Qt's own plug-in folders (a system Qt keeps its readers).
void setPluginPaths(const QString &appDir);

// Installs the translation when exactly one "*.qm" file lies in appDir and it
// loads. Returns whether a translation was installed.
bool installTranslation(QCoreApplication &app, QTranslator &translator, const QString &appDir);

// Lets the image readers decode pictures far above Qt's default 128 MB
// (about 33 megapixels), which camera files pass; a bound stays against
// files that claim absurd sizes.
void liftImageAllocationLimit();
int imageAllocationLimitMB();

// Applies appDir + "/styles/style.qss" (Latin-1) when it can be read, else the
// installed copy in appDir + "/../share/vorlane/styles/style.qss".
bool applyStyleSheet(QApplication &app, const QString &appDir);

} // namespace startup
