#pragma once

#include <QString>
#include <QStringList>

class rawConverter;
class vorlaneWorker;

// The raw converter settings that the program stored. The command-line tool
// converts with the same path and options, so that a raw file gets the same
// thumbnail and the same database key as in the program.
struct converterSettings {
    // Empty: the built-in converter path.
    QString path;
    // As stored; empty when nothing is stored, as at the program's start-up.
    QStringList options;

    // The raw file extensions both commands take unless told otherwise.
    static constexpr const char *DefaultRawExtensions
        = "DNG,dng,CR2,cr2,NEF,nef,ARW,arw,ORF,orf,RAF,raf,RW2,rw2,PEF,pef";
    // "DNG,nef" as the name patterns "*.DNG", "*.nef".
    static QStringList rawPatterns(const QString &extensions);

    static converterSettings stored();

    // Sets a converter, or the worker as the program does at start-up, to the stored settings.
    static void applyStored(rawConverter &raw);
    static void applyStored(vorlaneWorker &worker);
};
