/*
 * Reads the raw converter's path and options from the stored settings and hands them to a
 * converter or to the worker, which treat a missing path differently.
 */
#include "convertersettings.h"

#include "collection/rawconverter.h"
#include "collection/vorlaneworker.h"

#include <QSettings>

QStringList converterSettings::rawPatterns(const QString &extensions)
{
    QStringList patterns;
    // Stray commas and blanks do no harm: "DNG, nef," gives "*.DNG" and "*.nef".
    const QStringList parts = extensions.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &ext : parts)
        patterns << QStringLiteral("*.") + ext.trimmed();
    return patterns;
}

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

void converterSettings::applyStored(rawConverter &raw)
{
    const converterSettings converter = stored();
    // Without a stored path the converter keeps the one it has, while the options are replaced
    // even by an empty list.
    if (!converter.path.isEmpty())
        raw.setDcrawPath(converter.path);
    raw.setOptions(converter.options);
}

void converterSettings::applyStored(vorlaneWorker &worker)
{
    const converterSettings converter = stored();
    // Here the path is passed on even when empty.
    worker.setDcrawPath(converter.path);
    worker.setDcrawOptions(converter.options, true);
}
