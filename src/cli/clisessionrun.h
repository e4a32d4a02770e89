#pragma once

#include "cliworkerrun.h"
#include "collection/collectionsession.h"

// A command that runs through the collection session, set up as the program
// sets it up: the session loads, arranges and searches, the command listens.
class cliSessionRun : public cliWorkerRun
{
    Q_OBJECT
public:
    // What every such command is given: its folders, and where its table goes.
    struct folderOptions {
        QStringList folders;
        bool recursive = false;
        QStringList rawPatterns;
        QString tsvPath; // empty: standard output
    };

    // Runs until the command ends; returns its exit status.
    int exec() { return cliWorkerRun::exec(m_folders.folders, m_folders.recursive); }

protected:
    cliSessionRun(const folderOptions &options, QObject *parent);

    const imageFileList &files() const override { return m_session.files(); }
    void scan(const QSet<QString> &folders, bool recursive) override;
    void stopCommand() override { m_session.abort(); }

    collectionSession m_session;
    workingSet &m_set;

private:
    folderOptions m_folders;
};
