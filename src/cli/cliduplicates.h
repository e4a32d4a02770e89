#pragma once

#include "clisessionrun.h"
#include "collection/duplicatefinder.h"

#include <QStringList>

// One run of "vorlane-cli duplicates": the folders are loaded by the
// collection session as the program loads them (thumbnail database included),
// unarranged; the session's near-duplicate search takes the signatures from
// their own cache or makes them, and the groups are printed, one per line,
// best file first.
class cliDuplicates : public cliSessionRun
{
    Q_OBJECT
public:
    struct options : folderOptions {
        duplicateFinder::options finder;
    };

    // Parses the arguments that follow "duplicates" and runs it; returns the exit status.
    static int main(const QStringList &arguments);

    explicit cliDuplicates(const options &opts, QObject *parent = nullptr);

private:
    void onDirsChanged() override;
    void onStateChanged();
    void onDuplicatesFound();

    options m_options;
    bool m_loading = false;
};
