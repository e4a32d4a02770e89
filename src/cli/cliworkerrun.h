#pragma once

#include "collection/vorlaneworker.h"
#include "collection/workingset.h"

#include "progressline.h"

#include <QObject>
#include <QStringList>

// What the worker-driven commands of vorlane-cli share: a working set and a
// worker set up as the program sets them up, a progress line, the end of the
// run when the worker gives up, and Ctrl+C.
class cliWorkerRun : public QObject
{
    Q_OBJECT
public:
    ~cliWorkerRun() override;

    // Scans the folders and runs until the command ends; returns its exit
    // status. Ctrl+C asks the worker to stop, and the run ends with 130.
    int exec(const QStringList &folders, bool recursive);
    void interrupt();

protected:
    cliWorkerRun(const QStringList &rawPatterns, QObject *parent);

    // The folders are scanned: what the command does next.
    virtual void onDirsChanged() = 0;
    // Names the folders that could not be read; false, with the run ended,
    // when the scanned folders hold no image file.
    bool foldersHoldImages();
    // Ends the run; a run that ends well still says that something failed.
    void finish(int status);
    void noteFailure() { m_someFailed = true; }

    workingSet m_set;
    vorlaneWorker m_worker;
    progressLine m_progress;

private:
    int m_status = 0;
    bool m_someFailed = false;
};
