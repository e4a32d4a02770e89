#pragma once

#include "cliworkerrun.h"
#include "collection/collectionsession.h"

// A command that runs through the collection session, set up as the program
// sets it up: the session loads, arranges and searches, the command listens.
class cliSessionRun : public cliWorkerRun
{
    Q_OBJECT
protected:
    cliSessionRun(const QStringList &rawPatterns, QObject *parent);

    const imageFileList &files() const override { return m_session.files(); }
    void scan(const QSet<QString> &folders, bool recursive) override;
    void stopCommand() override { m_session.abort(); }

    collectionSession m_session;
    workingSet &m_set;
};
