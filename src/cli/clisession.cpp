/*
 * Runs an arrangement as a chain of worker signals: the scan leads to loading, loading to sorting,
 * sorting to saving, and saving to the output. When loading finds an arrangement already present,
 * the chain jumps straight to the output. Each handler starts the next step and returns to the
 * event loop. The image lists in m_set are shared with the worker, so they are read and sorted
 * under listMutex.
 */
#include "clisession.h"

#include "clioutput.h"
#include "collection/collectionorder.h"
#include "collection/imageloader.h"
#include "contactsheet.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMutexLocker>
#include <QTextStream>
#include <cstdio>

namespace
{

// Just the total of the progress line; m_passes counts towards it, and reaching it does not end
// the sort.
constexpr int TrainingPasses = 25;

// Every value brings its own leading tab, so the result can follow gridY directly, and a record
// without features adds no column. Seventeen significant digits let a reader get the identical
// double back: 0.1 becomes 0.10000000000000001.
QString featureColumns(const thumbnail &record)
{
    QString columns;
    for (double value : record.features)
        columns += QLatin1Char('\t') + QString::asprintf("%.17g", value);
    return columns;
}

} // namespace

cliSession::cliSession(const options &opts, QObject *parent)
    : cliWorkerRun(opts.rawPatterns, parent)
    , m_options(opts)
{
    // The decode counter is not tied to this run, so the summary reports a difference: 12 now and
    // 40 at the end means 28 decoded.
    m_decodesAtStart = imageLoader::filesDecoded();
    connect(&m_worker, &vorlaneWorker::repaintWidget, this, [this] {
        QMutexLocker lock(&m_set.listMutex);
        m_progress.show(QStringLiteral("loading"), m_set.allThumbs.size(), m_set.expectedCount);
    });
    connect(&m_worker, &vorlaneWorker::loadCompleted, this, &cliSession::onLoadCompleted);
    connect(&m_worker, &vorlaneWorker::newSort, this,
        [this] { m_progress.show(QStringLiteral("arranging"), quint64(++m_passes), TrainingPasses); });
    connect(&m_worker, &vorlaneWorker::sortCompleted, this, &cliSession::onSortCompleted);
    connect(&m_worker, &vorlaneWorker::saveCompleted, this, [this] { finishWithResults(); });
}

void cliSession::onDirsChanged()
{
    // On false the run has already been ended with its message and status, so there is nothing to
    // start.
    if (foldersHoldImages())
        m_worker.load(false);
}

void cliSession::onLoadCompleted()
{
    m_progress.finish();
    bool restored;
    {
        // The lock must end with this block, because finishWithResults takes the same mutex again
        // in writeResults.
        QMutexLocker lock(&m_set.listMutex);
        collectionOrder::sortByName(m_set.byName);
        restored = m_set.arrangementPresent;
    }
    m_restored = restored;
    if (restored)
        finishWithResults();
    else
        m_worker.sort(1);
}

void cliSession::onSortCompleted()
{
    m_progress.finish();
    m_worker.saveSort();
}

void cliSession::finishWithResults()
{
    // A failed write does not choose the status itself: the noted failure makes finish turn
    // ExitDone into ExitSomeFailed.
    if (!writeResults())
        noteFailure();
    finish(cliOutput::ExitDone);
}

bool cliSession::writeResults()
{
    QFile out;
    if (m_options.tsvPath.isEmpty()) {
        if (!out.open(stdout, QIODevice::WriteOnly))
            return false;
    } else {
        out.setFileName(m_options.tsvPath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            cliOutput::message(
                QStringLiteral("cannot write %1: %2").arg(cliOutput::tsvField(m_options.tsvPath), out.errorString()));
            return false;
        }
    }

    // Held to the end of the method, so the table, the picture and the summary describe the same
    // state of the set.
    QMutexLocker lock(&m_set.listMutex);
    QTextStream text(&out);
    int failed = 0;
    for (const thumbnail *record : std::as_const(m_set.byName)) {
        text << cliOutput::tsvField(record->fileInfo.absoluteFilePath()) << '\t' << record->gridX << '\t'
             << record->gridY << featureColumns(*record);
        // The features of such a line are those of the load-failure picture.
        if (record->testFlag(thumbnail::LoadFailed)) {
            text << "\tfailed";
            ++failed;
            // The image keeps its line in the table, but the exit status will tell that not
            // everything loaded.
            noteFailure();
        }
        text << '\n';
    }
    // The text goes from the stream to the file and then to the system, so a full disk may show up
    // only at these two flushes.
    text.flush();
    if (text.status() != QTextStream::Ok || !out.flush()) {
        cliOutput::message(QStringLiteral("cannot write %1")
                               .arg(m_options.tsvPath.isEmpty() ? QStringLiteral("the table")
                                                                : cliOutput::tsvField(m_options.tsvPath)));
        return false;
    }

    if (!m_options.pngPath.isEmpty()) {
        const QImage sheet = renderContactSheet(m_set.allThumbs, m_set.mapSide, m_options.cellSize);
        if (sheet.isNull() || !sheet.save(m_options.pngPath, "PNG")) {
            cliOutput::message(QStringLiteral("cannot write %1").arg(cliOutput::tsvField(m_options.pngPath)));
            return false;
        }
    }

    // Goes to stderr because stdout may be carrying the table.
    std::fprintf(stderr, "vorlane-cli: %zu images, %llu decoded, %d failed, arrangement %s\n", m_set.allThumbs.size(),
        static_cast<unsigned long long>(imageLoader::filesDecoded() - m_decodesAtStart), failed,
        m_restored ? "restored from the sort cache" : "computed");
    return true;
}
