#pragma once

#include "collection/vorlaneworker.h"
#include "collection/workingset.h"

#include "progressline.h"

#include <QObject>
#include <QStringList>

// One run of "vorlane-cli arrange": the folders are scanned, loaded and
// arranged by the worker exactly as the program does it, caches included.
class cliSession : public QObject
{
    Q_OBJECT
public:
    struct options {
        QStringList folders;
        bool recursive = false;
        QStringList rawPatterns;
        QString tsvPath; // empty: standard output
        QString pngPath; // empty: no picture
        int cellSize = 96;
    };

    explicit cliSession(const options &opts, QObject *parent = nullptr);
    ~cliSession() override;

    // Runs until the arrangement is written or the run fails; returns the exit status.
    int exec();
    // Asks the worker to stop; the run then ends with status 130.
    void interrupt();

private:
    void onDirsChanged();
    void onLoadCompleted();
    void onSortCompleted();
    void finish(int status);
    bool writeResults();

    options m_options;
    workingSet m_set;
    vorlaneWorker m_worker;
    progressLine m_progress;
    int m_passes = 0;
    bool m_restored = false;
    quint64 m_decodesAtStart = 0;
    int m_status = 0;
};
