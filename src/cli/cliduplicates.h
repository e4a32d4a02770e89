#pragma once

#include "cliworkerrun.h"
#include "collection/duplicatefinder.h"

#include <QStringList>

// One run of "vorlane-cli duplicates": the folders are loaded by the worker as
// the program loads them (thumbnail database included), the near-duplicate
// signatures come from their own cache or are made, and the groups are
// printed, one per line, best file first.
class cliDuplicates : public cliWorkerRun
{
    Q_OBJECT
public:
    struct options {
        QStringList folders;
        bool recursive = false;
        QStringList rawPatterns;
        QString tsvPath; // empty: standard output
        duplicateFinder::options finder;
    };

    // Parses the arguments that follow "duplicates" and runs it; returns the exit status.
    static int main(const QStringList &arguments);

    explicit cliDuplicates(const options &opts, QObject *parent = nullptr);

    int exec() { return cliWorkerRun::exec(m_options.folders, m_options.recursive); }

private:
    void onDirsChanged() override;
    void onLoadCompleted();

    options m_options;
};
