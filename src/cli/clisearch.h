#pragma once

#include "collection/searchoptions.h"
#include "collection/vorlaneworker.h"
#include "collection/workingset.h"

#include "progressline.h"

#include <QObject>
#include <QStringList>

// One run of "vorlane-cli search": the folders are searched by the worker as
// the program's disk search does it (filters, examples, thumbnail database),
// and the results are printed best first.
class cliSearch : public QObject
{
    Q_OBJECT
public:
    struct options {
        QStringList folders;
        QStringList rawPatterns;
        searchOptions request;
        unsigned results = 50;
    };

    // Parses the arguments that follow "search" and runs it; returns the exit status.
    static int main(const QStringList &arguments);

    explicit cliSearch(const options &opts, QObject *parent = nullptr);
    ~cliSearch() override;

    int exec();
    // Asks the worker to stop; the run then ends with status 130.
    void interrupt();

private:
    void onDirsChanged();
    void onLoadCompleted();
    void onSortCompleted();
    void onLoadSimilarCompleted();
    void printMapOrder();
    void finish(int status);

    options m_options;
    workingSet m_set;
    vorlaneWorker m_worker;
    progressLine m_progress;
    int m_status = 0;
};
