#include "clisearch.h"

#include "collection/filetypefilter.h"
#include "collection/loadingpipeline.h"
#include "collection/rawconverter.h"
#include "collection/searchexample.h"
#include "convertersettings.h"
#include "features/features.h"
#include "imaging/imageerror.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int ExitUsage = 2;
constexpr int ThumbnailSize = 128;

int usageError(const QString &text)
{
    std::fprintf(stderr, "vorlane-cli: %s\n", qPrintable(text));
    return ExitUsage;
}

// Index of `value` in `names` plus one (0 stays "any"); -1 when unknown.
int choice(const QString &value, const QStringList &names)
{
    const qsizetype i = names.indexOf(value);
    return i < 0 ? -1 : int(i) + 1;
}

// A file loaded as the program loads it, measured, with its path as its key.
bool loadExample(const QString &path, const QStringList &rawPatterns, thumbnail &example)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    imageFileList patterns;
    patterns.setRawPatterns(rawPatterns);
    rawConverter raw;
    raw.openCache();
    // The program's converter and options, so that a raw example looks as it does there.
    converterSettings::applyStored(raw);
    if (!loadingPipeline::decodeImage(
            file.absoluteFilePath(), patterns.isRawSuffix(file.suffix()), ThumbnailSize, raw, example))
        return false;
    try {
        computeFeatures(example);
    } catch (const imageError &) {
        return false;
    }
    example.fileInfo = file;
    example.setFlag(thumbnail::Present);
    return true;
}

} // namespace

int cliSearch::main(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    auto valueOption = [](const char *name, const char *value) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(value));
    };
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
    raw.setDefaultValue(QString::fromLatin1(converterSettings::DefaultRawExtensions));
    parser.addOptions({ example, sketch, colors, name, type, size, coloration, orientation, results, raw });
    // The arguments after "search"; the parser wants a program name first.
    if (!parser.parse(QStringList { QStringLiteral("vorlane-cli") } + arguments))
        return usageError(parser.errorText());

    options opts;
    opts.rawPatterns = converterSettings::rawPatterns(parser.value(raw));
    const QStringList &rawPatterns = opts.rawPatterns;
    searchOptions &request = opts.request;
    request.source = searchOptions::HardDisk;
    request.query = parser.value(name);

    if (parser.isSet(type)) {
        const QString value = parser.value(type);
        const QStringList &types = fileTypeFilter::diskTypes();
        if (choice(value, types) < 0)
            return usageError(QStringLiteral("unknown file type %1 (%2)").arg(value, types.join(QStringLiteral(", "))));
        request.fileType = value;
    }
    if (parser.isSet(size)) {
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
        bool ok = false;
        const uint n = parser.value(results).toUInt(&ok);
        if (!ok || n == 0)
            return usageError(QStringLiteral("--results needs a positive number"));
        opts.results = n;
    }

    const int kinds = int(parser.isSet(example)) + int(parser.isSet(sketch)) + int(parser.isSet(colors));
    if (kinds > 1)
        return usageError(QStringLiteral("give examples, a sketch or colours, not several of them"));
    if (parser.isSet(example)) {
        request.visualFilter = searchOptions::ExampleImages;
        const QStringList files = parser.values(example);
        for (const QString &file : files) {
            thumbnail record;
            if (!loadExample(file, rawPatterns, record))
                return usageError(QStringLiteral("cannot load %1").arg(file));
            request.examples.push_back(record);
        }
    } else if (parser.isSet(sketch)) {
        request.visualFilter = searchOptions::Sketch;
        const thumbnail record = searchExample::fromPicture(QImage(parser.value(sketch)));
        if (!record.testFlag(thumbnail::Present))
            return usageError(QStringLiteral("cannot load %1").arg(parser.value(sketch)));
        request.examples.push_back(record);
    } else if (parser.isSet(colors)) {
        request.visualFilter = searchOptions::Colour;
        QList<QRgb> chosen;
        const QStringList values = parser.value(colors).split(QLatin1Char(','));
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{6}$"));
        for (const QString &value : values) {
            if (!hex.match(value).hasMatch())
                return usageError(QStringLiteral("not a colour: %1 (RRGGBB)").arg(value));
            chosen << (0xff000000u | value.toUInt(nullptr, 16));
        }
        if (chosen.size() > searchExample::MaxColors)
            return usageError(QStringLiteral("at most 4 colours"));
        request.examples.push_back(searchExample::fromPicture(searchExample::colorPicture(chosen)));
    }

    const QStringList dirs = parser.positionalArguments();
    if (dirs.isEmpty())
        return usageError(QStringLiteral("search needs at least one folder"));
    for (const QString &dir : dirs) {
        const QFileInfo folder(dir);
        if (!folder.isDir())
            return usageError(QStringLiteral("no such folder: %1").arg(dir));
        opts.folders << folder.absoluteFilePath();
    }

    cliSearch run(opts);
    return run.exec();
}

cliSearch::cliSearch(const options &opts, QObject *parent)
    : cliWorkerRun(opts.rawPatterns, parent)
    , m_options(opts)
{
    m_worker.setResultCounts(opts.results, opts.results, opts.results);

    connect(&m_worker, &vorlaneWorker::repaintWidget, this, [this] {
        QMutexLocker lock(&m_set.listMutex);
        m_progress.show(QStringLiteral("searching"), m_set.allThumbs.size(), m_worker.files().fileCount());
    });
    connect(&m_set.similarityResults, &similarityContainer::inserted, this,
        [this](uint n) { m_progress.show(QStringLiteral("searching"), n, m_worker.files().fileCount()); });
    connect(&m_worker, &vorlaneWorker::loadCompleted, this, &cliSearch::onLoadCompleted);
    connect(&m_worker, &vorlaneWorker::loadSimilarCompleted, this, &cliSearch::onLoadSimilarCompleted);
    connect(&m_worker, &vorlaneWorker::sortCompleted, this, &cliSearch::onSortCompleted);
}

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
        examples = container.exampleCount();
    }
    m_worker.reload(examples > 0);
}

void cliSearch::onLoadSimilarCompleted()
{
    m_progress.finish();
    std::list<thumbnail> records;
    QList<thumbnail *> ranked;
    QList<double> scores;
    {
        QMutexLocker lock(&m_set.listMutex);
        m_set.similarityResults.takeResults(records, ranked);
        scores = m_set.similarityResults.resultScores();
    }
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        finish(1);
        return;
    }
    QTextStream text(&out);
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        text << ranked.at(i)->fileInfo.absoluteFilePath() << '\t' << QString::asprintf("%.17g", scores.at(i)) << '\n';
    }
    text.flush();
    std::fprintf(stderr, "vorlane-cli: %lld results\n", static_cast<long long>(ranked.size()));
    finish(0);
}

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
        std::fputs("vorlane-cli: no images found\n", stderr);
        finish(0);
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
        return a->gridY != b->gridY ? a->gridY < b->gridY : a->gridX < b->gridX;
    });
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly)) {
        finish(1);
        return;
    }
    QTextStream text(&out);
    for (const thumbnail *t : std::as_const(order))
        text << t->fileInfo.absoluteFilePath() << "\t\n";
    text.flush();
    std::fprintf(stderr, "vorlane-cli: %lld images\n", static_cast<long long>(order.size()));
    finish(0);
}
