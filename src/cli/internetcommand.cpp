/*
 * Runs one keyword search through the worker and prints its results as a table, with a contact
 * sheet on request. Options are laid over the stored settings, examples are loaded, and a local
 * event loop then waits for the worker to report success or failure. The results are taken out of
 * the working set the worker shares, put in search or similarity order and printed. For a sheet
 * without examples they go back into the set for a second wait, while the worker arranges them.
 * The set is touched under its listMutex, and pointers into the record list are kept across all
 * these moves.
 */
#include "internetcommand.h"

#include "clioutput.h"
#include "contactsheet.h"

#include "collection/rawconverter.h"
#include "collection/searchexample.h"
#include "collection/vorlaneworker.h"
#include "collection/workingset.h"
#include "internet/searchrequests.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QMutexLocker>
#include <QSettings>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

const char *const usage = R"(Usage:
  vorlane-cli internet --service flickr|yahoo [--endpoint URL] [--picture-server URL]
                       [--site URL] [--key KEY] [--example FILE]... [--results N]
                       [--png SHEET] QUERY
      Searches the service for QUERY, downloads the small picture of every
      result and prints one line per result: its page address, a tab and its
      picture address. With examples the results are ranked by similarity to
      them, best first; otherwise they come in the order of the search, and
      --png arranges them on the colour map as a contact sheet.

Options:
  --service S         flickr or yahoo
  --endpoint URL      the service's API address
  --picture-server U  Flickr's picture server: a host suffix (".example.com")
                      or a base address
  --site URL          Flickr's web site, the start of the page addresses
  --key KEY           Flickr API key or Yahoo application id
  --example FILE      an example image (repeatable)
  --results N         number of results (default: the program's setting)
The service settings default to those of the program.

Exit status:
  0    done (also when nothing was found)
  1    the search failed, or the contact sheet could not be written
  2    bad arguments or an example that cannot be read; nothing was done
  130  interrupted by Ctrl+C
)";

// Side of a sheet cell in pixels: a map 10 cells wide gives a sheet of 960 by 960.
constexpr int SheetCell = 96;

// Examples are read as pictures only: the command takes no raw extensions.
imageLoader::status loadExample(const QString &path, thumbnail &record)
{
    rawConverter raw;
    raw.openCache();
    return searchExample::fromFile(path, QStringList(), 128, raw, record);
}

QString pageAddress(const thumbnail &record)
{
    // The flag tells which of the record's two result fields holds the data: a Yahoo result brings
    // its page address along, a Flickr one has it built from the photo.
    if (record.testFlag(thumbnail::YahooImage))
        return record.yahooResult.ClickUrl;
    return flickrPhotoPageUrl(record.flickrPhoto);
}

} // namespace

int runInternetCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-service" mean the same as "--service" instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("help"), QStringLiteral("h") });
    const QCommandLineOption serviceOption(QStringLiteral("service"), QString(), QStringLiteral("S"));
    const QCommandLineOption endpointOption(QStringLiteral("endpoint"), QString(), QStringLiteral("URL"));
    const QCommandLineOption pictureOption(QStringLiteral("picture-server"), QString(), QStringLiteral("URL"));
    const QCommandLineOption siteOption(QStringLiteral("site"), QString(), QStringLiteral("URL"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QString(), QStringLiteral("KEY"));
    const QCommandLineOption exampleOption(QStringLiteral("example"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption resultsOption(QStringLiteral("results"), QString(), QStringLiteral("N"));
    const QCommandLineOption pngOption(QStringLiteral("png"), QString(), QStringLiteral("FILE"));
    parser.addOptions({ help, serviceOption, endpointOption, pictureOption, siteOption, keyOption, exampleOption,
        resultsOption, pngOption });
    parser.addPositionalArgument(QStringLiteral("command"), QString());
    // parse() only reports a bad option, where process() would end the program itself; the exit
    // status stays in this function's hands.
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "vorlane-cli: %s\n\n%s", qPrintable(parser.errorText()), usage);
        return 2;
    }
    // Tested before the service and the query, so that "internet --help" works without either.
    if (parser.isSet(help)) {
        std::fputs(usage, stdout);
        return 0;
    }
    QStringList words = parser.positionalArguments();
    // main() calls this function only when the first argument is "internet", so the list holds at
    // least that word.
    words.removeFirst(); // "internet"
    // A query needs no quotes: the arguments red and car become "red car". Blank words alone leave
    // it empty, which is refused below.
    const QString query = words.join(QLatin1Char(' ')).trimmed();
    const QString service = parser.value(serviceOption).toLower();
    if (service != QLatin1String("flickr") && service != QLatin1String("yahoo")) {
        std::fprintf(stderr, "vorlane-cli: --service wants flickr or yahoo\n\n%s", usage);
        return 2;
    }
    if (query.isEmpty()) {
        cliOutput::message(QStringLiteral("internet needs a keyword"));
        return 2;
    }
    const bool useYahoo = service == QLatin1String("yahoo");

    // The program's settings, overridden by the options.
    QSettings settings(QStringLiteral("Vorlane"), QStringLiteral("VorlaneV4"));
    internetServices services = internetServices::read(settings);
    const uint storedQueries = settings.value(QStringLiteral("Internet Options/number of queries"), 150u).toUInt();
    const uint storedSimilar
        = settings.value(QStringLiteral("Internet Options/number of similar queries"), 450u).toUInt();
    // The conditional yields the field itself, not a copy, so one option sets the address of
    // whichever service was chosen.
    if (parser.isSet(endpointOption))
        (useYahoo ? services.yahooApiEndpoint : services.flickrApiEndpoint) = parser.value(endpointOption).trimmed();
    if (parser.isSet(pictureOption))
        services.flickrPictureServer = parser.value(pictureOption).trimmed();
    if (parser.isSet(siteOption))
        services.flickrSiteAddress = parser.value(siteOption).trimmed();
    if (parser.isSet(keyOption))
        (useYahoo ? services.yahooAppId : services.flickrApiKey) = parser.value(keyOption).trimmed();

    const QStringList examplePaths = parser.values(exampleOption);
    uint results = storedQueries;
    if (parser.isSet(resultsOption)) {
        // toUInt() leaves ok false for "abc" or "-5"; 0 and 1001 convert well and are refused by
        // the range.
        bool ok = false;
        results = parser.value(resultsOption).toUInt(&ok);
        if (!ok || results < 1 || results > 1000) {
            cliOutput::message(QStringLiteral("--results wants a number from 1 to 1000"));
            return 2;
        }
    }

    workingSet set;
    vorlaneWorker worker;
    worker.init(&set);
    worker.setInternetServices(services);
    worker.setSearchText(query);
    // With examples the second count is raised to the stored number for similar searches: 50
    // results with 450 stored give 50, 450, 50, while 600 results give 600 three times.
    if (examplePaths.isEmpty())
        worker.setResultCounts(results, results, results);
    else
        worker.setResultCounts(results, std::max(results, storedSimilar), results);

    // The examples are loaded before inetLoad(), so an unreadable one ends the command with 2
    // before the search begins.
    for (const QString &path : examplePaths) {
        thumbnail example;
        const imageLoader::status loaded = loadExample(path, example);
        if (loaded != imageLoader::status::Decoded) {
            cliOutput::message(cliOutput::cannotLoad(path, imageLoader::describe(loaded)));
            return 2;
        }
        QMutexLocker lock(&set.listMutex);
        set.similarityResults.addExample(example);
    }
    const bool similar = !examplePaths.isEmpty();

    // The loop is also the context object of the connections below: a signal emitted on another
    // thread has its lambda run here, inside exec(), so failure and failed need no lock.
    QEventLoop loop;
    QString failure;
    bool failed = false;
    QObject::connect(&worker, &vorlaneWorker::inetLoadCompleted, &loop, [&] { loop.exit(0); });
    QObject::connect(&worker, &vorlaneWorker::inetLoadSimilarCompleted, &loop, [&] { loop.exit(0); });
    QObject::connect(&worker, &vorlaneWorker::inetLoadFailed, &loop, [&](const QString &text) {
        failed = true;
        failure = text;
        loop.exit(1);
    });
    // Started after the connections are made, so that no report can be missed.
    worker.inetLoad(similar, useYahoo);
    loop.exec();
    if (failed) {
        cliOutput::message(QStringLiteral("internet search failed: %1").arg(failure));
        return 1;
    }

    for (const QString &notice : worker.inetNotices())
        cliOutput::message(QStringLiteral("note: %1").arg(notice));

    // The results in the order of the search, whatever order their pictures
    // arrived in; with examples best first, equal scores in search order.
    QHash<QString, qsizetype> searchPosition;
    // insert() replaces, so a key that is listed twice keeps its later position.
    for (qsizetype i = 0; i < worker.inetSearchOrder().size(); ++i)
        searchPosition.insert(worker.inetSearchOrder().at(i), i);
    // A record whose key is not in the search order gets -1 and therefore sorts before all the
    // others.
    const auto positionOf
        = [&](const thumbnail *record) { return searchPosition.value(searchRequests::resultKey(*record), -1); };
    // `records` owns the thumbnails and `order` points into it. Swapping a std::list hands over
    // its nodes without moving the elements, so the pointers stay valid when the list goes to the
    // set and back; copying the list would break them.
    std::list<thumbnail> records;
    QList<thumbnail *> order;
    {
        QMutexLocker lock(&set.listMutex);
        if (similar) {
            set.similarityResults.takeResults(records, order);
            const QList<double> scores = set.similarityResults.resultScores();
            QList<std::pair<double, thumbnail *>> ranked;
            // Score i belongs to order.at(i), so both lists must be read before `order` is
            // rewritten below.
            for (qsizetype i = 0; i < order.size(); ++i)
                ranked.append({ scores.value(i), order.at(i) });
            std::stable_sort(ranked.begin(), ranked.end(), [&](const auto &a, const auto &b) {
                // Ascending, as the lowest score is the best match. Scores of 0.2, 0.1 and 0.2 at
                // search positions 0, 1 and 2 come out as positions 1, 0, 2.
                if (a.first != b.first)
                    return a.first < b.first;
                return positionOf(a.second) < positionOf(b.second);
            });
            for (qsizetype i = 0; i < ranked.size(); ++i)
                order[i] = ranked.at(i).second;
        } else {
            // `records` is still empty here, so the swap leaves the set with an empty list, and
            // listChanged() tells it so.
            records.swap(set.allThumbs);
            set.listChanged();
            for (thumbnail &record : records)
                order.append(&record);
            std::stable_sort(order.begin(), order.end(),
                [&](const thumbnail *a, const thumbnail *b) { return positionOf(a) < positionOf(b); });
        }
    }
    if (order.isEmpty())
        cliOutput::message(QStringLiteral("nothing found"));

    QFile out;
    out.open(stdout, QIODevice::WriteOnly);
    QTextStream text(&out);
    for (const thumbnail *record : std::as_const(order)) {
        text << pageAddress(*record) << '\t'
             << searchRequests::pictureUrl(*record, services.flickrPictureServer).toString() << '\n';
    }
    // Written out before the sheet is begun: the table is complete even when the sheet then fails
    // and the command returns 1.
    text.flush();

    const QString pngPath = parser.value(pngOption);
    // An empty result ends here too, so the code below can count on at least one record and a side
    // of at least 1.
    if (pngPath.isEmpty() || order.isEmpty())
        return 0;
    unsigned side;
    // The smallest square that holds all results: 10 of them give a square root of 3.16 and a side
    // of 4, and the one at index 6 lands in column 2, row 1.
    if (similar) {
        // Ranked: best first, row by row.
        side = unsigned(std::ceil(std::sqrt(double(order.size()))));
        for (qsizetype i = 0; i < order.size(); ++i) {
            order.at(i)->gridX = qint32(unsigned(i) % side);
            order.at(i)->gridY = qint32(unsigned(i) / side);
        }
    } else {
        // Arranged on the colour map, as the program does at the end of a search.
        // Trained in search order: the order the pictures arrived in would give
        // another map on every run.
        {
            // The lock lives in a block of its own, so that it is released before sort() sets the
            // worker going on the same set.
            QMutexLocker lock(&set.listMutex);
            set.allThumbs.swap(records);
            set.listChanged();
            // The pointers in `order` refer to the nodes that were just swapped into allThumbs, so
            // they are valid entries for byName.
            set.byName = order;
            set.sizeMap(unsigned(set.allThumbs.size()));
        }
        QObject::connect(&worker, &vorlaneWorker::sortCompleted, &loop, [&] { loop.exit(0); });
        QObject::connect(&worker, &vorlaneWorker::sortAborted, &loop, [&] { loop.exit(1); });
        worker.sort(1);
        // The loop is used a second time; either outcome of the sort leaves it.
        loop.exec();
        QMutexLocker lock(&set.listMutex);
        // Takes the records back with the grid positions the sort gave them. The side is read
        // under the same lock, and the drawing happens after it is released.
        records.swap(set.allThumbs);
        set.listChanged();
        side = set.mapSide;
    }
    const QImage sheet = renderContactSheet(records, side, SheetCell);
    if (sheet.isNull() || !sheet.save(pngPath, "PNG")) {
        cliOutput::message(QStringLiteral("cannot write %1").arg(pngPath));
        return 1;
    }
    worker.stop();
    return 0;
}
