/*
 * Runs a command from its folder scan to its exit status on the application's event loop. exec()
 * starts the scan and then waits in the loop, queued worker signals move the run on, and finish()
 * stores the status and leaves the loop. Ctrl+C takes a longer way: the signal handler raises a
 * flag, a timer sees it, and interrupt() asks the command to stop, after which an abort report or
 * finishIfInterrupted() ends the run.
 */
#include "cliworkerrun.h"

#include "clioutput.h"

#include "collection/folderaccess.h"
#include "collection/vorlaneworker.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace
{

volatile std::sig_atomic_t interrupted = 0;

void onSigint(int)
{
    interrupted = 1;
}

} // namespace

cliWorkerRun::cliWorkerRun(QObject *parent)
    : QObject(parent)
{
}

void cliWorkerRun::followWorker(vorlaneWorker &worker)
{
    // The worker's reports arrive queued, on this thread, as they do in the program.
    const auto queued = Qt::QueuedConnection;
    connect(
        &worker, &vorlaneWorker::dirsChanged, this, [this] { onDirsChanged(); }, queued);
    const auto interruptedRun = [this] { finish(cliOutput::ExitInterrupted); };
    connect(&worker, &vorlaneWorker::dirsChangeAborted, this, interruptedRun, queued);
    connect(&worker, &vorlaneWorker::loadAborted, this, interruptedRun, queued);
    connect(&worker, &vorlaneWorker::loadSimilarAborted, this, interruptedRun, queued);
    connect(&worker, &vorlaneWorker::sortAborted, this, interruptedRun, queued);
}

int cliWorkerRun::exec(const QStringList &folders, bool recursive)
{
    // The handler only raises a flag; the event loop passes it on to the worker.
    std::signal(SIGINT, onSigint);
    QTimer interruptPoll;
    // The flag is not lowered again, so stopCommand() is called on every tick until the loop ends
    // and has to bear being repeated.
    connect(&interruptPoll, &QTimer::timeout, this, [this] {
        if (interrupted)
            interrupt();
    });
    interruptPoll.start(100);

    scan(QSet<QString>(folders.cbegin(), folders.cend()), recursive);
    QCoreApplication::exec();
    return m_status;
}

void cliWorkerRun::interrupt()
{
    // Set before stopCommand(), so that a command which ends within that call already counts as
    // interrupted.
    m_interrupted = true;
    stopCommand();
}

bool cliWorkerRun::finishIfInterrupted()
{
    if (!m_interrupted)
        return false;
    finish(cliOutput::ExitInterrupted);
    return true;
}

bool cliWorkerRun::foldersHoldImages()
{
    const QStringList unreadable = folderAccess::unreadableFolders(files());
    for (const QString &folder : unreadable) {
        cliOutput::message(QStringLiteral("cannot read folder %1: %2")
                               .arg(cliOutput::tsvField(folder), folderAccess::readError(folder)));
        noteFailure();
    }
    if (files().fileCount() > 0)
        return true;
    if (unreadable.size() == files().folders().size())
        cliOutput::message(QStringLiteral("no folder could be read"));
    else
        cliOutput::message(QStringLiteral("the folders hold no image files"));
    // Becomes ExitSomeFailed in finish() if a folder was noted as unreadable above.
    finish(cliOutput::ExitDone);
    return false;
}

void cliWorkerRun::finish(int status)
{
    m_progress.finish();
    if (status == cliOutput::ExitDone && m_someFailed)
        status = cliOutput::ExitSomeFailed;
    m_status = status;
    QCoreApplication::exit(status);
}
