#pragma once

#include "cliworkerrun.h"
#include "collection/vorlaneworker.h"
#include "collection/workingset.h"
#include "record/searchoptions.h"

#include <QStringList>

// One run of "vorlane-cli search": the folders are searched by the worker as
// the program's disk search does it (filters, examples, thumbnail database),
// and the results are printed best first. It drives a worker of its own, not
// the collection session: a search by filters arranges its results in the
// order they were read, where the session arranges them by name.
class cliSearch : public cliWorkerRun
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

    int exec() { return cliWorkerRun::exec(m_options.folders, false); }

private:
    const imageFileList &files() const override { return m_worker.files(); }
    void scan(const QSet<QString> &folders, bool recursive) override;
    void stopCommand() override { m_worker.abort(); }
    void onDirsChanged() override;
    void onLoadCompleted();
    void onSortCompleted();
    void onLoadSimilarCompleted();
    void printMapOrder();

    options m_options;
    // The working set first: the worker must never outlive the lists it writes to.
    workingSet m_set;
    vorlaneWorker m_worker;
};
