/*
 * Turns the command line into options, then loads the folders, searches them for near-duplicates
 * and writes the groups as tab-separated lines. Argument errors return before the run object
 * exists. After that, signals drive the work: a folder change starts the load, the session's
 * return to rest starts the search, and the search result triggers the output and ends the run.
 */
#include "cliduplicates.h"

#include "clioutput.h"
#include "collection/duplicatesearch.h"
#include "convertersettings.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QTextStream>

#include <cstdio>

namespace
{

// The strictness range and default are spelled out by hand here, while the parser takes them from
// duplicateFinder, so a change there needs one here too.
const char *const usage = R"(Usage:
  vorlane-cli duplicates [--strictness N] [--mirror] [--recursive] [--raw EXTS]
                         [--tsv FILE] DIR...
      Loads the folders as Vorlane does (thumbnail database included) and
      prints the groups of near-duplicate images, one group per line: the
      paths separated by tabs, the best file (most pixels, then largest file,
      then oldest, then first path) first, the groups ordered by the best
      file's path. Copies count when rescaled, re-encoded, converted to
      another format, cropped by up to a tenth, made up to about 15 % brighter,
      darker, more or less contrasty or saturated, marked with a small text or
      logo in a corner, or stored turned with an orientation tag.
      A summary goes to standard error.

Options:
  --strictness N  1 (finds the most) to 5 (finds the fewest false pairs); default 3
  --mirror        mirror images count as copies too
  --recursive     include every sub-folder
  --raw EXTS      comma-separated camera raw extensions, matched case-sensitively
  --tsv FILE      write the groups to FILE instead of standard output
  --help          show this text

Output:
  One group per line, paths separated by tabs. In paths a backslash, tab,
  newline and carriage return are written as \\, \t, \n and \r. Files
  that cannot be read are left out and named on standard error.
  Caches live in $VORLANE_CACHE_DIR when it is set.

Exit status:
  0    done, and every file was read
  1    done, but some files could not be read, or the output could not be
       written
  2    bad arguments; nothing was done
  130  interrupted by Ctrl+C
)";

// Returns the exit status so that callers can report and leave in one statement. The usage goes
// through "%s" because it contains a percent sign, which must not be read as a format.
int usageError(const QString &text)
{
    cliOutput::message(text);
    std::fprintf(stderr, "\n%s", usage);
    return cliOutput::ExitUsage;
}

} // namespace

int cliDuplicates::main(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Makes "-mirror" mean "--mirror" instead of a bundle of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("help"), QStringLiteral("h") });
    const QCommandLineOption strictness(QStringLiteral("strictness"), QString(), QStringLiteral("N"),
        QString::number(duplicateFinder::DefaultStrictness));
    const QCommandLineOption mirror(QStringLiteral("mirror"));
    const QCommandLineOption recursive(QStringLiteral("recursive"));
    const QCommandLineOption raw(QStringLiteral("raw"), QString(), QStringLiteral("EXTS"),
        QString::fromLatin1(converterSettings::DefaultRawExtensions));
    const QCommandLineOption tsv(QStringLiteral("tsv"), QString(), QStringLiteral("FILE"));
    parser.addOptions({ help, strictness, mirror, recursive, raw, tsv });
    // The arguments after "duplicates"; the parser wants a program name first.
    if (!parser.parse(QStringList { QStringLiteral("vorlane-cli") } + arguments))
        return usageError(parser.errorText());
    // Tested before any value is checked: "--help --strictness 9" prints the usage and succeeds.
    // An unknown option has already failed in parse().
    if (parser.isSet(help)) {
        std::fputs(usage, stdout);
        return cliOutput::ExitDone;
    }

    options opts;
    bool ok = false;
    opts.finder.strictness = parser.value(strictness).toInt(&ok);
    // Both ends are allowed. "abc" or "2.5" clears ok, while 0 converts well and is caught by the
    // range check.
    if (!ok || opts.finder.strictness < duplicateFinder::MinStrictness
        || opts.finder.strictness > duplicateFinder::MaxStrictness)
        return usageError(QStringLiteral("--strictness wants a number from %1 to %2")
                              .arg(duplicateFinder::MinStrictness)
                              .arg(duplicateFinder::MaxStrictness));
    opts.finder.mirror = parser.isSet(mirror);
    opts.recursive = parser.isSet(recursive);
    opts.rawPatterns = converterSettings::rawPatterns(parser.value(raw));
    opts.tsvPath = parser.value(tsv);
    QString error;
    opts.folders = cliOutput::folderArguments(parser.positionalArguments(), QStringLiteral("duplicates"), error);
    if (!error.isEmpty())
        return usageError(error);

    cliDuplicates run(opts);
    return run.exec();
}

