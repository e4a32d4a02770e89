#pragma once

#include "progressline.h"

#include <QObject>
#include <QSet>
#include <QStringList>

class imageFileList;
class vorlaneWorker;

// What the worker-driven commands of vorlane-cli share: the folder scan, a
// progress line, the end of the run when the worker gives up, and Ctrl+C.
class cliWorkerRun : public QObject
{
    Q_OBJECT
public:
    // Scans the folders and runs until the command ends; returns its exit
    // status. Ctrl+C asks the worker to stop, and the run ends with 130.
    int exec(const QStringList &folders, bool recursive);
    void interrupt();

protected:
    explicit cliWorkerRun(QObject *parent);

    // The worker whose reports move the run on; once, from the command's constructor.
    void followWorker(vorlaneWorker &worker);
    // The folder selection; read only while the worker is idle.
    virtual const imageFileList &files() const = 0;
    virtual void scan(const QSet<QString> &folders, bool recursive) = 0;
    virtual void stopCommand() = 0;

    // The folders are scanned: what the command does next.
    virtual void onDirsChanged() = 0;
    // Names the folders that could not be read; false, with the run ended,
    // when the scanned folders hold no image file.
    bool foldersHoldImages();
    // Ends the run; a run that ends well still says that something failed.
    void finish(int status);
    void noteFailure() { m_someFailed = true; }
    // A command that ends after Ctrl+C ends as interrupted, whatever it reports.
    bool finishIfInterrupted();

    progressLine m_progress;

private:
    int m_status = 0;
    bool m_someFailed = false;
    bool m_interrupted = false;
};
