#pragma once

#include "cliworkerrun.h"
#include "record/searchoptions.h"

#include <QStringList>

// One run of "vorlane-cli search": the folders are searched by the worker as
// the program's disk search does it (filters, examples, thumbnail database),
// and the results are printed best first.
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

    int exec() { return cliWorkerRun::exec(m_options.folders, false); }

private:
    void onDirsChanged() override;
    void onLoadCompleted();
    void onSortCompleted();
    void onLoadSimilarCompleted();
    void printMapOrder();

    options m_options;
};
