#pragma once

#include <QString>

class QApplication;
class QCoreApplication;
class QTranslator;

// The steps of program start-up that depend on files beside the executable.
namespace startup
{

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
