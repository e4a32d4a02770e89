// vorlane-cli: the collection engine without a window. Measures files as the
// program loads them, or arranges folders into the colour map.

#include "cliduplicates.h"
#include "clisearch.h"
#include "clisession.h"
#include "convertersettings.h"
#include "internetcommand.h"

#include "collection/imagefilelist.h"
#include "collection/loadingpipeline.h"
#include "collection/rawconverter.h"
#include "collection/thumbnail.h"
#include "features/features.h"
#include "imaging/imageerror.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <csignal>
#include <cstdio>

namespace
{

const char *const usage = R"(Usage:
  vorlane-cli features [--size S] [--raw EXTS] FILE...
      Loads each file as Vorlane does (reduced JPEG decoding, raw conversion
      through dcraw, Qt's readers) and prints one line per file: path,
      thumbnail width, thumbnail height and the 24 colour-layout features.
  vorlane-cli arrange [--recursive] [--raw EXTS] [--tsv FILE] [--png FILE] DIR...
      Loads the folders (thumbnail database and sort cache included), arranges
      them on the colour map unless a stored arrangement fits, and prints one
      line per image in name order: path, gridX, gridY and the 24 features.
      --png renders the colour map as a contact sheet.
  vorlane-cli search [--example FILE]... [--sketch PNG] [--colors RRGGBB[,RRGGBB...]]
                     [--name TEXT] [--type jpeg|png|gif|bmp] [--size small|medium|large]
                     [--coloration color|bw] [--orientation portrait|landscape]
                     [--results N] [--raw EXTS] DIR...
      Searches the folders as the disk search does and prints one line per
      result, best first: path and score (empty for a search by filters
      only, which lists the images in colour-map order). --results defaults to 50.
  vorlane-cli duplicates [--strictness N] [--mirror] [--recursive] [--raw EXTS] [--tsv FILE] DIR...
      Prints the groups of near-duplicate images, best file first;
      "vorlane-cli duplicates --help" tells more.
  vorlane-cli internet --service flickr|yahoo [options] QUERY
      Searches Flickr or Yahoo for QUERY; "vorlane-cli internet --help" tells more.

Options:
  --size S        thumbnail size (default 128)
  --raw EXTS      comma-separated camera raw extensions, matched case-sensitively
                  (default DNG,dng,CR2,cr2,NEF,nef,ARW,arw,ORF,orf,RAF,raf,RW2,rw2,PEF,pef)
  --recursive     include every sub-folder
  --tsv FILE      write the table to FILE instead of standard output
  --png FILE      write the contact sheet to FILE
  --help          show this text
Raw files are converted with the dcraw path and options set in Vorlane.
A file that cannot be read ends its line with the column "failed" and is
counted in the summary on standard error.
Caches live in $VORLANE_CACHE_DIR when it is set.
)";

int runFeatures(const QStringList &paths, int size, const QStringList &rawPatterns)
{
    imageFileList patterns;
    patterns.setRawPatterns(rawPatterns);
    rawConverter raw;
    raw.openCache();
    converterSettings::applyStored(raw);

    int status = 0;
    for (const QString &path : paths) {
        const QFileInfo file(path);
        thumbnail record;
        bool loaded = false;
        if (file.isFile()) {
            loaded = loadingPipeline::decodeImage(
                file.absoluteFilePath(), patterns.isRawSuffix(file.suffix()), size, raw, record);
        }
        if (loaded) {
            try {
                computeFeatures(record);
            } catch (const imageError &) {
                loaded = false;
            }
        }
        if (!loaded) {
            std::fprintf(stderr, "vorlane-cli: cannot load %s\n", qPrintable(path));
            status = 1;
            continue;
        }
        QString line = file.absoluteFilePath()
            + QStringLiteral("\t%1\t%2").arg(record.pictureSize().width()).arg(record.pictureSize().height());
        for (double value : record.features)
            line += QLatin1Char('\t') + QString::asprintf("%.17g", value);
        std::printf("%s\n", qPrintable(line));
    }
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    // Decoding SVG needs a GUI application, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Past a file size limit a write must fail with an error rather than end
    // the process: the caches then keep their earlier files.
    std::signal(SIGXFSZ, SIG_IGN);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-cli"));
    // "search" reads options of its own.
    if (app.arguments().value(1) == QLatin1String("search"))
        return cliSearch::main(app.arguments().mid(2));
    if (app.arguments().value(1) == QLatin1String("duplicates"))
        return cliDuplicates::main(app.arguments().mid(2));
    if (QCoreApplication::arguments().value(1) == QLatin1String("internet"))
        return runInternetCommand(QCoreApplication::arguments());

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("help"), QStringLiteral("h") });
    const QCommandLineOption sizeOption(QStringLiteral("size"), QString(), QStringLiteral("S"), QStringLiteral("128"));
    const QCommandLineOption rawOption(QStringLiteral("raw"), QString(), QStringLiteral("EXTS"),
        QString::fromLatin1(converterSettings::DefaultRawExtensions));
    const QCommandLineOption recursiveOption(QStringLiteral("recursive"));
    const QCommandLineOption tsvOption(QStringLiteral("tsv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption pngOption(QStringLiteral("png"), QString(), QStringLiteral("FILE"));
    parser.addOptions({ help, sizeOption, rawOption, recursiveOption, tsvOption, pngOption });
    parser.addPositionalArgument(QStringLiteral("command"), QString());

    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "vorlane-cli: %s\n\n%s", qPrintable(parser.errorText()), usage);
        return 2;
    }
    QStringList args = parser.positionalArguments();
    if (parser.isSet(help)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (args.isEmpty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    const QStringList rawPatterns = converterSettings::rawPatterns(parser.value(rawOption));

    if (command == QLatin1String("features")) {
        bool ok = false;
        const int size = parser.value(sizeOption).toInt(&ok);
        if (!ok || size < 8 || size > 4096) {
            std::fputs("vorlane-cli: --size wants a number from 8 to 4096\n", stderr);
            return 2;
        }
        if (args.isEmpty()) {
            std::fputs("vorlane-cli: features needs at least one file\n", stderr);
            return 2;
        }
        return runFeatures(args, size, rawPatterns);
    }

    if (command == QLatin1String("arrange")) {
        if (args.isEmpty()) {
            std::fputs("vorlane-cli: arrange needs at least one folder\n", stderr);
            return 2;
        }
        cliSession::options options;
        for (const QString &dir : std::as_const(args)) {
            const QFileInfo folder(dir);
            if (!folder.isDir()) {
                std::fprintf(stderr, "vorlane-cli: no such folder: %s\n", qPrintable(dir));
                return 2;
            }
            options.folders << folder.absoluteFilePath();
        }
        options.recursive = parser.isSet(recursiveOption);
        options.rawPatterns = rawPatterns;
        options.tsvPath = parser.value(tsvOption);
        options.pngPath = parser.value(pngOption);

        cliSession session(options);
        return session.exec();
    }

    std::fprintf(stderr, "vorlane-cli: unknown command %s\n\n%s", qPrintable(command), usage);
    return 2;
}
