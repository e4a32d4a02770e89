/*
 * Turns a command line into a disk search, waits for the worker and prints what it found. main
 * checks the options and loads the examples before a run exists, so bad input ends with status 2
 * and no search. Once the folders are scanned, onDirsChanged hands the request to the worker and
 * starts the load. A search by example ends in onLoadSimilarCompleted, which prints scores; a
 * search by filters ends in onLoadCompleted, which prints at once or after a sort. The worker and
 * this class share m_set, whose lists are read under listMutex.
 */
#include "clisearch.h"

#include "clioutput.h"
#include "collection/filetypefilter.h"
#include "collection/rawconverter.h"
#include "collection/searchexample.h"
#include "convertersettings.h"
#include "record/filenamepattern.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace
{

constexpr int ThumbnailSize = 128;

const char *const usage = R"(Usage:
  vorlane-cli search [--example FILE]... [--sketch PNG] [--colors RRGGBB[,RRGGBB...]]
                     [--name PATTERN] [--type TYPE] [--size small|medium|large]
                     [--coloration color|bw] [--orientation portrait|landscape]
                     [--results N] [--raw EXTS] DIR...
      Searches the folders as the disk search does and prints one line per
      result, best first: path and score. A search by filters only has an
      empty score and lists the images in colour-map order; a search by
      example leaves out files that cannot be read.

Options:
  --example FILE  an example image (repeatable): results look like it
  --sketch PNG    a drawing as the example: any picture of at least 8 x 8
                  pixels, coloured strokes on white; the program's sketch
                  area is 185 x 99 pixels
  --colors C,...  one to four colours as RRGGBB, for example ff8000,80ff00
  --name PATTERN  file name pattern, case ignored: a regular expression found
                  anywhere in the name; a pattern whose only special
                  characters are * and ? (dots are dots) is a wildcard for the
                  whole name: *.jpg, moon?jpg
  --type T        jpeg, png, gif, bmp, webp, heic (also .heif and .hif), avif
                  or jxl
  --size S        small, medium or large (thumbnail width plus height up to
                  400, 401 to 1400, 1400 and more)
  --coloration C  color or bw
  --orientation O portrait or landscape
  --results N     at most N results of a search by example (default 50)
  --raw EXTS      comma-separated camera raw extensions, matched case-sensitively
                  (default DNG,dng,CR2,cr2,NEF,nef,ARW,arw,ORF,orf,RAF,raf,RW2,rw2,PEF,pef)
  --help, -h      show this text
)";

// Prints the reason and hands back the status for bad arguments, so that a check in main can leave
// with a single return.
int usageError(const QString &text)
{
    cliOutput::message(text);
    return cliOutput::ExitUsage;
}

// What is wrong with a picture as a sketch, or empty when it measures.
QString sketchProblem(const QString &path, const QImage &picture)
{
    // A null picture measures 0 x 0, so this test comes first to name the real problem, a file
    // that did not load.
    if (picture.isNull())
        return cliOutput::cannotLoad(path);
    if (!searchExample::largeEnough(picture))
        return QStringLiteral("%1 is too small: %2 x %3 pixels, a sketch needs at least %4 x %4")
            .arg(cliOutput::tsvField(path))
            .arg(picture.width())
            .arg(picture.height())
            .arg(searchExample::MinPictureSide);
    return QString();
}

// Index of `value` in `names` plus one (0 stays "any"); -1 when unknown.
int choice(const QString &value, const QStringList &names)
{
    // The comparison is exact and minds case. With small, medium and large, "medium" is found at 1
    // and gives 2, while "Medium" gives -1.
    const qsizetype i = names.indexOf(value);
    return i < 0 ? -1 : int(i) + 1;
}

// A file loaded as the program loads it, measured, with its path as its key;
// what went wrong, or empty.
QString loadExample(const QString &path, const QStringList &rawPatterns, thumbnail &example)
{
    // The converter lives only for this one file, so each example opens the cache and applies the
    // stored settings again.
    rawConverter raw;
    raw.openCache();
    // The program's converter and options, so that a raw example looks as it does there.
    converterSettings::applyStored(raw);
    const imageLoader::status loaded = searchExample::fromFile(path, rawPatterns, ThumbnailSize, raw, example);
    // Any status but Decoded counts as a failure, and describe supplies the reason shown after the
    // path.
    if (loaded != imageLoader::status::Decoded)
        return cliOutput::cannotLoad(path, imageLoader::describe(loaded));
    return QString();
}

} // namespace

