/*
 * Runs the collection session over the folders and writes the arranged images as a table, with a
 * contact sheet on request. onDirsChanged starts the load, and from then on the session's signals
 * drive the run. It reaches finishWithResults through arrangementShown for a restored arrangement,
 * or through onStateChanged once a computed one has been stored or nothing was loaded.
 * writeResults then reads m_set under its lock.
 */
#include "clisession.h"

#include "clioutput.h"
#include "collection/imageloader.h"
#include "contactsheet.h"

#include <QFile>
#include <QMutexLocker>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace
{

// Serves only as the total in the progress line; the passes themselves are counted from
// arrangementStep.
constexpr int TrainingPasses = 25;

// A table of 100,000 lines takes longer to format than to load: the numbers
// are written straight into the bytes, as printf's %.17g writes them.
void appendFeatureColumns(QByteArray &line, const thumbnail &record)
{
    // The longest number fits: sign, 17 digits, point and an exponent such as e-308 make 24
    // characters, so the error code of to_chars is not examined.
    char text[32];
    for (double value : record.features) {
        line += '\t';
        if (!std::isfinite(value)) {
            line += QString::asprintf("%.17g", value).toLatin1();
            continue;
        }
        const std::to_chars_result end
            = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
        // to_chars writes no closing null, so the length is taken from end.ptr.
        line.append(text, end.ptr - text);
    }
}

// Lines are written in pieces of about this many bytes.
constexpr qsizetype WriteChunk = 1 << 16;

} // namespace

cliSession::cliSession(const options &opts, QObject *parent)
    : cliSessionRun(opts, parent)
    , m_options(opts)
{
    // Noted before loading starts, so that the summary can give the difference as the decodes of
    // this run.
    m_decodesAtStart = imageLoader::filesDecoded();
    connect(&m_session, &collectionSession::loadProgressed, this, [this](unsigned count) {
        QMutexLocker lock(&m_set.listMutex);
        m_progress.show(QStringLiteral("loading"), count, m_set.expectedCount);
    });
    connect(&m_session, &collectionSession::progressEnded, this, [this] { m_progress.finish(); });
    connect(&m_session, &collectionSession::arrangementStep, this,
        [this] { m_progress.show(QStringLiteral("arranging"), quint64(++m_passes), TrainingPasses); });
    connect(&m_session, &collectionSession::arrangementCompleted, this, [this] { m_progress.finish(); });
    connect(&m_session, &collectionSession::arrangementShown, this, [this] { finishWithResults(true); });
    connect(&m_session, &collectionSession::stateChanged, this, &cliSession::onStateChanged);
}

void cliSession::onDirsChanged()
{
    if (foldersHoldImages())
        m_session.load();
}

// Ready alone does not mean the end, so flags remember the way there. Loading, saving, ready
// finishes; loading, ready finishes only if the list is empty, and otherwise the run waits for
// arrangementShown or a save.
void cliSession::onStateChanged()
{
    // A trained arrangement is stored, and the session is back at rest.
    const int state = m_session.state();
    if (state == stateLoading) {
        m_loading = true;
    } else if (state == stateSaving) {
        m_saving = true;
    } else if (state == stateReady && (m_saving || (m_loading && loadedNothing()))) {
        finishWithResults(false);
    }
}

bool cliSession::loadedNothing()
{
    QMutexLocker lock(&m_set.listMutex);
    return m_set.allThumbs.empty();
}

void cliSession::finishWithResults(bool restored)
{
    // Asked before anything is written, so an interrupted run leaves no table or picture.
    if (finishIfInterrupted())
        return;
    m_restored = restored;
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

    // Held to the end, because the table, the contact sheet and the summary all read the same
    // lists.
    QMutexLocker lock(&m_set.listMutex);
    QByteArray text;
    text.reserve(WriteChunk + 4096);
    bool written = true;
    int failed = 0;
    for (const thumbnail *record : std::as_const(m_set.byName)) {
        text += cliOutput::tsvField(record->fileInfo.absoluteFilePath()).toUtf8();
        text += '\t';
        text += QByteArray::number(record->gridX);
        text += '\t';
        text += QByteArray::number(record->gridY);
        appendFeatureColumns(text, *record);
        // The features of such a line are those of the load-failure picture.
        if (record->testFlag(thumbnail::LoadFailed)) {
            text += "\tfailed";
            ++failed;
            noteFailure();
        }
        text += '\n';
        if (text.size() >= WriteChunk) {
            // After a failed write no other is tried, but the loop goes on and still counts the
            // unreadable files.
            written = written && out.write(text) == text.size();
            // resize(0) keeps the reserved memory for the next piece.
            text.resize(0);
        }
    }
    written = written && out.write(text) == text.size();
    // QFile buffers what it is given, so a full disk may show only at the flush.
    if (!written || !out.flush()) {
        cliOutput::message(QStringLiteral("cannot write %1")
                               .arg(m_options.tsvPath.isEmpty() ? QStringLiteral("the table")
                                                                : cliOutput::tsvField(m_options.tsvPath)));
        return false;
    }

    // The picture comes after the table, so a failure here leaves a complete table but no summary.
    if (!m_options.pngPath.isEmpty()) {
        const QImage sheet = renderContactSheet(m_set.allThumbs, m_set.mapSide, m_options.cellSize);
        if (sheet.isNull() || !sheet.save(m_options.pngPath, "PNG")) {
            cliOutput::message(QStringLiteral("cannot write %1").arg(cliOutput::tsvField(m_options.pngPath)));
            return false;
        }
    }

    std::fprintf(stderr, "vorlane-cli: %zu images, %llu decoded, %d failed, arrangement %s\n", m_set.allThumbs.size(),
        static_cast<unsigned long long>(imageLoader::filesDecoded() - m_decodesAtStart), failed,
        m_restored ? "restored from the sort cache" : "computed");
    return true;
}
