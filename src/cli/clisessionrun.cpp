#include "clisessionrun.h"

#include "clioutput.h"
#include "convertersettings.h"

cliSessionRun::cliSessionRun(const folderOptions &options, QObject *parent)
    : cliWorkerRun(parent)
    , m_set(m_session.collection())
    , m_folders(options)
{
    m_session.setRawFileExts(options.rawPatterns);
    // As the program does at start-up.
    converterSettings::applyStored(m_session.worker());
    // Nothing here draws the small pictures (the contact sheet draws the full ones).
    m_session.worker().setSmallPicturesAfterLoad(false);
    // Connected after the session's own: the command hears a report once the session has reacted to it.
    followWorker(m_session.worker());
    connect(&m_session, &collectionSession::duplicatesAborted, this, [this] { finish(cliOutput::ExitInterrupted); });
}

void cliSessionRun::scan(const QSet<QString> &folders, bool recursive)
{
    m_session.enableRecursiveLoad(recursive);
    m_session.changeDirs({}, folders);
}