int cliSearch::main(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Without this mode a single dash would start a run of one-letter options, and -name would be
    // read as n, a, m, e. With it -name means the same as --name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto valueOption = [](const char *name, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(value));
    };
    const QCommandLineOption help(QStringList { QStringLiteral("help"), QStringLiteral("h") });
    const QCommandLineOption example = valueOption("example", "FILE");
    const QCommandLineOption sketch = valueOption("sketch", "PNG");
    const QCommandLineOption colors = valueOption("colors", "RRGGBB");
    const QCommandLineOption name = valueOption("name", "TEXT");
    const QCommandLineOption type = valueOption("type", "TYPE");
    const QCommandLineOption size = valueOption("size", "SIZE");
    const QCommandLineOption coloration = valueOption("coloration", "KIND");
    const QCommandLineOption orientation = valueOption("orientation", "ORIENTATION");
    const QCommandLineOption results = valueOption("results", "N");
    QCommandLineOption raw = valueOption("raw", "EXTS");
    // value gives this default when the option is absent, so the patterns below need no isSet
    // test.
    raw.setDefaultValue(QString::fromLatin1(converterSettings::DefaultRawExtensions));
    parser.addOptions({ help, example, sketch, colors, name, type, size, coloration, orientation, results, raw });
    // The arguments after "search"; the parser wants a program name first.
    if (!parser.parse(QStringList { QStringLiteral("vorlane-cli") } + arguments)) {
        // parse only reports a problem, where process would end the program itself; this way the
        // message and the status stay those of the tool. An unknown option is refused here even
        // when --help stands beside it.
        cliOutput::message(parser.errorText());
        std::fprintf(stderr, "\n%s", usage);
        return cliOutput::ExitUsage;
    }
    // Help is answered before the other values are looked at, so --help needs no folder and wins
    // over, say, an unknown --size.
    if (parser.isSet(help)) {
        std::fputs(usage, stdout);
        std::fputs(cliOutput::helpFooter, stdout);
        return cliOutput::ExitDone;
    }

    options opts;
    opts.rawPatterns = converterSettings::rawPatterns(parser.value(raw));
    // This reference and the next point into opts, so what is filled in below reaches the run
    // without being copied back.
    const QStringList &rawPatterns = opts.rawPatterns;
    searchOptions &request = opts.request;
    request.source = searchOptions::HardDisk;
    request.query = parser.value(name);
    const QString patternProblem = fileNamePattern::problem(request.query);
    if (!patternProblem.isEmpty())
        return usageError(QStringLiteral("invalid name pattern %1: %2").arg(request.query, patternProblem));

    if (parser.isSet(type)) {
        const QString value = parser.value(type);
        const QStringList &types = fileTypeFilter::diskTypes();
        // Only the sign of choice matters here: the type is kept as its text, not as a number like
        // the three filters below.
        if (choice(value, types) < 0)
            return usageError(QStringLiteral("unknown file type %1 (%2)").arg(value, types.join(QStringLiteral(", "))));
        request.fileType = value;
    }
    if (parser.isSet(size)) {
        // small, medium and large become 1, 2 and 3. The -1 of an unknown word is stored for a
        // moment, but the return below keeps it from reaching a search.
        request.sizeFilter = choice(
            parser.value(size), { QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large") });
        if (request.sizeFilter < 0)
            return usageError(QStringLiteral("unknown size %1 (small, medium or large)").arg(parser.value(size)));
    }
    if (parser.isSet(coloration)) {
        request.colorFilter = choice(parser.value(coloration), { QStringLiteral("color"), QStringLiteral("bw") });
        if (request.colorFilter < 0)
            return usageError(QStringLiteral("unknown coloration %1 (color or bw)").arg(parser.value(coloration)));
    }
    if (parser.isSet(orientation)) {
        request.orientationFilter
            = choice(parser.value(orientation), { QStringLiteral("portrait"), QStringLiteral("landscape") });
        if (request.orientationFilter < 0)
            return usageError(
                QStringLiteral("unknown orientation %1 (portrait or landscape)").arg(parser.value(orientation)));
    }
    if (parser.isSet(results)) {
        // The largest count the view's orders can hold.
        constexpr qulonglong MaxResults = std::numeric_limits<int>::max();
        const QString value = parser.value(results);
        // The digits are tested apart from the conversion, so a sign in front is refused whatever
        // toULongLong makes of it.
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        bool ok = false;
        const qulonglong n = value.toULongLong(&ok);
        // toULongLong gives 0 when it fails, so n is judged only when ok is set. A plain 0 is
        // refused here; a row of twenty 9s passes this test, fails to convert and is called too
        // large below, as is 2147483648, one above the limit.
        if (!digits.match(value).hasMatch() || (ok && n == 0))
            return usageError(QStringLiteral("--results needs a positive number"));
        // Digits beyond what a number holds are too large as well.
        if (!ok || n > MaxResults)
            return usageError(QStringLiteral("--results %1 is too large (at most %2)").arg(value).arg(MaxResults));
        opts.results = unsigned(n);
    }

    // isSet counts an option once however often it is repeated, so three --example make one kind,
    // while an example and a sketch make 2 and are refused.
    const int kinds = int(parser.isSet(example)) + int(parser.isSet(sketch)) + int(parser.isSet(colors));
    if (kinds > 1)
        return usageError(QStringLiteral("give examples, a sketch or colours, not several of them"));
    if (parser.isSet(example)) {
        request.visualFilter = searchOptions::ExampleImages;
        // values gives every --example, where value would give only the last. The first file that
        // fails ends the command before any folder is looked at.
        const QStringList files = parser.values(example);
        for (const QString &file : files) {
            thumbnail record;
            const QString problem = loadExample(file, rawPatterns, record);
            if (!problem.isEmpty())
                return usageError(problem);
            request.examples.push_back(record);
        }
    } else if (parser.isSet(sketch)) {
        request.visualFilter = searchOptions::Sketch;
        // A file that does not load leaves a null picture, which sketchProblem reports before
        // fromPicture is called.
        const QImage picture(parser.value(sketch));
        const QString problem = sketchProblem(parser.value(sketch), picture);
        if (!problem.isEmpty())
            return usageError(problem);
        const thumbnail record = searchExample::fromPicture(picture);
        // onDirsChanged passes over a record without Present, and the drawing would be lost
        // without a word, so it is refused here.
        if (!record.testFlag(thumbnail::Present))
            return usageError(cliOutput::cannotLoad(parser.value(sketch)));
        request.examples.push_back(record);
    } else if (parser.isSet(colors)) {
        request.visualFilter = searchOptions::Colour;
        QList<QRgb> chosen;
        // split keeps empty parts, so a doubled or trailing comma fails the pattern below, and at
        // least one colour is chosen when the loop ends.
        const QStringList values = parser.value(colors).split(QLatin1Char(','));
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
        for (const QString &value : values) {
            if (!hex.match(value).hasMatch())
                return usageError(QStringLiteral("not a colour: %1 (RRGGBB)").arg(value));
            // The top byte makes the colour opaque: ff8000 becomes 0xffff8000. The pattern has
            // matched by now, so no ok flag is asked for.
            chosen << (0xff000000u | value.toUInt(nullptr, 16));
        }
        // Counted after the loop, so a malformed colour is named first even in a list that is also
        // too long.
        if (chosen.size() > searchExample::MaxColors)
            return usageError(QStringLiteral("at most 4 colours"));
        request.examples.push_back(searchExample::fromPicture(searchExample::colorPicture(chosen)));
    }

    QString error;
    // The folders come last, so a bad option is reported before a missing folder.
    opts.folders = cliOutput::folderArguments(parser.positionalArguments(), QStringLiteral("search"), error);
    if (!error.isEmpty())
        return usageError(error);

    // run lives on the stack: when exec returns, its destructor stops the worker before main hands
    // back the status.
    cliSearch run(opts);
    return run.exec();
}

cliSearch::cliSearch(const options &opts, QObject *parent)
    : cliWorkerRun(parent)
    , m_options(opts)
{
    // init comes first: the worker is given the lists it works on before it is set up and
    // connected.
    m_worker.init(&m_set);
    m_worker.setRawPatterns(opts.rawPatterns);
    // As the program does at start-up.
    converterSettings::applyStored(m_worker);
    followWorker(m_worker);
    m_worker.setResultCounts(opts.results, opts.results, opts.results);

    connect(&m_worker, &vorlaneWorker::repaintWidget, this, [this] {
        // The count is read from the list itself, under the lock that guards it against the
        // worker.
        QMutexLocker lock(&m_set.listMutex);
        m_progress.show(QStringLiteral("searching"), m_set.allThumbs.size(), m_worker.files().fileCount());
    });
    // This signal brings its count along, so the list need not be locked.
    connect(&m_set.similarityResults, &similarityContainer::inserted, this,
        [this](uint n) { m_progress.show(QStringLiteral("searching"), n, m_worker.files().fileCount()); });
    connect(&m_worker, &vorlaneWorker::loadCompleted, this, &cliSearch::onLoadCompleted);
    connect(&m_worker, &vorlaneWorker::loadSimilarCompleted, this, &cliSearch::onLoadSimilarCompleted);
    connect(&m_worker, &vorlaneWorker::sortCompleted, this, &cliSearch::onSortCompleted);
}

cliSearch::~cliSearch()
{
    m_worker.stop();
}

void cliSearch::scan(const QSet<QString> &folders, bool recursive)
{
    m_worker.changeDirs({}, folders, recursive);
}

// Hands over the request in order: options, text and filter, then the examples, and reload last,
// since it starts the work with what has been set. Without images in the folders nothing is
// started.
void cliSearch::onDirsChanged()
{
    if (!foldersHoldImages())
        return;
    const searchOptions &request = m_options.request;
    m_worker.setSearchOptions(request);
    m_worker.setSearchText(request.query);
    m_worker.setFilterActive(true);
    int examples;
    {
        // The examples as the view hands them over; the sketch or colour record counts only with a picture.
        QMutexLocker lock(&m_set.listMutex);
        similarityContainer &container = m_set.similarityResults;
        for (const thumbnail &example : request.examples) {
            if (example.testFlag(thumbnail::Present))
                container.addExample(example);
        }
        container.resetCount();
        // The count is taken inside the lock and used after it, so that reload is called with the
        // mutex free.
        examples = container.exampleCount();
    }
    // Without a usable example the argument is false, and the search goes by the filters alone.
    m_worker.reload(examples > 0);
}

void cliSearch::onLoadSimilarCompleted()
{
    m_progress.finish();
    // Declared outside the locked block because ranked holds bare pointers: the records have to
    // last until the final line is printed.
    std::list<thumbnail> records;
    QList<thumbnail *> ranked;
    QList<double> scores;
    {
        QMutexLocker lock(&m_set.listMutex);
        // Results and scores are fetched under one lock, so that scores.at(i) belongs to
        // ranked.at(i).
        m_set.similarityResults.takeResults(records, ranked);
        scores = m_set.similarityResults.resultScores();
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        finish(cliOutput::ExitSomeFailed);
        return;
    }
    QTextStream text(&out);
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        // Seventeen significant digits are enough to read back the same double: 0.1 is written as
        // 0.10000000000000001.
        text << cliOutput::tsvField(ranked.at(i)->fileInfo.absoluteFilePath()) << '\t'
             << QString::asprintf("%.17g", scores.at(i)) << '\n';
    }
    // Empties the stream's buffer before the summary goes to standard error.
    text.flush();
    std::fprintf(stderr, "vorlane-cli: %lld results\n", static_cast<long long>(ranked.size()));
    finish(cliOutput::ExitDone);
}

