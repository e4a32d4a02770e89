#pragma once

#include "clisessionrun.h"

#include <QStringList>

// One run of "vorlane-cli arrange": the folders are scanned, loaded and
// arranged by the collection session exactly as the program does it, caches
// included.
class cliSession : public cliSessionRun
{
    Q_OBJECT
public:
    struct options : folderOptions {
        QString pngPath; // empty: no picture
        int cellSize = 96;
    };

    explicit cliSession(const options &opts, QObject *parent = nullptr);

private:
    void onDirsChanged() override;
    void onStateChanged();
    // The files went before they were read: nothing to arrange.
    bool loadedNothing();
    void finishWithResults(bool restored);
    bool writeResults();

    options m_options;
    int m_passes = 0;
    bool m_loading = false;
    bool m_saving = false;
    bool m_restored = false;
    quint64 m_decodesAtStart = 0;
};
