/*
 * Holds the frame of a worker-driven command: it starts the folder scan, runs the event loop and
 * lets the derived class continue from onDirsChanged. Every way out goes through finish, which
 * fixes the status and leaves the loop. Ctrl+C takes a detour: the signal handler sets a flag, a
 * timer sees it and asks the worker to abort, and the worker's aborted signal then ends the run.
 */
#include "cliworkerrun.h"

#include "clioutput.h"
#include "convertersettings.h"

#include "collection/folderaccess.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace
{

// A volatile sig_atomic_t is the kind of variable that a signal handler may write without
// undefined behaviour.
volatile std::sig_atomic_t interrupted = 0;

void onSigint(int)
{
    interrupted = 1;
}

} // namespace

cliWorkerRun::cliWorkerRun(const QStringList &rawPatterns, QObject *parent)
    : QObject(parent)
{
    m_worker.init(&m_set);
    m_worker.setRawPatterns(rawPatterns);
    // As the program does at start-up.
    converterSettings::applyStored(m_worker);

    // The worker's signals arrive queued, on this thread, as they do in the program.
    connect(&m_worker, &vorlaneWorker::dirsChanged, this, [this] { onDirsChanged(); });
    const auto interruptedRun = [this] { finish(cliOutput::ExitInterrupted); };
    connect(&m_worker, &vorlaneWorker::dirsChangeAborted, this, interruptedRun);
    connect(&m_worker, &vorlaneWorker::loadAborted, this, interruptedRun);
    connect(&m_worker, &vorlaneWorker::loadSimilarAborted, this, interruptedRun);
    connect(&m_worker, &vorlaneWorker::sortAborted, this, interruptedRun);
}

cliWorkerRun::~cliWorkerRun()
{
    m_worker.stop();
}

int cliWorkerRun::exec(const QStringList &folders, bool recursive)
{
    // The handler only raises a flag; the event loop passes it on to the worker.
    std::signal(SIGINT, onSigint);
    QTimer interruptPoll;
    connect(&interruptPoll, &QTimer::timeout, this, [this] {
        // The flag is not cleared, so the request is repeated every 100 ms until the loop ends.
        if (interrupted)
            interrupt();
    });
    interruptPoll.start(100);

    // Queued signals wait for the event loop, so even a very quick scan cannot call exit before
    // exec has begun.
    m_worker.changeDirs({}, QSet<QString>(folders.cbegin(), folders.cend()), recursive);
    QCoreApplication::exec();
    return m_status;
}

void cliWorkerRun::interrupt()
{
    m_worker.abort();
}

bool cliWorkerRun::foldersHoldImages()
{
    // An unreadable folder is reported and noted, but the run goes on as long as the others supply
    // a file.
    const QStringList unreadable = folderAccess::unreadableFolders(m_worker.files());
    for (const QString &folder : unreadable) {
        cliOutput::message(QStringLiteral("cannot read folder %1: %2")
                               .arg(cliOutput::tsvField(folder), folderAccess::readError(folder)));
        noteFailure();
    }
    if (m_worker.files().fileCount() > 0)
        return true;
    if (unreadable.size() == m_worker.files().folders().size())
        cliOutput::message(QStringLiteral("no folder could be read"));
    else
        cliOutput::message(QStringLiteral("the folders hold no image files"));
    finish(cliOutput::ExitDone);
    return false;
}

void cliWorkerRun::finish(int status)
{
    m_progress.finish();
    // Only a good end is downgraded; an interrupted run keeps its own status even if some images
    // failed.
    if (status == cliOutput::ExitDone && m_someFailed)
        status = cliOutput::ExitSomeFailed;
    m_status = status;
    QCoreApplication::exit(status);
}