// Chooses the way to the printed list: none when nothing matched, straight away when an
// arrangement is present, otherwise through sort, whose end calls onSortCompleted. Both facts are
// copied under the lock, which is released before acting on them because printMapOrder takes it
// itself.
void cliSearch::onLoadCompleted()
{
    m_progress.finish();
    bool arranged;
    size_t count;
    {
        QMutexLocker lock(&m_set.listMutex);
        arranged = m_set.arrangementPresent;
        count = m_set.allThumbs.size();
    }
    if (count == 0) {
        // Finding nothing is a result and not an error, so the run still ends with ExitDone.
        cliOutput::message(QStringLiteral("no images found"));
        finish(cliOutput::ExitDone);
    } else if (arranged) {
        printMapOrder();
    } else {
        m_worker.sort(1);
    }
}

void cliSearch::onSortCompleted()
{
    // The arrangement of a filtered selection is not stored: it would stand in
    // for the whole folders' one.
    printMapOrder();
}

// Prints the images by their map cells, so it is called only when an arrangement is present or a
// sort has completed. The order holds pointers into allThumbs, which must stay unchanged until the
// last line is written.
void cliSearch::printMapOrder()
{
    m_progress.finish();
    QList<const thumbnail *> order;
    {
        QMutexLocker lock(&m_set.listMutex);
        for (const thumbnail &t : m_set.allThumbs)
            order.append(&t);
    }
    // Row by row over the colour map.
    std::stable_sort(order.begin(), order.end(), [](const thumbnail *a, const thumbnail *b) {
        // gridY decides first, then gridX within the row: the cell at x 5, y 0 comes before x 0, y
        // 1. Images with equal cells keep their order in allThumbs, as the sort is stable.
        return a->gridY != b->gridY ? a->gridY < b->gridY : a->gridX < b->gridX;
    });
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        finish(cliOutput::ExitSomeFailed);
        return;
    }
    QTextStream text(&out);
    int failed = 0;
    for (const thumbnail *t : std::as_const(order)) {
        // No score; a file that matched by name but could not be read says so.
        text << cliOutput::tsvField(t->fileInfo.absoluteFilePath()) << '\t';
        if (t->testFlag(thumbnail::LoadFailed)) {
            // The score column stays empty, so the word lands in the third column: path, tab, tab,
            // failed.
            text << "\tfailed";
            ++failed;
            noteFailure();
        }
        text << '\n';
    }
    text.flush();
    std::fprintf(stderr, "vorlane-cli: %lld images, %d failed\n", static_cast<long long>(order.size()), failed);
    finish(cliOutput::ExitDone);
}
