#include "cliworkerrun.h"

#include "convertersettings.h"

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

cliWorkerRun::cliWorkerRun(const QStringList &rawPatterns, QObject *parent)
    : QObject(parent)
{
    m_worker.init(&m_set);
    m_worker.setRawPatterns(rawPatterns);
    // As the program does at start-up.
    converterSettings::applyStored(m_worker);

    // The worker's signals arrive queued, on this thread, as they do in the program.
    connect(&m_worker, &vorlaneWorker::dirsChanged, this, [this] { onDirsChanged(); });
    const auto interruptedRun = [this] { finish(ExitInterrupted); };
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
        if (interrupted)
            interrupt();
    });
    interruptPoll.start(100);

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
    if (m_worker.files().fileCount() > 0)
        return true;
    std::fputs("vorlane-cli: the folders hold no image files\n", stderr);
    finish(0);
    return false;
}

void cliWorkerRun::finish(int status)
{
    m_progress.finish();
    m_status = status;
    QCoreApplication::exit(status);
}
