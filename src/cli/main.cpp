// vorlane-cli: the collection engine without a window. Measures files as the
// program loads them, or arranges folders into the colour map.

#include "cliduplicates.h"
#include "clioutput.h"
#include "clisearch.h"
#include "clisession.h"
#include "convertersettings.h"
#include "internetcommand.h"

#include "collection/imageallocation.h"
#include "collection/rawconverter.h"
#include "collection/searchexample.h"
#include "record/thumbnail.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <csignal>
#include <cstdio>

namespace
{

const char *const commandsUsage = R"(Usage:
  vorlane-cli features [--size S] [--raw EXTS] FILE...
      Loads each file as Vorlane does (reduced JPEG decoding, raw conversion
      through dcraw, Qt's readers, libheif and libjxl) and prints one line per file: path,
      thumbnail width, thumbnail height and the 24 colour-layout features.
  vorlane-cli arrange [--recursive] [--raw EXTS] [--tsv FILE] [--png FILE] DIR...
      Loads the folders (thumbnail database and sort cache included), arranges
      them on the colour map unless a stored arrangement fits, and prints one
      line per image in name order: path, gridX, gridY and the 24 features.
      --png renders the colour map as a contact sheet.
  vorlane-cli search [options] DIR...
      Searches the folders as the disk search does, by example images, a
      sketch or colours and by file name, type, size, colour and orientation;
      "vorlane-cli search --help" tells more.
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
  --help, -h      show this text (after a command: that command's text)
  --version       show the version
)";

// One converter with its opened cache serves the whole list. A file that cannot be loaded costs
// its line in the table but does not stop the ones after it.
int runFeatures(const QStringList &paths, int size, const QStringList &rawPatterns)
{
    rawConverter raw;
    raw.openCache();
    converterSettings::applyStored(raw);

    int status = cliOutput::ExitDone;
    for (const QString &path : paths) {
        thumbnail record;
        const imageLoader::status loaded = searchExample::fromFile(path, rawPatterns, size, raw, record);
        if (loaded != imageLoader::status::Decoded) {
            cliOutput::message(cliOutput::cannotLoad(path, imageLoader::describe(loaded)));
            // Later successes do not reset this: one bad file among ten still gives
            // ExitSomeFailed, with nine lines printed.
            status = cliOutput::ExitSomeFailed;
            continue;
        }
        QString line = cliOutput::tsvField(record.fileInfo.absoluteFilePath())
            + QStringLiteral("\t%1\t%2").arg(record.pictureSize().width()).arg(record.pictureSize().height());
        // 17 significant digits are enough to read back exactly the same double; 0.1 is printed as
        // 0.10000000000000001.
        for (double value : record.features)
            line += QLatin1Char('\t') + QString::asprintf("%.17g", value);
        std::printf("%s\n", qPrintable(line));
    }
    return status;
}

// The caller picks the stream: standard output when help was asked for, standard error after a
// mistake, so that a piped table is not mixed with usage text.
void printUsage(std::FILE *to)
{
    std::fputs(commandsUsage, to);
    std::fputs(cliOutput::helpFooter, to);
}

// Returns the status as well as printing the text, so that a caller can report and leave in one
// statement.
int usageError(const QString &text)
{
    cliOutput::message(text);
    return cliOutput::ExitUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    cliOutput::silenceQtMessages();
    // Decoding SVG needs a GUI application, but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Past a file size limit a write must fail with an error rather than end
    // the process: the caches then keep their earlier files.
    std::signal(SIGXFSZ, SIG_IGN);
    // The constructor picks the platform plugin, so QT_QPA_PLATFORM has to be set before this
    // line. It also comes before the first use of QCoreApplication::arguments() below.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vorlane-cli"));
    // The same bound as in the program, so that both read the same files.
    imageAllocation::lift();
    // "search" and "internet" read options of their own.
    const QStringList arguments = QCoreApplication::arguments();
    // value(1) gives an empty string when there is no argument, so no length check is needed.
    // These three commands are recognised only in first place: "--recursive search DIR" passes by
    // here and ends below as an unknown command. The first two get the arguments after their name,
    // "internet" the whole line.
    if (arguments.value(1) == QLatin1String("search"))
        return cliSearch::main(arguments.mid(2));
    if (arguments.value(1) == QLatin1String("duplicates"))
        return cliDuplicates::main(arguments.mid(2));
    if (arguments.value(1) == QLatin1String("internet"))
        return runInternetCommand(arguments);

    // One parser serves "features" and "arrange", so each accepts the other's options too;
    // "features" takes --png, for instance, and makes no use of it.
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("help"), QStringLiteral("h") });
    const QCommandLineOption version(QStringLiteral("version"));
    // The default is text, like a typed value, so it runs through the same conversion and range
    // check as one from the command line. It also makes value() return "128" when the option is
    // absent.
    const QCommandLineOption sizeOption(QStringLiteral("size"), QString(), QStringLiteral("S"), QStringLiteral("128"));
    const QCommandLineOption rawOption(QStringLiteral("raw"), QString(), QStringLiteral("EXTS"),
        QString::fromLatin1(converterSettings::DefaultRawExtensions));
    const QCommandLineOption recursiveOption(QStringLiteral("recursive"));
    const QCommandLineOption tsvOption(QStringLiteral("tsv"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption pngOption(QStringLiteral("png"), QString(), QStringLiteral("FILE"));
    parser.addOptions({ help, version, sizeOption, rawOption, recursiveOption, tsvOption, pngOption });
    parser.addPositionalArgument(QStringLiteral("command"), QString());

    if (!parser.parse(arguments)) {
        cliOutput::message(parser.errorText());
        std::fputc('\n', stderr);
        printUsage(stderr);
        return cliOutput::ExitUsage;
    }
    QStringList args = parser.positionalArguments();
    // Version and help are answered before the command is looked at, so both work with no command,
    // and also next to an unknown one.
    if (parser.isSet(version)) {
        // The two literals are joined at compile time, so VORLANE_VERSION must be a macro that
        // expands to a string literal.
        std::puts("vorlane-cli " VORLANE_VERSION);
        return 0;
    }
    if (parser.isSet(help)) {
        printUsage(stdout);
        return cliOutput::ExitDone;
    }
    // Without a command the usage text counts as an error message: it goes to standard error and
    // the status is ExitUsage, unlike --help.
    if (args.isEmpty()) {
        printUsage(stderr);
        return cliOutput::ExitUsage;
    }
    // takeFirst() also removes the command's name, so that `args` is left with just the files or
    // folders.
    const QString command = args.takeFirst();
    const QStringList rawPatterns = converterSettings::rawPatterns(parser.value(rawOption));

    if (command == QLatin1String("features")) {
        bool ok = false;
        // Checked here rather than at parsing, since only "features" uses it. "12x" leaves ok
        // false, while 7 and 4097 convert but fall outside the range.
        const int size = parser.value(sizeOption).toInt(&ok);
        if (!ok || size < 8 || size > 4096)
            return usageError(QStringLiteral("--size wants a number from 8 to 4096"));
        if (args.isEmpty())
            return usageError(QStringLiteral("features needs at least one file"));
        return runFeatures(args, size, rawPatterns);
    }

    if (command == QLatin1String("arrange")) {
        cliSession::options options;
        QString error;
        // A problem is reported through `error`, not through the returned list, so `error` must be
        // tested before the folders are used.
        options.folders = cliOutput::folderArguments(args, QStringLiteral("arrange"), error);
        if (!error.isEmpty())
            return usageError(error);
        options.recursive = parser.isSet(recursiveOption);
        options.rawPatterns = rawPatterns;
        options.tsvPath = parser.value(tsvOption);
        options.pngPath = parser.value(pngOption);

        cliSession session(options);
        return session.exec();
    }

    // Also reached by "search", "duplicates" or "internet" when an option stands before them.
    cliOutput::message(QStringLiteral("unknown command %1").arg(command));
    std::fputc('\n', stderr);
    printUsage(stderr);
    return cliOutput::ExitUsage;
}
