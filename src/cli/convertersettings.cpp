#include "convertersettings.h"

#include <QSettings>

converterSettings converterSettings::stored()
{
    // The program's own settings store, whatever this tool is called.
    QSettings settings(QStringLiteral("Vorlane"), QStringLiteral("VorlaneV4"));
    settings.beginGroup(QStringLiteral("Vorlane"));
    converterSettings stored;
    stored.path = settings.value(QStringLiteral("rawLoaderAbsPath")).toString();
    stored.options = settings.value(QStringLiteral("rawLoaderOptions")).toStringList();
    return stored;
}