cliDuplicates::cliDuplicates(const options &opts, QObject *parent)
    : cliSessionRun(opts, parent)
    , m_options(opts)
{
    connect(&m_session, &collectionSession::loadProgressed, this, [this](unsigned count) {
        // expectedCount belongs to the shared set, so it is read under the list mutex.
        QMutexLocker lock(&m_set.listMutex);
        m_progress.show(QStringLiteral("loading"), count, m_set.expectedCount);
    });
    connect(&m_session, &collectionSession::stateChanged, this, &cliDuplicates::onStateChanged);
    connect(&m_session, &collectionSession::duplicatesFound, this, &cliDuplicates::onDuplicatesFound);
}

void cliDuplicates::onDirsChanged()
{
    if (foldersHoldImages())
        m_session.load(afterLoad::ListOrder);
}

// Being ready is not enough to start the search, since only a ready state that follows loading
// marks the end of a load. m_loading remembers that step and is cleared before findDuplicates(),
// so a later return to ready does not start a second search.
void cliDuplicates::onStateChanged()
{
    // The load has ended when the session is back at rest.
    if (m_session.state() == stateLoading) {
        m_loading = true;
    } else if (m_loading && m_session.state() == stateReady) {
        m_loading = false;
        m_progress.finish();
        m_session.findDuplicates(m_options.finder);
    }
}

void cliDuplicates::onDuplicatesFound()
{
    if (finishIfInterrupted())
        return;
    const duplicateSearch::result &found = m_session.worker().duplicateResult();
    // The worker is idle now: the records stay as they are while we read them.
    std::vector<const thumbnail *> records;
    {
        // The lock covers only the collecting of pointers, not the slow output. The pointers are
        // used again at the end to name unreadable files, so allThumbs must not change before
        // then.
        QMutexLocker lock(&m_set.listMutex);
        records.reserve(m_set.allThumbs.size());
        for (const thumbnail &record : m_set.allThumbs)
            records.push_back(&record);
    }

    QFile out;
    // An empty path, whether the option is absent or given as empty, selects standard output.
    // QFile does not close a FILE handle it was given, so stdout stays open afterwards.
    if (m_options.tsvPath.isEmpty()) {
        out.open(stdout, QIODevice::WriteOnly);
    } else {
        out.setFileName(m_options.tsvPath);
        // An existing file is emptied here. On failure the run ends without listing groups or
        // unreadable files.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            cliOutput::message(
                QStringLiteral("cannot write %1: %2").arg(cliOutput::tsvField(m_options.tsvPath), out.errorString()));
            finish(cliOutput::ExitSomeFailed);
            return;
        }
    }
    QTextStream text(&out);
    for (const duplicateGroup &group : found.groups) {
        // Members refer to candidates by index. The tab goes before every path but the first, so
        // three members a, b and c give a, tab, b, tab, c and no trailing tab.
        for (size_t k = 0; k < group.members.size(); ++k)
            text << (k ? "\t" : "") << cliOutput::tsvField(found.candidates[group.members[k].index].path);
        text << '\n';
    }
    // Two buffers have to be emptied: the stream's into the file, then the file's own. Checking
    // both here lets a full disk still change the exit status, which would be too late once the
    // objects are destroyed.
    text.flush();
    if (text.status() != QTextStream::Ok || !out.flush()) {
        cliOutput::message(QStringLiteral("cannot write %1")
                               .arg(m_options.tsvPath.isEmpty() ? QStringLiteral("the groups")
                                                                : cliOutput::tsvField(m_options.tsvPath)));
        finish(cliOutput::ExitSomeFailed);
        return;
    }
    // Failures are noted before finish(), which is passed ExitDone even when some files could not
    // be read.
    for (const thumbnail *record : records) {
        if (record->testFlag(thumbnail::LoadFailed)) {
            cliOutput::message(
                QStringLiteral("cannot read %1").arg(cliOutput::tsvField(record->fileInfo.absoluteFilePath())));
            noteFailure();
        }
    }
    // Goes to standard error so that piped output holds nothing but groups. The C locale and SI
    // units keep the size independent of the user's settings: 1500000 bytes shows as 1.5 MB.
    std::fprintf(stderr, "%zu images, %zu groups, %d duplicates, %s\n", found.candidates.size(), found.groups.size(),
        found.duplicateCount(),
        qPrintable(QLocale::c().formattedDataSize(found.duplicateBytes(), 1, QLocale::DataSizeSIFormat)));
    finish(cliOutput::ExitDone);
}
